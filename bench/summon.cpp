// Times the quick chat panel from the key press: presses the shortcut in force on stock desktops
// (Ctrl+Alt+Space: they hold Alt+Space themselves) through XTest, then waits for
// the panel's window ("Ask Tessary") to be mapped and to hold the X input focus, then presses
// Escape and waits for it to go; `presses` times. Prints one line per press: the milliseconds
// from the press to mapped and to focused. With "cold", presses nothing: waits for the panel of a
// shell started just before (tessary --quick) and prints the seconds from `since` (a
// CLOCK_MONOTONIC time) to mapped and to focused.
//
//   summon <presses> <timeout seconds>
//   summon cold <since> <timeout seconds>        exit 0: measured; 1: timed out; 2: no display
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* kPanelTitle = "Ask Tessary";

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool titled(Display* display, Window window) {
  char* name = nullptr;
  const bool match = XFetchName(display, window, &name) && name && std::strcmp(name, kPanelTitle) == 0;
  if (name) XFree(name);
  return match;
}

// The panel's own window, wherever the window manager has put it (it exists, unmapped, from the
// shell's start on).
std::optional<Window> find_panel(Display* display, Window under) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i)
    found = titled(display, children[i]) ? std::optional(children[i]) : find_panel(display, children[i]);
  if (children) XFree(children);
  return found;
}

bool has_focus(Display* display, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == window;
}

// Waits for an event of `type` on `window` (or, for FocusIn, the focus on it) until `deadline`.
std::optional<double> wait_for(Display* display, Window window, int type, double deadline) {
  while (monotonic_seconds() < deadline) {
    if (type == FocusIn && has_focus(display, window)) return monotonic_seconds();
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.xany.window == window && event.type == type) return monotonic_seconds();
    }
    // Short naps: the figures are tens of milliseconds.
    timespec nap{0, 200'000};
    nanosleep(&nap, nullptr);
  }
  return std::nullopt;
}

bool focus_settled(Display* display, Window panel, double deadline) {
  while (monotonic_seconds() < deadline) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != None && focus != PointerRoot && focus != panel) return true;
    timespec nap{0, 200'000};
    nanosleep(&nap, nullptr);
  }
  return false;
}

void tap(Display* display, std::initializer_list<KeySym> keys) {
  for (KeySym key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
  XFlush(display);
}

void watch(Display* display, Window panel) {
  XSelectInput(display, panel, StructureNotifyMask | FocusChangeMask);
  XSync(display, False);
}

int presses(Display* display, int count, double timeout) {
  const auto panel = find_panel(display, DefaultRootWindow(display));
  if (!panel) return std::fprintf(stderr, "summon: no window titled \"%s\"\n", kPanelTitle), 1;
  watch(display, *panel);
  for (int press = 0; press < count; ++press) {
    const double pressed = monotonic_seconds();
    tap(display, {XK_Control_L, XK_Alt_L, XK_space});
    const auto mapped = wait_for(display, *panel, MapNotify, pressed + timeout);
    const auto focused = mapped ? wait_for(display, *panel, FocusIn, pressed + timeout) : std::nullopt;
    if (!mapped || !focused) {
      // A press that showed nothing is reported as lost, with where the focus was, and the
      // run goes on; a panel that came without the focus is dismissed first.
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      std::printf("lost focus=0x%lx mapped=%d\n", focus, mapped ? 1 : 0);
      std::fflush(stdout);
      if (mapped) {
        tap(display, {XK_Escape});
        wait_for(display, *panel, UnmapNotify, monotonic_seconds() + timeout);
      }
      continue;
    }
    std::printf("%.2f %.2f\n", (*mapped - pressed) * 1000, (*focused - pressed) * 1000);
    std::fflush(stdout);
    tap(display, {XK_Escape});
    if (!wait_for(display, *panel, UnmapNotify, monotonic_seconds() + timeout))
      return std::fprintf(stderr, "summon: press %d: Escape left the panel up\n", press), 1;
    // Until the window manager has given the focus to another window and is done with it, a key
    // press reaches no one's grab: pressed within a millisecond of the focus change, 4 presses
    // of 30 were never seen by the shell; 5 ms later, none was lost. A person's next press
    // comes far later than this.
    if (!focus_settled(display, *panel, monotonic_seconds() + timeout))
      return std::fprintf(stderr, "summon: press %d: the focus went nowhere after the panel\n", press), 1;
    timespec settle{0, 10'000'000};
    nanosleep(&settle, nullptr);
  }
  return 0;
}

int cold(Display* display, double since, double timeout) {
  const double deadline = since + timeout;
  std::optional<Window> panel;
  // The window may not exist yet: looked for until it does.
  while (!panel && monotonic_seconds() < deadline) {
    panel = find_panel(display, DefaultRootWindow(display));
    if (!panel) {
      timespec nap{0, 1'000'000};
      nanosleep(&nap, nullptr);
    }
  }
  if (!panel) return 1;
  watch(display, *panel);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, *panel, &attributes);
  const auto mapped = attributes.map_state == IsViewable ? std::optional(monotonic_seconds())
                                                          : wait_for(display, *panel, MapNotify, deadline);
  const auto focused = mapped ? wait_for(display, *panel, FocusIn, deadline) : std::nullopt;
  if (!mapped || !focused) return 1;
  std::printf("%.3f %.3f\n", *mapped - since, *focused - since);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: summon <presses> <timeout> | summon cold <since> <timeout>\n"), 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  XSetErrorHandler(ignore_errors);
  const bool is_cold = std::string(argv[1]) == "cold";
  if (is_cold && argc < 4) return 2;
  const int status = is_cold ? cold(display, std::atof(argv[2]), std::atof(argv[3]))
                             : presses(display, std::atoi(argv[1]), std::atof(argv[2]));
  XCloseDisplay(display);
  return status;
}
