"""A private desktop session for GUI tests, and a handle on a running `tessary` process.

Desktop (a context manager) gives each test its own temporary HOME with private XDG
directories, an Xvfb display, the openbox window manager and a private D-Bus session bus, and
removes all of it again, also when the test fails. Shell launches the real binary inside it,
captures its output line by line, and offers the X queries and user actions the tests need
(xdotool, xwininfo, xprop, wmctrl, import).

Desktop(wayland=True) is a Wayland session instead: weston on its X11 backend inside a private
Xvfb, which gives weston a seat (a keyboard and a pointer; the headless backend has none, and GTK
then fails its keyboard look-ups), and the session's programs only WAYLAND_DISPLAY. The X tools
still drive that Xvfb: key presses and clicks reach weston's window there and weston hands them
to the focused Wayland client, and a screenshot of its root is what weston shows.

Every wait here polls a condition until a deadline; nothing sleeps a fixed time to decide.
"""

from __future__ import annotations

import atexit
import json
import os
import pwd
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterable, Optional, Sequence, TypeVar

from tests.support.weston_log import WestonSession

PROJECT = Path(__file__).resolve().parents[2]
APP_ID = "app.tessary.desktop"
POLL = 0.05

T = TypeVar("T")


class WaitTimeout(AssertionError):
    """A condition did not come true before its deadline."""


def wait_until(condition: Callable[[], T], timeout: float, what: str,
               details: Optional[Callable[[], str]] = None) -> T:
    """Polls `condition` every 50 ms until it returns something true and returns that; fails
    with `what` (and `details()`, evaluated at the deadline) when `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            message = f"timed out after {timeout} s waiting for {what}"
            if details is not None:
                message += "\n" + details()
            raise WaitTimeout(message)
        time.sleep(POLL)


def free_port() -> int:
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tessary_binary() -> Path:
    return Path(os.environ.get("TESSARY_BIN") or PROJECT / "build" / "tessary").resolve()


def _kill_group(process: subprocess.Popen, grace: float = 3.0):
    """SIGTERM to the process group, SIGKILL to whatever is left after `grace` seconds."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    # Children (WebKit's helper processes, for instance) may outlive the leader.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass


def _read_line(fd: int, timeout: float, what: str) -> str:
    """Reads one line from a pipe, giving up at the deadline."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise WaitTimeout(f"timed out after {timeout} s waiting for {what}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(f"{what}: the pipe closed early (got {data!r})")
            data += chunk
    return data.decode().strip()


# Sessions not closed yet. A test run ended by SIGTERM (a ctest timeout) skips unittest's
# cleanups and context-manager exits, so the session processes would outlive it: SIGTERM is
# turned into KeyboardInterrupt and whatever is still open is closed at exit.
_OPEN: set["Desktop"] = set()


def _close_open_desktops():
    for desktop in list(_OPEN):
        desktop.close()


def _interrupt_on_sigterm(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


def _install_sigterm_cleanup():
    if (threading.current_thread() is threading.main_thread()
            and signal.getsignal(signal.SIGTERM) == signal.SIG_DFL):
        signal.signal(signal.SIGTERM, _interrupt_on_sigterm)


atexit.register(_close_open_desktops)

# Variables of the outer session that must not leak into a test session.
_SCRUBBED = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
    "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
    "TESSARY_DESKTOP_URL", "GTK_MODULES", "GDK_SCALE", "GDK_DPI_SCALE",
    # The shell speaks the session's language; the tests that read English texts get English
    # whatever the developer's own session speaks (tests/e2e/test_language.py sets its own).
    "LANGUAGE", "LC_MESSAGES",
)


class Desktop:
    """A private session: temp HOME and XDG dirs, Xvfb, openbox and a session bus.

    with Desktop() as desktop:
        shell = desktop.launch(env={"TESSARY_DESKTOP_URL": url})
    """

    def __init__(self, window_manager: bool = True, screen: str = "1920x1080x24",
                 start_timeout: float = 20.0, monitors: Sequence[str] = (),
                 free_keys: Sequence[str] = (), wayland: bool = False, compositor: bool = False):
        """`monitors` ("1280x800", ...: standard modes) lays several monitors side by side, left
        to right, on Xorg's dummy video driver instead of Xvfb (see _start_xorg). `free_keys` are
        openbox key bindings ("A-space") left out of its configuration, so the application may
        grab them. `wayland` runs weston instead of openbox, the session's programs without an X
        display (see _start_weston); `screen` is then weston's output. `compositor` runs
        xcompmgr beside openbox, so windows with an alpha channel blend with what lies behind."""
        self.wayland = wayland
        self.compositor = compositor
        self.window_manager = window_manager
        self.screen = screen
        self.monitors = list(monitors)
        self.free_keys = list(free_keys)
        self.start_timeout = start_timeout
        self.root: Optional[Path] = None
        self.env: dict[str, str] = {}
        self.display = ""
        self.wayland_display = ""
        self._weston: Optional[WestonSession] = None
        self._processes: list[subprocess.Popen] = []
        self._shells: list["Shell"] = []

    # Paths of the private session, valid once started.
    @property
    def home(self) -> Path:
        return self.root / "home"

    @property
    def config_home(self) -> Path:
        return Path(self.env["XDG_CONFIG_HOME"])

    @property
    def state_home(self) -> Path:
        return Path(self.env["XDG_STATE_HOME"])

    @property
    def data_home(self) -> Path:
        return Path(self.env["XDG_DATA_HOME"])

    @property
    def cache_home(self) -> Path:
        return Path(self.env["XDG_CACHE_HOME"])

    @property
    def runtime_dir(self) -> Path:
        return Path(self.env["XDG_RUNTIME_DIR"])

    def __enter__(self) -> "Desktop":
        _install_sigterm_cleanup()
        _OPEN.add(self)
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        self.root = Path(tempfile.mkdtemp(prefix="tessary-e2e-"))
        home = self.home
        dirs = {
            "XDG_CONFIG_HOME": home / ".config",
            "XDG_STATE_HOME": home / ".local" / "state",
            "XDG_DATA_HOME": home / ".local" / "share",
            "XDG_CACHE_HOME": home / ".cache",
            "XDG_RUNTIME_DIR": self.root / "runtime",
        }
        for path in dirs.values():
            path.mkdir(parents=True, exist_ok=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)

        env = {k: v for k, v in os.environ.items() if k not in _SCRUBBED}
        env.update({k: str(v) for k, v in dirs.items()})
        env.update({
            "HOME": str(home),
            "TMPDIR": str(self.root),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "GSETTINGS_BACKEND": "memory",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LANG": "C.UTF-8",
        })
        env.pop("LC_ALL", None)
        self.env = env

        if self.monitors:
            self._start_xorg()
        else:
            self._start_xvfb()
        self._start_dbus()
        if self.wayland:
            self._start_weston()
        elif self.window_manager:
            self._start_openbox()
        if self.compositor:
            self._start_compositor()

    def _spawn(self, argv: Sequence[str], **kwargs) -> subprocess.Popen:
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=self.env, start_new_session=True, **kwargs)
        self._processes.append(process)
        return process

    def _start_xvfb(self):
        self._start_x_server(["Xvfb", "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset"],
                             "Xvfb")

    def _start_xorg(self):
        """Xorg on the dummy video driver, one RandR output per monitor. GDK 3 tells monitors
        apart only by RandR outputs, and Xvfb has a single one."""
        sizes = [tuple(int(v) for v in monitor.split("x")) for monitor in self.monitors]
        config = self.root / "xorg.conf"
        config.write_text(
            'Section "Device"\n  Identifier "dummy"\n  Driver "dummy"\n  VideoRam 65536\nEndSection\n'
            'Section "Monitor"\n  Identifier "monitor"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n'
            'EndSection\n'
            'Section "Screen"\n  Identifier "screen"\n  Device "dummy"\n  Monitor "monitor"\n'
            '  DefaultDepth 24\n  SubSection "Display"\n    Depth 24\n'
            f'    Virtual {sum(w for w, _ in sizes)} {max(h for _, h in sizes)}\n  EndSubSection\nEndSection\n'
            'Section "ServerFlags"\n  Option "AutoAddDevices" "false"\n  Option "DontVTSwitch" "true"\n'
            'EndSection\n')
        self._start_x_server(["Xorg", "-config", str(config), "-logfile", str(self.root / "xorg.log"),
                              "-nolisten", "tcp", "-noreset", "-novtswitch", "-sharevts"], "Xorg")
        layout, x = ["xrandr"], 0
        for number, (width, height) in enumerate(sizes):
            output, mode = f"DUMMY{number}", f"{width}x{height}"
            if number:
                self.run(["xrandr", "--addmode", output, mode])
            layout += ["--output", output, "--mode", mode, "--pos", f"{x}x0"]
            x += width
        self.run(layout)

    def monitor_frames(self) -> list["Geometry"]:
        """The monitors as RandR reports them."""
        out = self.run(["xrandr", "--listmonitors"]).stdout
        return [Geometry(int(x), int(y), int(w), int(h))
                for w, h, x, y in re.findall(r"(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", out)]

    def _start_x_server(self, argv: list[str], name: str):
        """Starts an X server that picks its own display number (-displayfd) and waits until the
        display answers."""
        read_fd, write_fd = os.pipe()
        try:
            self._spawn([argv[0], "-displayfd", str(write_fd), *argv[1:]], pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            number = _read_line(read_fd, self.start_timeout, f"{name} to pick a display")
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display
        wait_until(lambda: self.run(["xdpyinfo"], check=False).returncode == 0,
                   self.start_timeout, f"display {self.display} to answer")

    @property
    def tool_env(self) -> dict[str, str]:
        """The environment of the test's own X tools (xdotool, import...): the session's, with
        the X display they drive, which a Wayland session hides from its programs."""
        return {**self.env, "DISPLAY": self.display}

    def _start_weston(self):
        """weston with its desktop shell on its X11 backend, a window filling the Xvfb screen;
        then the session's programs get only its WAYLAND_DISPLAY (GDK_BACKEND=wayland)."""
        width, height = self.screen.split("x")[:2]
        name = "wayland-tessary"
        self._spawn(["weston", "--backend=x11-backend.so", "--use-pixman", f"--width={width}",
                     f"--height={height}", f"--socket={name}", "--idle-time=0", "--no-config",
                     # The protocol scope records every request and event: which windows are on
                     # screen and which has the keyboard (weston_session()).
                     "--logger-scopes=log,proto", f"--log={self.root / 'weston.log'}"])
        self._weston = WestonSession(self.root / "weston.log")
        wait_until(lambda: self._weston.update().desktop_ready, self.start_timeout,
                   "weston's desktop shell to be ready", self._weston_log)
        window = wait_until(lambda: self.run(["xdotool", "search", "--classname", "^weston"],
                                             check=False).stdout.split(),
                            self.start_timeout, "weston's window on the X display", self._weston_log)
        # No window manager on the Xvfb: the keyboard follows the pointer (PointerRoot), so the
        # pointer rests inside weston's window, away from where its shell draws the panel bar.
        self.run(["xdotool", "mousemove", "--window", window[0], "4", str(int(height) - 4)])
        self.wayland_display = name
        self.env.pop("DISPLAY", None)
        self.env.update({"WAYLAND_DISPLAY": name, "GDK_BACKEND": "wayland",
                         "XDG_SESSION_TYPE": "wayland"})

    def _weston_log(self) -> str:
        path = self.root / "weston.log"
        if not path.exists():
            return "weston log: (none)"
        lines = [l for l in path.read_text(errors="replace").splitlines() if "[proto]" not in l]
        return "weston log:\n" + "\n".join(lines[-40:])

    def weston_session(self) -> WestonSession:
        """The Wayland session's windows and keyboard focus, as weston has logged them so far."""
        return self._weston.update()

    @property
    def dbus_service_dir(self) -> Path:
        """The only folder the test bus activates services from (empty unless a test puts a
        .service file there): whatever the machine has installed never answers on it."""
        return self.root / "dbus-services"

    def _start_dbus(self):
        bus = self.runtime_dir / "bus"
        self.dbus_service_dir.mkdir(exist_ok=True)
        # The stock session configuration lists the system's service folders
        # (<standard_session_servicedirs/>), so a notification daemon installed on the machine
        # would be started on demand and answer the shell. This one lists only the test's own; the
        # policy (anyone may own and call anything) and the generous limits stay as a session's.
        config = self.root / "dbus-session.conf"
        config.write_text(
            '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <keep_umask/>\n"
            f"  <listen>unix:path={bus}</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            f"  <servicedir>{self.dbus_service_dir}</servicedir>\n"
            '  <policy context="default">\n'
            '    <allow send_destination="*" eavesdrop="true"/>\n'
            '    <allow eavesdrop="true"/>\n'
            '    <allow own="*"/>\n'
            "  </policy>\n"
            '  <limit name="max_incoming_bytes">1000000000</limit>\n'
            '  <limit name="max_outgoing_bytes">1000000000</limit>\n'
            '  <limit name="max_message_size">1000000000</limit>\n'
            '  <limit name="max_incoming_unix_fds">250000000</limit>\n'
            '  <limit name="max_outgoing_unix_fds">250000000</limit>\n'
            '  <limit name="pending_fd_timeout">150000</limit>\n'
            '  <limit name="service_start_timeout">120000</limit>\n'
            '  <limit name="auth_timeout">240000</limit>\n'
            '  <limit name="max_completed_connections">100000</limit>\n'
            '  <limit name="max_incomplete_connections">10000</limit>\n'
            '  <limit name="max_connections_per_user">100000</limit>\n'
            '  <limit name="max_pending_service_starts">10000</limit>\n'
            '  <limit name="max_names_per_connection">50000</limit>\n'
            '  <limit name="max_match_rules_per_connection">50000</limit>\n'
            '  <limit name="max_replies_per_connection">50000</limit>\n'
            "</busconfig>\n")
        process = self._spawn(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                               "--print-address=1"],
                              stdout=subprocess.PIPE)
        address = _read_line(process.stdout.fileno(), self.start_timeout,
                             "the session bus address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_openbox(self):
        argv = ["openbox", "--sm-disable"]
        if self.free_keys:
            config = Path("/etc/xdg/openbox/rc.xml").read_text()
            for key in self.free_keys:
                config = re.sub(rf'<keybind key="{re.escape(key)}">.*?</keybind>', "", config,
                                flags=re.DOTALL)
            rc = self.root / "openbox-rc.xml"
            rc.write_text(config)
            argv += ["--config-file", str(rc)]
        self._spawn(argv)
        wait_until(lambda: "window id #" in self.run(
                       ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout,
                   self.start_timeout, "openbox to manage the display")

    def composited(self) -> bool:
        """Whether a compositor holds the screen's compositing-manager selection, as GTK asks."""
        return self.run(["/usr/bin/python3", "-c",
                         "import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk;"
                         "print(Gdk.Screen.get_default().is_composited())"], check=False).stdout.strip() == "True"

    def _start_compositor(self):
        self._spawn(["xcompmgr"])
        wait_until(self.composited, self.start_timeout, "xcompmgr to composite the screen")

    def close(self):
        _OPEN.discard(self)
        # The sanitizer run ends each shell as a logout would, so that the leak check at its exit
        # runs; otherwise at once.
        graceful = os.environ.get("TESSARY_TEST_END_GRACEFULLY") == "1"
        for shell in reversed(self._shells):
            if graceful:
                shell.terminate(timeout=10)
            else:
                shell.kill()
        for process in reversed(self._processes):
            _kill_group(process)
            for stream in (process.stdout, process.stderr):
                if stream is not None:
                    stream.close()
        self._processes.clear()
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    # Running things in the session ----------------------------------------------------------

    def run(self, argv: Sequence[str], check: bool = True, timeout: float = 20.0,
            env: Optional[dict] = None) -> subprocess.CompletedProcess:
        """Runs a short command in the session (with the X display, for the tools that drive
        it) and returns its text output."""
        return subprocess.run(argv, env={**self.tool_env, **(env or {})}, check=check,
                              timeout=timeout, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def launch(self, args: Sequence[str] = (), env: Optional[dict] = None,
               binary: Optional[Path] = None, stdin: bool = False) -> "Shell":
        shell = Shell(self, env or {}, args, binary, stdin)
        self._shells.append(shell)
        return shell

    def set_default_handler(self, name: str, script: str, types: Sequence[str]) -> Path:
        """Makes a shell script (its body after "#!/bin/sh", given "$1" as the URL) the session's
        default handler for `types` (x-scheme-handler/https, ...) through a desktop entry, as a
        user's browser or mail program is. Returns the script's path."""
        path = self.root / f"{name}.sh"
        path.write_text("#!/bin/sh\n" + script)
        path.chmod(path.stat().st_mode | stat.S_IXUSR)
        applications = self.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / f"{name}.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName={name}\nNoDisplay=true\n"
            f"Exec={path} %u\nMimeType={';'.join(types)};\n")
        defaults = "".join(f"{kind}={name}.desktop\n" for kind in types)
        (self.config_home / "mimeapps.list").write_text(
            "[Default Applications]\n" + defaults + "\n[Added Associations]\n" + defaults)
        return path

    def screenshot(self, path: Path) -> Path:
        self.run(["import", "-window", "root", str(path)])
        return path

    def active_window(self) -> Optional[int]:
        result = self.run(["xdotool", "getactivewindow"], check=False)
        return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None

    # X window queries and user actions, by window id -------------------------------------------

    def map_state(self, window: int) -> Optional[str]:
        """"IsViewable", "IsUnMapped" or "IsUnviewable"; None when the window is gone."""
        result = self.run(["xwininfo", "-id", str(window)], check=False)
        found = re.search(r"Map State:\s*(\w+)", result.stdout)
        return found.group(1) if result.returncode == 0 and found else None

    def is_viewable(self, window: int) -> bool:
        return self.map_state(window) == "IsViewable"

    def geometry(self, window: int) -> "Geometry":
        """Position on the root window and size of the client area, without the shadows a
        client-side decorated window adds (_GTK_FRAME_EXTENTS)."""
        info = self.run(["xwininfo", "-id", str(window)]).stdout

        def field(name):
            return int(re.search(rf"{name}:\s*(-?\d+)", info).group(1))
        left = right = top = bottom = 0
        extents = self.run(["xprop", "-id", str(window), "_GTK_FRAME_EXTENTS"],
                           check=False).stdout
        numbers = re.findall(r"-?\d+", extents.split("=", 1)[1]) if "=" in extents else []
        if len(numbers) == 4:
            left, right, top, bottom = map(int, numbers)
        return Geometry(field("Absolute upper-left X") + left,
                        field("Absolute upper-left Y") + top,
                        field("Width") - left - right,
                        field("Height") - top - bottom)

    def size_hints(self, window: int) -> str:
        return self.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], check=False).stdout

    def net_wm_state(self, window: int) -> str:
        return self.run(["xprop", "-id", str(window), "_NET_WM_STATE"], check=False).stdout

    def close_window(self, window: int):
        """Asks the window manager to close the window, as its close button does
        (WM_DELETE_WINDOW through openbox)."""
        self.run(["wmctrl", "-i", "-c", hex(window)])

    def move_resize(self, window: int, x: int, y: int, width: int, height: int):
        self.run(["wmctrl", "-i", "-r", hex(window), "-e", f"0,{x},{y},{width},{height}"])

    def move(self, window: int, x: int, y: int):
        self.run(["xdotool", "windowmove", str(window), str(x), str(y)])

    def resize(self, window: int, width: int, height: int):
        self.run(["xdotool", "windowsize", str(window), str(width), str(height)])

    def activate(self, window: int):
        self.run(["wmctrl", "-i", "-a", hex(window)])

    def x_focus(self) -> Optional[int]:
        """The window the X server sends keys to. The window manager names the active window
        first and moves the focus after, and a key pressed in the millisecond or so of that
        hand-over reaches no grab at all (docs/performance.md); a person's next key comes far later."""
        out = self.run(["xdotool", "getwindowfocus"], check=False).stdout.strip()
        return int(out) if out.isdigit() else None

    def has_keys(self, window: int) -> bool:
        """The window is the active one and the X focus is on it: a key pressed now is a key a
        user presses to that window."""
        return self.active_window() == window and self.x_focus() == window


@dataclass(frozen=True)
class Geometry:
    x: int
    y: int
    width: int
    height: int

    @property
    def size(self) -> tuple[int, int]:
        return (self.width, self.height)


class Shell:
    """One `tessary` process in a Desktop, with its stdout and stderr merged and collected."""

    def __init__(self, desktop: Desktop, env_extra: dict, args: Sequence[str] = (),
                 binary: Optional[Path] = None, stdin: bool = False):
        self.desktop = desktop
        self.binary = Path(binary) if binary else tessary_binary()
        if not self.binary.is_file():
            raise FileNotFoundError(f"no tessary binary at {self.binary} (set TESSARY_BIN)")
        self.args = list(args)
        # A value of None leaves the variable out ("HOME": None runs without a HOME).
        self.env = {k: v for k, v in {**desktop.env, **env_extra}.items() if v is not None}
        self._lines: list[str] = []
        self._cond = threading.Condition()
        self.process = subprocess.Popen([str(self.binary), *self.args], env=self.env,
                                        stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                        stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.started = time.monotonic()
        self._reader = threading.Thread(target=self._read, daemon=True,
                                        name=f"tessary-{self.process.pid}-output")
        self._reader.start()

    @property
    def pid(self) -> int:
        return self.process.pid

    def send(self, line: str):
        """Writes one line to the process's standard input (launched with stdin=True)."""
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cond:
                self._lines.append(line)
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    # Output -----------------------------------------------------------------------------------

    @property
    def lines(self) -> list[str]:
        with self._cond:
            return list(self._lines)

    def output_tail(self, count: int = 40) -> str:
        lines = self.lines
        return f"last {min(count, len(lines))} of {len(lines)} output lines of pid {self.pid}:\n" \
               + "\n".join("  | " + line for line in lines[-count:])

    def find_logs(self, pattern: str, start: int = 0) -> list[re.Match]:
        regex = re.compile(pattern)
        return [m for m in (regex.search(line) for line in self.lines[start:]) if m]

    def wait_for_log(self, pattern: str, timeout: float = 10.0, start: int = 0) -> re.Match:
        """Waits for an output line (from index `start` on) matching the regex; returns the
        match. Fails early if the process exits without having printed it."""
        return self.wait_for_logs(pattern, 1, timeout, start)[0]

    def wait_for_logs(self, pattern: str, count: int, timeout: float = 10.0,
                      start: int = 0) -> list[re.Match]:
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                hits = [m for m in (regex.search(l) for l in self._lines[start:]) if m]
                if len(hits) >= count:
                    return hits
                exited = not self._reader.is_alive()
                left = deadline - time.monotonic()
                if left <= 0 or exited:
                    break
                self._cond.wait(min(left, 0.25))
        why = "the process ended" if exited else f"timed out after {timeout} s"
        raise WaitTimeout(f"{why} waiting for {count} output line(s) matching {pattern!r}\n"
                          + self.output_tail())

    # Process ----------------------------------------------------------------------------------

    def running(self) -> bool:
        return self.process.poll() is None

    def process_tree(self) -> dict[int, str]:
        """This process and every process it started (WebKit's helpers), by pid, with their
        command names."""
        children: dict[int, list[int]] = {}
        names: dict[int, str] = {}
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            # The name sits in parentheses and may hold spaces: the fields follow the last ")".
            names[int(entry.name)] = stat[stat.index("(") + 1:stat.rindex(")")]
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(parent, []).append(int(entry.name))
        tree, todo = {}, [self.pid]
        while todo:
            pid = todo.pop()
            tree[pid] = names.get(pid, "?")
            todo.extend(children.get(pid, []))
        return tree

    def web_processes(self) -> list[int]:
        return sorted(pid for pid, name in self.process_tree().items()
                      if name.startswith("WebKitWebProces"))

    def thread_names(self) -> set[str]:
        """The names of every thread of every process in the tree."""
        names = set()
        for pid in self.process_tree():
            try:
                for task in Path(f"/proc/{pid}/task").iterdir():
                    names.add((task / "comm").read_text().strip())
            except OSError:
                continue
        return names

    def wait_exit(self, timeout: float = 10.0) -> int:
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"pid {self.pid} still runs after {timeout} s\n"
                              + self.output_tail()) from None
        self._reader.join(timeout=timeout)
        return code

    def terminate(self, timeout: float = 10.0) -> int:
        """SIGTERM, then SIGKILL to the whole group if it has not ended after `timeout`;
        returns the exit code (negative for a signal)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                pass
        self.kill()
        return self.process.returncode

    def kill(self):
        """Ends the process and any helper process left in its group, at once."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        self._reader.join(timeout=5)
        if self.process.stdout is not None:
            self.process.stdout.close()

    # Windows ----------------------------------------------------------------------------------

    def windows(self, title: Optional[str] = "^Tessary$", visible_only: bool = False) -> list[int]:
        """X windows of this process whose title matches the regex (all when title is None).
        A hidden window may exist unmapped; `visible_only` keeps the mapped ones."""
        argv = ["xdotool", "search", "--all", "--pid", str(self.pid)]
        if visible_only:
            argv.append("--onlyvisible")
        argv += ["--name", title if title is not None else "."]
        result = self.desktop.run(argv, check=False)
        return [int(w) for w in result.stdout.split()]

    def wait_for_window(self, title: str = "^Tessary$", timeout: float = 20.0,
                        visible: bool = True) -> int:
        """The single window with that title, once it exists (and, with `visible`, is
        viewable). GTK's unmapped client-leader window carries the application name too
        ("Tessary"), so with visible=False two windows can match and this keeps waiting."""
        def found():
            ids = [w for w in self.windows(title)
                   if not visible or self.desktop.is_viewable(w)]
            return ids[0] if len(ids) == 1 else None
        return wait_until(found, timeout,
                          f"{'a viewable' if visible else 'a'} window titled {title!r} "
                          f"of pid {self.pid}",
                          lambda: f"windows: {self.describe_windows()}\n" + self.output_tail())

    def wait_for_map_state(self, window: int, state: str, timeout: float = 10.0):
        wait_until(lambda: self.desktop.map_state(window) == state, timeout,
                   f"window {window:#x} to be {state}",
                   lambda: f"map state: {self.desktop.map_state(window)}\n" + self.output_tail())

    def describe_windows(self) -> list[str]:
        out = []
        for w in self.windows(None):
            name = self.desktop.run(["xdotool", "getwindowname", str(w)], check=False)
            out.append(f"{w:#x} {name.stdout.strip()!r} {self.desktop.map_state(w)}")
        return out

    def viewable_windows(self, title: str = "^Tessary$") -> list[int]:
        return [w for w in self.windows(title) if self.desktop.is_viewable(w)]

    # Files it keeps -------------------------------------------------------------------------

    @property
    def state_dir(self) -> Path:
        """The shell's state folder as it finds it: $XDG_STATE_HOME, else $HOME/.local/state,
        else the account's home from the password database, when absolute."""
        state, home = self.env.get("XDG_STATE_HOME", ""), self.env.get("HOME", "")
        if state.startswith("/"):
            return Path(state) / "tessary"
        if not home.startswith("/"):
            home = pwd.getpwuid(os.getuid()).pw_dir
        return Path(home) / ".local" / "state" / "tessary"

    @property
    def state_file(self) -> Path:
        return self.state_dir / "window-state.json"

    @property
    def log_dir(self) -> Path:
        return self.state_dir / "logs"

    def saved_state(self) -> Optional[dict]:
        """The window-state file as JSON, or None while it is missing or half written."""
        try:
            return json.loads(self.state_file.read_text())
        except (OSError, ValueError):
            return None


def log_line(level: str, target: str, message: str) -> str:
    """Regex for one log line: "YYYY-MM-DD HH:MM:SS.mmm [level] [target] message"."""
    return (r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} "
            + re.escape(f"[{level}] [{target}] ") + message)
