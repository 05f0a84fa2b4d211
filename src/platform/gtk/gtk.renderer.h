#pragma once
// Which OpenGL renderer the system really has, for the web views' drawing policy: WebKit
// composites pages through OpenGL, which pays on a GPU and costs memory and CPU time where the
// only renderer is a software one (Mesa's llvmpipe on a machine without a GPU, or with Mesa told
// to stay in software).
namespace tessary::gtk {

enum class Renderer { Hardware, SoftwareOnly };

// Asks EGL which devices it can render on, without opening a display or loading a driver.
Renderer system_renderer();

}  // namespace tessary::gtk
