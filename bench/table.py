"""Turns bench/run's figures into one table: each figure for the shell, for its reference in the
same run (MiniBrowser, the bare echo, or the shell's own earlier state) and their ratio against
the goal; then each lever of the shell, on against off."""

from __future__ import annotations

import dataclasses
import statistics
from dataclasses import dataclass
from typing import Optional

MIB = 1 << 20


@dataclass
class Row:
    figure: str
    shell: str
    reference: str = ""
    ratio: Optional[float] = None
    goal: str = ""
    met: Optional[bool] = None


@dataclass
class Report:
    heading: list[str]
    rows: list[Row]
    levers: list[Row]


def _median(values) -> float:
    return statistics.median(values)


def _compare(rows, figure, shell: float, reference: float, unit: str, goal: Optional[float] = None,
             digits: int = 3):
    ratio = shell / reference if reference else None
    met = None if goal is None or ratio is None else ratio <= goal
    rows.append(Row(figure, f"{shell:.{digits}f} {unit}", f"{reference:.{digits}f} {unit}", ratio,
                    f"<= {goal:.2f}x" if goal is not None else "", met))


def build(results: dict) -> Report:
    rows: list[Row] = []
    levers: list[Row] = []
    heading = [f"load average {results['load_before']:.2f} at the start, "
               f"{results['load_after']:.2f} at the end; window 1024 x 768 for every program"]

    startup = results.get("startup")
    if startup:
        def med(name, pick):
            return _median([pick(launch) for launch in startup[name]])
        heading.append(f"start-up and memory: median of {results['rounds']} interleaved launches each")
        _compare(rows, "start to site loaded", med("tessary", lambda l: l.loaded),
                 med("MiniBrowser", lambda l: l.loaded), "s", 0.75)
        _compare(rows, "start to first content painted (shell: connect page)",
                 med("tessary", lambda l: l.painted), med("MiniBrowser", lambda l: l.painted), "s")
        _compare(rows, "whole-tree PSS 5 s after load, quick panel built",
                 med("tessary", lambda l: l.memory.pss), med("MiniBrowser", lambda l: l.memory.pss),
                 "MiB", 0.85, 1)
        _compare(rows, "whole-tree USS (private pages) 5 s after load",
                 med("tessary", lambda l: l.memory.uss), med("MiniBrowser", lambda l: l.memory.uss),
                 "MiB", None, 1)
        probe = med("tessary", lambda l: l.probe)
        document = med("tessary", lambda l: l.document)
        rows.append(Row("shell: probe sent -> site document requested (slack the probe leaves)",
                        f"{document - probe:.3f} s"))
        for name, figure in (("OpenGL compositing", "software renderer: no compositing (flipped: WebKit's OpenGL compositing)"),
                             ("document-browser caches", "WebKit's browser cache model (flipped: document-browser model)"),
                             ("panel's own process", "quick panel in the site's process (flipped: a process of its own)"),
                             ("no sandbox", "web processes in the bubblewrap sandbox (flipped: no sandbox)")):
            if name not in startup:
                continue
            for label, pick, unit, digits in (("site loaded", lambda l: l.loaded, "s", 3),
                                              ("first content painted", lambda l: l.painted, "s", 3),
                                              ("PSS", lambda l: l.memory.pss, "MiB", 1)):
                _compare(levers, f"{figure}: {label}", med("tessary", pick), med(name, pick), unit,
                         None, digits)
        if "before" in startup:
            for label, pick, unit, digits in (("site loaded", lambda l: l.loaded, "s", 3),
                                              ("first content painted", lambda l: l.painted, "s", 3),
                                              ("PSS", lambda l: l.memory.pss, "MiB", 1)):
                _compare(levers, f"all of this work (flipped: the --before binary): {label}",
                         med("tessary", pick), med("before", pick), unit, None, digits)

    quick = results.get("quick")
    if quick:
        heading.append(f"quick panel: {len(quick.focused_ms)} presses of the shortcut (Ctrl+Alt+Space, XTest), each "
                       "dismissed with Escape, the panel's page loaded")
        for label, values in (("mapped", quick.mapped_ms), ("focused", quick.focused_ms)):
            ordered = sorted(values)
            p95 = ordered[min(len(ordered) - 1, round(0.95 * (len(ordered) - 1)))]
            rows.append(Row(f"key press -> panel {label}, p50 / p95",
                            f"{_median(values):.1f} / {p95:.1f} ms", goal="p95 <= 50 ms" if label == "focused" else "",
                            met=(p95 <= 50) if label == "focused" else None))
        rows.append(Row("presses that showed no panel within 3 s", f"{len(quick.lost)} of "
                        f"{len(quick.lost) + len(quick.focused_ms)}", goal="none", met=not quick.lost))
        rows.append(Row("tessary --quick, no shell running: exec -> panel focused", f"{quick.cold_focused:.3f} s",
                        f"site loaded {quick.cold_loaded:.3f} s", goal="<= 1.0 s", met=quick.cold_focused <= 1.0))

    def _shares(activity) -> str:
        ranked = sorted(activity.by_process.items(), key=lambda kv: (-kv[1][0], kv[0]))
        return ", ".join(f"{name}{f' x{count}' if count > 1 else ''} {cpu:.0f} ms {wake / activity.seconds:.1f}/s"
                         for name, (cpu, wake, count) in ranked) or "none"

    idle = {i.program: i for i in results.get("idle", [])}
    if idle:
        seconds = results["idle_seconds"]
        heading.append(f"idle: {seconds:.0f} s with the site loaded, window shown, then hidden")
        for state in ("shown", "hidden"):
            shell = getattr(idle["tessary"], state)
            ref = getattr(idle["MiniBrowser"], state)
            _compare(rows, f"idle CPU, window {state} (ms per {seconds:.0f} s)", shell.cpu_ms, ref.cpu_ms,
                     "ms", 1.00, 0)
            _compare(rows, f"idle wake-ups, window {state} (per s)", shell.wakeups_per_s,
                     ref.wakeups_per_s, "/s", None, 1)
            own = {thread: count for (process, thread), count in shell.by_thread.items()
                   if process == "tessary"}
            for program, activity in (("tessary", shell), ("MiniBrowser", ref)):
                rows.append(Row(f"  {program}'s tree by process, window {state} (CPU ms, wake-ups per s)",
                                _shares(activity)))
            rows.append(Row(f"  shell process's threads woken, window {state}",
                            ", ".join(f"{t} {c}" for t, c in sorted(own.items(), key=lambda kv: -kv[1]))
                            or "none"))
        if "no sandbox" in idle:
            for state in ("shown", "hidden"):
                _compare(levers, f"web processes in the bubblewrap sandbox (flipped: no sandbox): idle CPU, {state}",
                         getattr(idle["tessary"], state).cpu_ms,
                         getattr(idle["no sandbox"], state).cpu_ms, "ms", None, 0)
                _compare(levers, f"web processes in the bubblewrap sandbox (flipped: no sandbox): idle wake-ups, {state}",
                         getattr(idle["tessary"], state).wakeups_per_s,
                         getattr(idle["no sandbox"], state).wakeups_per_s, "/s", None, 1)
        if "OpenGL compositing" in idle:
            for state in ("shown", "hidden"):
                _compare(levers, f"software renderer: no compositing (flipped: OpenGL compositing): idle CPU, {state}",
                         getattr(idle["tessary"], state).cpu_ms,
                         getattr(idle["OpenGL compositing"], state).cpu_ms, "ms", None, 0)

    runs: dict[str, list] = {}
    for run in results.get("bridge", []):
        runs.setdefault(run.program, []).append(run)
    if runs:
        def per_call(name):  # median over launches of each launch's median batch
            return _median([_median(r.per_call_ms) for r in runs[name]])

        def cpu(name, role=None):
            return _median([r.cpu_per_call_ms[role] if role else sum(r.cpu_per_call_ms.values())
                            for r in runs[name]])

        def concurrent(name):
            return _median([r.concurrent_ms / r.concurrent_calls for r in runs[name]])

        shell = runs["tessary"]
        heading.append(f"bridge: {len(shell)} interleaved launches each, median of "
                       f"{len(shell[0].per_call_ms)} batches of sequential calls per launch")
        _compare(rows, "bridge round trip (desktop_chrome refused vs bare echo)", per_call("tessary"),
                 per_call("echo"), "ms", 1.10)
        _compare(rows, "  CPU time per call: whole tree", cpu("tessary"), cpu("echo"), "ms")
        _compare(rows, "  CPU time per call: the shell's own process", cpu("tessary", "ui"), cpu("echo", "ui"), "ms")
        _compare(rows, "  CPU time per call: the web process", cpu("tessary", "web"), cpu("echo", "web"), "ms")
        for name, text in (("echo queued", "  bare echo + one turn of the main loop before the answer"),
                           ("echo relay", "  bare echo + the relay between script worlds, JSON both ways")):
            if name in runs:
                _compare(rows, text, per_call(name), per_call("echo"), "ms")
                _compare(rows, "    its CPU time per call (whole tree)", cpu(name), cpu("echo"), "ms")
        calls = shell[0].concurrent_calls
        _compare(rows, f"{calls:,} concurrent calls, per call", concurrent("tessary"), concurrent("echo"), "ms")
        grown = _median([r.memory_after_concurrent.pss - r.memory_before_concurrent.pss for r in shell])
        rows.append(Row(f"  PSS grown by {calls:,} concurrent calls", f"{grown:+.1f} MiB"))
        for phase, text in (("inbox-1", "desktop_inbox, 1 fresh item, window in front"),
                            ("inbox-1000", "desktop_inbox, 1000 fresh items, window in front"),
                            ("inbox-1-hidden", "desktop_inbox, 1 fresh item, hidden (1 banner)"),
                            ("inbox-1000-hidden", "desktop_inbox, 1000 fresh items, hidden (1000 banners)")):
            if phase in shell[0].inbox_ms:
                rows.append(Row(text, f"{_median([r.inbox_ms[phase] for r in shell]):.1f} ms per call"))
        if "before" in runs:
            _compare(levers, "bridge work (flipped: the --before binary): round trip", per_call("tessary"),
                     per_call("before"), "ms")
            _compare(levers, "bridge work (flipped: the --before binary): CPU per call", cpu("tessary"),
                     cpu("before"), "ms")

    popups = results.get("popups")
    if popups:
        base = popups["0"].pss
        counts = [k for k in popups if k != "closed"]
        rows.append(Row(f"PSS with {' / '.join(counts)} in-app pop-ups open, then all closed",
                        " / ".join(f"{popups[k].pss:.0f}" for k in (*counts, "closed"))
                        + " MiB",
                        ratio=popups["closed"].pss / base, goal="after closing", met=None))

    reloads = results.get("reloads")
    if reloads:
        first, last = reloads["tessary"]
        ref_first, ref_last = reloads["MiniBrowser"]
        rows.append(Row(f"PSS after {results['reload_count']} reloads / after the first load",
                        f"{last.pss:.1f} / {first.pss:.1f} MiB",
                        f"{ref_last.pss:.1f} / {ref_first.pss:.1f} MiB", last.pss / first.pss,
                        "<= 1.10x", last.pss / first.pss <= 1.10))
        if "document-browser caches" in reloads:
            off_first, off_last = reloads["document-browser caches"]
            _compare(levers, f"WebKit's browser cache model (flipped: document-browser model): PSS after "
                     f"{results['reload_count']} reloads", last.pss, off_last.pss, "MiB", None, 1)

    if "size" in results:
        size = results["size"]
        rows.append(Row("stripped executable (release build)", f"{size:,} bytes", "1 MiB", size / MIB, "<= 1.00x",
                        size <= MIB))
    return Report(heading, rows, levers)


def _cells(row: Row) -> list[str]:
    ratio = f"{row.ratio:.2f}x" if row.ratio is not None else ""
    met = {True: "met", False: "NOT met", None: ""}[row.met]
    return [row.figure, row.shell, row.reference, ratio, row.goal, met]


def render(report: Report) -> str:
    lines = report.heading[:]
    for title, rows, columns in (
            ("", report.rows, ["figure", "tessary", "reference", "ratio", "goal", ""]),
            ("levers (shipped = the shell as built; flipped = that one lever set the other way)", report.levers,
             ["lever (shipped setting): figure", "shipped", "flipped", "ratio", "", ""])):
        if not rows:
            continue
        cells = [columns] + [_cells(r) for r in rows]
        widths = [max(len(c[i]) for c in cells) for i in range(len(columns))]
        lines.append("")
        if title:
            lines.append(title)
        for c in cells:
            lines.append("  ".join(text.ljust(width) for text, width in zip(c, widths)).rstrip())
    return "\n".join(lines)


def markdown(report: Report) -> str:
    lines = [f"- {h}" for h in report.heading]
    for title, rows, columns in (
            ("", report.rows, ["figure", "tessary", "reference", "ratio", "goal", ""]),
            ("Levers (shipped = the shell as built; flipped = that one lever set the other way)", report.levers,
             ["lever (shipped setting): figure", "shipped", "flipped", "ratio", "", ""])):
        if not rows:
            continue
        lines.append("")
        if title:
            lines += [title, ""]
        lines.append("| " + " | ".join(columns) + " |")
        lines.append("|" + "---|" * len(columns))
        for r in rows:
            lines.append("| " + " | ".join(_cells(r)) + " |")
    return "\n".join(lines)


def raw(results: dict):
    """The figures as plain data, for --json."""
    def plain(value):
        if dataclasses.is_dataclass(value):
            return {k: plain(v) for k, v in dataclasses.asdict(value).items()}
        if isinstance(value, dict):
            return {str(k): plain(v) for k, v in value.items()}
        if isinstance(value, (list, tuple)):
            return [plain(v) for v in value]
        return value
    return plain(results)
