"""The measurements bench/run makes. Each launches programs in fresh sessions against the
stand-in site and returns plain figures; nothing here decides or prints."""

from __future__ import annotations

import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

from bench.harness import (PROJECT, Activity, Memory, Program, Session, first_report_at,
                           measure_activity, tree_cpu_ms, tree_memory)

LOAD_TIMEOUT = 60.0
# How long memory settles after the load event before it is read.
SETTLE = 5.0


class Gates:
    """The benchmark pages wait for /gate-<name>; opening one writes that file into a folder
    the site serves."""

    def __init__(self, folder: Path):
        self.folder = folder

    def open(self, name: str):
        (self.folder / f"gate-{name}").write_text("open\n")

    def close_all(self):
        for gate in self.folder.glob("gate-*"):
            gate.unlink()


def _reset(site, gates: Gates):
    site.configure(reset=True)
    gates.close_all()


def _log(message: str):
    print(f"  {message}", file=sys.stderr, flush=True)


# Start-up and memory ------------------------------------------------------------------------

@dataclass
class Launch:
    program: str
    painted: float          # s from launch to first content painted
    loaded: float           # s from launch to the site page's load event
    document: float         # s from launch to the site document's request
    probe: Optional[float]  # s from launch to the shell's reachability probe
    memory: Memory


def launch_once(program: Program, site, gates: Gates, paint_watcher: Path) -> Launch:
    _reset(site, gates)
    with Session(program, site.url("/site.html")) as session:
        session.launch(paint_watcher=paint_watcher)
        loaded = first_report_at(site, LOAD_TIMEOUT) - session.started
        painted = session.first_paint()
        document = site.wait_for_request("/site.html").at - session.started
        probes = site.requests_for("/robots.txt")
        probe = probes[0].at - session.started if probes else None
        time.sleep(SETTLE)
        memory = tree_memory(session.shell.pid)
    return Launch(program.name, painted, loaded, document, probe, memory)


def startup_rounds(programs: list[Program], rounds: int, site, gates: Gates,
                   paint_watcher: Path) -> dict[str, list[Launch]]:
    """`rounds` launches of each program, interleaved: one of each per round."""
    launches: dict[str, list[Launch]] = {p.name: [] for p in programs}
    for number in range(rounds):
        for program in programs:
            launch = launch_once(program, site, gates, paint_watcher)
            launches[program.name].append(launch)
            _log(f"round {number + 1}/{rounds} {program.name}: painted {launch.painted:.3f} s, "
                 f"loaded {launch.loaded:.3f} s, PSS {launch.memory.pss:.1f} MiB")
    return launches


# The quick chat panel -------------------------------------------------------------------------

@dataclass
class Summon:
    mapped_ms: list[float]    # key press -> panel mapped, one per press
    focused_ms: list[float]   # key press -> panel holds the X input focus
    cold_mapped: float        # s from the exec of `tessary --quick` (no shell running) -> mapped
    cold_focused: float
    cold_loaded: float        # the same start -> the site's page loaded in the main window
    lost: list[str]           # presses that showed no panel within 3 s, with where the focus was


def summon_once(program: Program, site, gates: Gates, summoner: Path, presses: int = 30) -> Summon:
    _reset(site, gates)
    with Session(program, site.url("/site.html")) as session:
        shell = session.launch()
        first_report_at(site, LOAD_TIMEOUT)
        shell.wait_for_log(r"quick chat panel ready$", LOAD_TIMEOUT)
        session.client_window()
        out = subprocess.run([str(summoner), str(presses), "3"], env=session.desktop.env,
                             capture_output=True, text=True, timeout=presses * 25 + 30)
        if out.returncode != 0:
            raise RuntimeError(f"summon: {out.stderr.strip()}\n{shell.output_tail()}")
        lines = [line for line in out.stdout.split("\n") if line.strip()]
        figures = [tuple(map(float, line.split())) for line in lines if not line.startswith("lost")]
        lost = [line for line in lines if line.startswith("lost")]
    _reset(site, gates)
    with Session(program, site.url("/site.html")) as session:
        since = time.monotonic()
        watcher = subprocess.Popen([str(summoner), "cold", f"{since:.6f}", "30"], env=session.desktop.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        session.launch(args=("--quick",))
        out, _ = watcher.communicate(timeout=60)
        if watcher.returncode != 0:
            raise RuntimeError(f"summon cold: no focused panel\n{session.shell.output_tail()}")
        cold_mapped, cold_focused = map(float, out.split())
        cold_loaded = first_report_at(site, LOAD_TIMEOUT) - session.started
    _log(f"quick panel: press -> focused median {statistics.median(f for _, f in figures):.1f} ms; "
         f"cold --quick -> focused {cold_focused:.3f} s; lost presses: {lost or 'none'}")
    return Summon([m for m, _ in figures], [f for _, f in figures], cold_mapped, cold_focused, cold_loaded, lost)


# Idle ---------------------------------------------------------------------------------------

@dataclass
class Idle:
    program: str
    shown: Activity
    hidden: Activity


def idle_once(program: Program, site, gates: Gates, seconds: float) -> Idle:
    _reset(site, gates)
    with Session(program, site.url("/site.html")) as session:
        session.launch()
        first_report_at(site, LOAD_TIMEOUT)
        window = session.client_window()
        time.sleep(SETTLE)
        shown = measure_activity(session.shell.pid, seconds)
        session.hide(window)
        time.sleep(2)  # the hide's own work is not idle work
        hidden = measure_activity(session.shell.pid, seconds)
    _log(f"idle {program.name}: shown {shown.cpu_ms:.0f} ms CPU, {shown.wakeups} wake-ups; "
         f"hidden {hidden.cpu_ms:.0f} ms CPU, {hidden.wakeups} wake-ups")
    return Idle(program.name, shown, hidden)


# The bridge ---------------------------------------------------------------------------------

@dataclass
class Bridge:
    program: str
    per_call_ms: list[float]            # sequential calls, one figure per batch
    cpu_per_call_ms: dict[str, float]   # CPU time per sequential call, by process role
    concurrent_ms: float                # 10,000 calls at once, until the last answer
    concurrent_calls: int
    memory_before_concurrent: Memory
    memory_after_concurrent: Memory
    inbox_ms: dict[str, float] = field(default_factory=dict)  # phase -> median per call


def _report(site, where, timeout: float = 120.0) -> dict:
    return site.wait_for_reports(1, timeout=timeout, where=where)[0]


def bridge_once(program: Program, site, gates: Gates) -> Bridge:
    _reset(site, gates)
    mode = "shell"
    if program.kind == "echo":
        variant = program.env.get("BRIDGE_ECHO_MODE", "bare")
        mode = "echo" if variant == "bare" else f"echo-{variant}"
    with Session(program, site.url(f"/bridge.html?mode={mode}")) as session:
        if program.kind == "shell":
            # Banners go to a stand-in notification server; its record of them is not needed.
            session.start_helper([sys.executable, str(PROJECT / "tests/support/notification_server.py")])
        session.launch()

        def phase(name):
            return lambda r: r.get("page") == "bridge" and r.get("phase") == name

        _report(site, phase("warm"))
        cpu_before = tree_cpu_ms(session.shell.pid)
        gates.open("sequential")
        sequential = _report(site, phase("sequential"))
        cpu_after = tree_cpu_ms(session.shell.pid)
        if sequential["wrong"]:
            raise RuntimeError(f"{program.name}: {sequential['wrong']} calls answered wrongly")
        time.sleep(1)
        before = tree_memory(session.shell.pid)
        gates.open("concurrent")
        concurrent = _report(site, phase("concurrent"))
        if concurrent["wrong"]:
            raise RuntimeError(f"{program.name}: {concurrent['wrong']} concurrent calls wrong")
        time.sleep(1)
        after = tree_memory(session.shell.pid)
        calls = len(sequential["perCall"]) * sequential["calls"]
        cpu = {role: (cpu_after[role] - cpu_before[role]) / calls for role in cpu_after}
        result = Bridge(program.name, sequential["perCall"], cpu, concurrent["ms"],
                        concurrent["calls"], before, after)
        if program.kind == "shell":
            # In front the site's inbox only sets the badge; hidden, each fresh item is a banner.
            window = session.client_window()
            for name in ("inbox-1", "inbox-1000", "inbox-1-hidden", "inbox-1000-hidden"):
                if name == "inbox-1-hidden":
                    session.hide(window)
                gates.open(name)
                report = _report(site, phase(name))
                if report["wrong"]:
                    raise RuntimeError(f"{program.name}: {report['wrong']} inbox calls refused")
                result.inbox_ms[name] = statistics.median(report["times"])
    _log(f"bridge {program.name}: {statistics.median(result.per_call_ms):.3f} ms per call, "
         f"{result.concurrent_calls} at once in {result.concurrent_ms:.0f} ms")
    return result


# Growth with work ---------------------------------------------------------------------------

def popups_once(program: Program, site, gates: Gates, counts=(1, 5, 8)) -> dict[str, Memory]:
    """Whole-tree memory with 0 and `counts` in-app pop-ups open (8 is as many as the shell lets
    a site open at once), and after closing them."""
    _reset(site, gates)
    figures = {}
    query = ",".join(str(c) for c in counts)
    with Session(program, site.url(f"/popups.html?counts={query}")) as session:
        session.launch()

        def at(open_count, closed=False):
            return lambda r: (r.get("page") == "popups" and r.get("open") == open_count
                              and bool(r.get("closed")) == closed)

        for count in (0, *counts):
            report = _report(site, at(count))
            if count and report.get("windows") != count:
                raise RuntimeError(f"{program.name}: {report.get('windows')} pop-ups, not {count}")
            figures[str(count)] = settled_memory(session.shell.pid)
            gates.open(f"popups-{count}")
        _report(site, at(0, closed=True))
        figures["closed"] = settled_memory(session.shell.pid)
    _log(f"pop-ups {program.name}: " + ", ".join(f"{k}: {m.pss:.0f}" for k, m in figures.items()))
    return figures


def reloads_once(program: Program, site, gates: Gates, reloads: int = 200) -> tuple[Memory, Memory]:
    """Whole-tree memory after the first load of the site and after `reloads` reloads."""
    _reset(site, gates)
    with Session(program, site.url(f"/reload.html?n={reloads}")) as session:
        session.launch()
        _report(site, lambda r: r.get("page") == "reload" and r.get("loads") == 1)
        first = settled_memory(session.shell.pid)
        gates.open("reloads")
        _report(site, lambda r: r.get("page") == "reload" and r.get("done"), timeout=600)
        last = settled_memory(session.shell.pid)
    _log(f"reloads {program.name}: PSS {first.pss:.1f} -> {last.pss:.1f} MiB")
    return first, last


def settled_memory(root: int, limit: float = 20.0) -> Memory:
    """The tree's memory once it holds still: after the usual settling time, read every second
    until two readings of its private pages agree within 1 % (or `limit` seconds pass). A page
    just reloaded still holds garbage its collector has not freed."""
    time.sleep(SETTLE)
    deadline = time.monotonic() + limit
    last = tree_memory(root)
    while time.monotonic() < deadline:
        time.sleep(1)
        now = tree_memory(root)
        if abs(now.uss - last.uss) <= 0.01 * last.uss:
            return now
        last = now
    return last


def stripped_size(binary: Path) -> int:
    stripped = binary.with_name(binary.name + ".stripped")
    subprocess.run(["strip", "-o", str(stripped), str(binary)], check=True)
    try:
        return stripped.stat().st_size
    finally:
        stripped.unlink()
