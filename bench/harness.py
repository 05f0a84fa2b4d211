"""What the benchmarks launch and how they read a running program: the programs (the shell, its
lever variants, MiniBrowser, the bare bridge echo), a fresh private session and profile per
launch, and the figures read from /proc (memory, CPU time, wake-ups) and from the display
(first painted content)."""

from __future__ import annotations

import json
import os
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

from tests.support.desktop import Desktop, Shell, wait_until

PROJECT = Path(__file__).resolve().parents[1]
MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
# MiniBrowser's own default window size; the shell gets the same through its saved window state.
WINDOW = (1024, 768)
# Set by the test sessions to keep WebKit off the GL renderer; the benchmarks measure what the
# system really has, so neither program gets them.
_TEST_ONLY_ENV = ("WEBKIT_DISABLE_COMPOSITING_MODE", "LIBGL_ALWAYS_SOFTWARE")


@dataclass
class Program:
    """One program under measurement. `kind` is "shell", "minibrowser" or "echo"."""
    name: str
    kind: str
    binary: Path
    env: dict = field(default_factory=dict)

    def argv(self, url: str) -> list[str]:
        return [] if self.kind == "shell" else [url]

    def launch_env(self, url: str) -> dict:
        return {**self.env, "TESSARY_DESKTOP_URL": url} if self.kind == "shell" else dict(self.env)

    def prepare(self, desktop: Desktop):
        """Gives the shell MiniBrowser's window size, as a saved window state would."""
        if self.kind != "shell":
            return
        state = desktop.state_home / "tessary" / "window-state.json"
        state.parent.mkdir(parents=True, exist_ok=True)
        width, height = WINDOW
        state.write_text(json.dumps({"main": {"x": 0, "y": 0, "width": width, "height": height,
                                              "maximized": False, "fullscreen": False,
                                              "visible": True}}))


class Session:
    """A fresh desktop (Xvfb, openbox, session bus, empty HOME and XDG folders: a fresh profile)
    with one program launched in it."""

    def __init__(self, program: Program, url: str, **desktop_options):
        self.program = program
        self.url = url
        self.desktop = Desktop(**desktop_options)
        self.shell: Optional[Shell] = None
        self.started = 0.0
        self.painted: Optional[float] = None
        self._watcher: Optional[subprocess.Popen] = None
        self._helpers: list[subprocess.Popen] = []

    def __enter__(self) -> "Session":
        self.desktop.__enter__()
        for name in _TEST_ONLY_ENV:
            self.desktop.env.pop(name, None)
        self.program.prepare(self.desktop)
        return self

    def __exit__(self, *exc):
        for process in [self._watcher, *self._helpers]:
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        self.desktop.close()

    def start_helper(self, argv: list[str]):
        """A process the session needs besides the program (a stand-in desktop service); it ends
        with the session."""
        self._helpers.append(subprocess.Popen(argv, env=self.desktop.env, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def launch(self, paint_watcher: Optional[Path] = None, args: tuple[str, ...] = ()) -> Shell:
        """Starts the program (with `args` after its own); with `paint_watcher`
        (bench/first_paint), watches for its first painted content from before the launch on."""
        if paint_watcher is not None:
            self._watcher = subprocess.Popen([str(paint_watcher), "60"], env=self.desktop.env,
                                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                             text=True)
        self.started = time.monotonic()
        self.shell = self.desktop.launch([*self.program.argv(self.url), *args], self.program.launch_env(self.url),
                                         binary=self.program.binary)
        return self.shell

    def first_paint(self, timeout: float = 60) -> float:
        """Seconds from the launch to the first painted content."""
        out, _ = self._watcher.communicate(timeout=timeout)
        if self._watcher.returncode != 0:
            raise RuntimeError(f"{self.program.name}: no content painted within {timeout} s")
        return float(out.split()[0]) - self.started

    def tree(self) -> list[int]:
        return process_tree(self.shell.pid)

    def client_window(self, timeout: float = 30) -> int:
        """The program's one viewable top-level window."""
        def found():
            ids = [w for w in self.shell.windows(None) if self.desktop.is_viewable(w)]
            return ids[0] if len(ids) == 1 else None
        return wait_until(found, timeout, f"a viewable window of {self.program.name}",
                          lambda: f"windows: {self.shell.describe_windows()}")

    def hide(self, window: int):
        """Takes the window off the screen the way its user would: the shell's close button
        hides its window; MiniBrowser and the echo would quit, so they are minimized."""
        if self.program.kind == "shell":
            self.desktop.close_window(window)
        else:
            self.desktop.run(["xdotool", "windowminimize", str(window)])
        wait_until(lambda: not self.desktop.is_viewable(window), 10, "the window to go")

    def show(self, window: int):
        self.desktop.activate(window)
        wait_until(lambda: self.desktop.is_viewable(window), 10, "the window to come back")


# Reading processes -----------------------------------------------------------------------------

def _children() -> dict[int, list[int]]:
    children: dict[int, list[int]] = {}
    for entry in os.scandir("/proc"):
        if not entry.name.isdigit():
            continue
        try:
            stat = Path(entry.path, "stat").read_text()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields start after the last ")".
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry.name))
    return children


def process_tree(root: int) -> list[int]:
    """The process and every process it started, and theirs (WebKit's helper processes)."""
    children = _children()
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def command_name(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def _rollup(pid: int) -> dict[str, int]:
    fields = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
            name, value = line.split(":", 1)
            fields[name] = int(value.split()[0])
    except (OSError, ValueError):
        pass
    return fields


@dataclass
class Memory:
    """Whole-tree memory in MiB: PSS (shared pages split between the processes that map them)
    and USS (pages only one process maps). PSS is what the tree costs; it also shrinks when
    programs outside the tree map the same libraries, which USS does not."""
    pss: float
    uss: float
    pss_by_process: dict[str, float]


def tree_memory(root: int) -> Memory:
    pss, uss, by_name = 0.0, 0.0, {}
    for pid in process_tree(root):
        fields = _rollup(pid)
        if not fields:
            continue
        name = command_name(pid)
        pss += fields.get("Pss", 0) / 1024
        uss += (fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)) / 1024
        by_name[name] = by_name.get(name, 0) + fields.get("Pss", 0) / 1024
    return Memory(pss, uss, by_name)


@dataclass
class ThreadSample:
    pid: int
    tid: int
    process: str
    thread: str
    cpu_ns: int
    wakeups: int


def _threads(pids: list[int]) -> dict[tuple[int, int], ThreadSample]:
    samples = {}
    for pid in pids:
        process = command_name(pid)
        try:
            tids = [int(t) for t in os.listdir(f"/proc/{pid}/task")]
        except OSError:
            continue
        for tid in tids:
            base = f"/proc/{pid}/task/{tid}"
            try:
                cpu_ns = int(Path(base, "schedstat").read_text().split()[0])
                status = Path(base, "status").read_text()
                thread = Path(base, "comm").read_text().strip()
            except OSError:
                continue
            # A thread that sleeps and is woken again switches out voluntarily once per wake-up.
            wakeups = next(int(line.split()[1]) for line in status.splitlines()
                           if line.startswith("voluntary_ctxt_switches:"))
            samples[(pid, tid)] = ThreadSample(pid, tid, process, thread, cpu_ns, wakeups)
    return samples


@dataclass
class Activity:
    seconds: float
    cpu_ms: float
    wakeups: int
    # (process, thread) -> wake-ups, for the threads that woke at all
    by_thread: dict[tuple[str, str], int]
    # process name -> (CPU ms, wake-ups, how many processes of that name), every process in the tree
    by_process: dict[str, tuple[float, int, int]] = field(default_factory=dict)

    @property
    def cpu_percent(self) -> float:
        return self.cpu_ms / 10 / self.seconds

    @property
    def wakeups_per_s(self) -> float:
        return self.wakeups / self.seconds


def measure_activity(root: int, seconds: float) -> Activity:
    """CPU time and wake-ups of the whole tree over `seconds`; threads that start meanwhile
    count from zero."""
    before = _threads(process_tree(root))
    started = time.monotonic()
    time.sleep(seconds)
    after = _threads(process_tree(root))
    elapsed = time.monotonic() - started
    cpu_ns, wakeups, by_thread = 0, 0, {}
    by_process: dict[str, list] = {}
    pids_by_name: dict[str, set[int]] = {}
    for key, sample in after.items():
        old = before.get(key)
        d_cpu = sample.cpu_ns - (old.cpu_ns if old else 0)
        d_wake = sample.wakeups - (old.wakeups if old else 0)
        cpu_ns += d_cpu
        wakeups += d_wake
        share = by_process.setdefault(sample.process, [0.0, 0])
        share[0] += d_cpu / 1e6
        share[1] += d_wake
        pids_by_name.setdefault(sample.process, set()).add(sample.pid)
        if d_wake:
            # A process's main thread (its GTK main loop for the shell) apart from its other
            # threads of the same name (the shell's task pool, for one).
            name = (sample.process, sample.thread + (" (main thread)" if sample.tid == sample.pid else ""))
            by_thread[name] = by_thread.get(name, 0) + d_wake
    return Activity(elapsed, cpu_ns / 1e6, wakeups, by_thread,
                    {name: (cpu, wake, len(pids_by_name[name])) for name, (cpu, wake) in by_process.items()})


def tree_cpu_ms(root: int) -> dict[str, float]:
    """CPU time the tree has used so far (its running threads'), in ms, per process role: "ui"
    (the program itself), "web" (its web processes), "other" (the network process and the rest)."""
    roles = {"ui": 0.0, "web": 0.0, "other": 0.0}
    for sample in _threads(process_tree(root)).values():
        role = ("ui" if sample.pid == root else
                "web" if sample.process.startswith("WebKitWebProces") else "other")
        roles[role] += sample.cpu_ns / 1e6
    return roles


def load_average() -> float:
    return os.getloadavg()[0]


def first_report_at(site, timeout: float) -> float:
    """When the site received the first report since its last reset (a page's load event)."""
    return site.wait_for_request("/report", timeout=timeout, method="POST").at
