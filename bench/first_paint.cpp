// Waits for the first content a program paints: polls every client window the window manager
// lists on the display ($DISPLAY) until one that is viewable shows dark pixels (text) in the
// middle of its client area, then prints the CLOCK_MONOTONIC time of that poll in seconds and
// the window's id. The pages the benchmarks compare (the connect page, the stand-in site) both
// centre dark text on white, so this marks "first content painted" for either.
//
//   first_paint <timeout seconds>     exit 0: painted; 1: timed out; 2: no display
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(4);
constexpr unsigned kDark = 0x60;  // every channel below this: text, not background

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A window that goes away between listing and reading raises X errors; they only mean "not yet".
int ignore_errors(Display*, XErrorEvent*) { return 0; }

std::vector<Window> client_windows(Display* display) {
  const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> windows;
  if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success && data) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return windows;
}

bool shows_text(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  const int width = std::min(attributes.width / 2, 480);
  const int height = std::min(attributes.height / 3, 240);
  if (width <= 0 || height <= 0) return false;
  // XDestroyImage is a macro: it cannot be named as a deleter itself.
  auto destroy = [](XImage* image) { XDestroyImage(image); };
  std::unique_ptr<XImage, decltype(destroy)> image(
      XGetImage(display, window, (attributes.width - width) / 2, (attributes.height - height) / 2,
                static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap),
      destroy);
  if (!image) return false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      const unsigned red = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
      const unsigned green = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
      const unsigned blue = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
      if (red < kDark && green < kDark && blue < kDark) return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const double timeout = argc > 1 ? std::atof(argv[1]) : 30.0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fputs("first_paint: cannot open the display\n", stderr);
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const double deadline = monotonic_seconds() + timeout;
  while (monotonic_seconds() < deadline) {
    const double polled = monotonic_seconds();
    for (Window window : client_windows(display))
      if (shows_text(display, window)) {
        std::printf("%.6f 0x%lx\n", polled, window);
        XCloseDisplay(display);
        return 0;
      }
    std::this_thread::sleep_for(kPollEvery);
  }
  XCloseDisplay(display);
  return 1;
}
