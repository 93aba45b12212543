#!/usr/bin/env python3
"""Plays level 1 of the real game for three minutes, placing up to twenty units as
silver allows, and prints the frame times (p50, p99, max), the main thread's processor
time per frame (p50, p99; and again by how many of the player's units were alive,
as the field fills only as coins come in), the frame's busy time (from the start of
its work to its end, waits for the GL driver included), the 3D view's draw calls and
triangles per frame (at the median frame and in the slowest 1 % by processor time: on the software renderer
the main thread's time follows them), the game's CPU use (also by thread: the main thread,
the GL driver's thread, the rasteriser threads), the load average, and the longest
gap a spinning probe process saw meanwhile: when the host pauses the whole machine, frames
grow long while the game is not running, and the probe's gap tells such a run
apart from one where the game itself was slow.

Usage: DISPLAY=:N bench/play_level1.py build/run [--seconds 180] [--units 20]
Needs an X display (Xvfb) and xdotool; the game is driven only through X input,
from a fresh copy of the run folder, as the play-through test does.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "shell"))
from play_through import LANES, PlayThrough  # noqa: E402
from yunlei_play import PlayError, frame_summary, percentile  # noqa: E402


def load_average():
    # The machine may be shared: figures taken on a busy host say so.
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def stat_cpu_seconds(path):
    """User plus system seconds from a /proc stat file, and the name it gives."""
    with open(path) as f:
        head, tail = f.read().rsplit(")", 1)
    fields = tail.split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), head.split("(", 1)[1]


def cpu_seconds(pid):
    return stat_cpu_seconds("/proc/%d/stat" % pid)[0]


def thread_kind(pid, tid, name):
    if tid == pid:
        return "main"
    if ":gl" in name:
        return "GL driver"
    if name.startswith("llvmpipe"):
        return "rasteriser"
    return "other"


def cpu_by_thread_kind(pid):
    """Processor seconds of the game's threads so far, by kind: the main thread,
    Mesa's GL thread (the driver's work per draw), its rasteriser threads, others.
    Threads that ended are not counted."""
    kinds = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            seconds, name = stat_cpu_seconds("/proc/%d/task/%s/stat" % (pid, tid))
        except OSError:
            continue
        kind = thread_kind(pid, int(tid), name)
        kinds[kind] = kinds.get(kind, 0.0) + seconds
    return kinds


# Spins on the monotonic clock until SIGTERM, then prints the longest time between
# two of its own readings and how many gaps exceeded 5 and 20 ms. It ends by itself
# when the benchmark is gone (killed before it could stop the probe): a spinner
# left behind would hold a core and slow every later measurement.
PROBE = r"""
import os, signal, sys, time
parent = os.getppid()
longest = over5 = over20 = 0
def report(*_):
    print("%.3f %d %d" % (longest * 1e3, over5, over20), flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, report)
last = checked = time.monotonic()
while True:
    now = time.monotonic()
    if now - checked > 1.0:
        checked = now
        if os.getppid() != parent:
            sys.exit(0)
    gap = now - last
    last = now
    if gap > longest:
        longest = gap
    if gap > 0.005:
        over5 += 1
        if gap > 0.02:
            over20 += 1
"""


def start_probe():
    return subprocess.Popen([sys.executable, "-c", PROBE], stdout=subprocess.PIPE, text=True)


def stop_probe(probe):
    probe.terminate()
    try:
        out, _ = probe.communicate(timeout=10)
        longest, over5, over20 = out.split()
        return float(longest), int(over5), int(over20)
    except (subprocess.TimeoutExpired, ValueError):
        probe.kill()
        probe.wait()
        return None


def draw_summary(thread_times, draws, triangles):
    """The 3D view's work in a median frame and in the slowest 1 % of frames by
    the main thread's processor time."""
    n = min(len(thread_times), len(draws), len(triangles))
    if n == 0:
        return "3D view: no draw counts"
    order = sorted(range(n), key=lambda i: thread_times[i])
    slowest = order[n - max(1, n // 100):]
    return ("3D view per frame: median %d draw calls, %d triangles; slowest 1 %% of frames (%.2f ms on average): "
            "%.0f draw calls, %.0f triangles on average"
            % (percentile(draws[:n], 50), percentile(triangles[:n], 50),
               sum(thread_times[i] for i in slowest) / len(slowest),
               sum(draws[i] for i in slowest) / len(slowest), sum(triangles[i] for i in slowest) / len(slowest)))


def frames_ended(game):
    """How many whole lines the frame file holds, without parsing them."""
    try:
        with open(game.frames_path, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


def alive_summary(marks, thread_times, units, what="main thread"):
    """A per-frame processor time (the main thread's, or the game's own work) by how
    many of the player's units were alive, from the marks taken between turns: the
    frames up to the next mark count as played with the number read at a mark."""
    bands = [(0, 9), (10, 14), (15, units - 1), (units, None)]
    times = {band: [] for band in bands}
    count = len(thread_times)
    for (start, alive), (end, _) in zip(marks, marks[1:] + [(count, 0)]):
        for band in bands:
            if alive >= band[0] and (band[1] is None or alive <= band[1]):
                times[band].extend(thread_times[max(0, start):min(end, count)])
    parts = []
    for band in bands:
        if band[1] is not None and band[1] < band[0]:
            continue
        values = times[band]
        name = "%d+" % band[0] if band[1] is None else "%d-%d" % band
        parts.append("%s: %d frames, p50 %.2f p99 %.2f ms" % (name, len(values), percentile(values, 50),
                                                            percentile(values, 99)))
    return what + " by the player's units alive: " + "; ".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("run_dir")
    parser.add_argument("--seconds", type=int, default=180)
    parser.add_argument("--units", type=int, default=20)
    args = parser.parse_args()
    play = PlayThrough(args.run_dir, 1.0)
    g = play.game
    # The play-through's winning plan, then more swordsmen in the third column.
    plan = [("farmer", 37, 45), ("farmer", 37, 51)] + [("swordsman", 43, z) for z in LANES]
    plan += [("farmer", 37, 43), ("farmer", 37, 53)] + [("swordsman", 41, z) for z in LANES]
    plan += [("farmer", 37, 47), ("farmer", 37, 49)] + [("swordsman", 39, z) for z in LANES]
    plan = plan[:args.units]
    probe = None
    failed = True
    try:
        play.started = time.time()
        g.find_window()
        play.make_profile()
        play.start_level(0)
        play.recruit()
        play.learn_cells()
        frames_before = len(g.frame_times())
        threads_before = len(g.frame_thread_times())
        cpu_before, wall_before = cpu_seconds(g.process.pid), time.time()
        kinds_before = cpu_by_thread_kind(g.process.pid)
        probe = start_probe()
        load_before = load_average()
        placed, runs = 0, 1
        # (frames ended so far, the player's units alive then), read every turn: the
        # frames up to the next mark count as played with that many units.
        marks = []
        while time.time() - wall_before < args.seconds:
            marks.append((frames_ended(g) - frames_before, int(g.state["friends"])))
            if "root/win" in g.state["open"] or "root/defeat" in g.state["open"]:
                # The run ended: the same level again, from the settings panel.
                play.open_panel("root/main", "root/config")
                play.click("root/config/restart")
                g.wait_for("a new run", lambda s: s["paused"] == "0" and s["bar"] == "-", 20)
                play.recruit()
                placed, runs = 0, runs + 1
            play.pick_coins()
            if placed < len(plan) and g.state["paused"] == "0":
                type_name, x, z = plan[placed]
                if play.place(type_name, (x, z)):
                    placed += 1
            g.pump(0.25)
        cpu = cpu_seconds(g.process.pid) - cpu_before
        kinds = cpu_by_thread_kind(g.process.pid)
        wall = time.time() - wall_before
        gaps = stop_probe(probe)
        probe = None
        times = g.frame_times()[frames_before:]
        thread_times = g.frame_thread_times()[threads_before:]
        draws = g.frame_draws()[frames_before:]
        triangles = g.frame_triangles()[frames_before:]
        print("level 1 for %.0f s, %d run(s); the last placed %d of %d units (%s of the player's alive, %s enemies)"
              % (wall, runs, placed, len(plan), g.state["friends"], g.state["enemies"]))
        print(frame_summary(times))
        print("main thread processor time per frame: p50 %.2f ms  p99 %.2f ms  max %.2f ms"
              % (percentile(thread_times, 50), percentile(thread_times, 99),
                 max(thread_times) if thread_times else 0.0))
        print(alive_summary(marks, thread_times, len(plan)))
        busy = g.frame_columns(4)[frames_before:]
        print("frame busy time (its work start to end, waits for the GL driver included): "
              "p50 %.2f ms  p99 %.2f ms" % (percentile(busy, 50), percentile(busy, 99)))
        # The game's own code (units, effects, terrain, camera, the interface's
        # rules) before OGRE and the interface draw: the rest of the main thread's
        # time is the renderer's.
        own = g.frame_columns(5)[frames_before:]
        print("the game's own work per frame (before drawing): p50 %.2f ms  p99 %.2f ms  max %.2f ms"
              % (percentile(own, 50), percentile(own, 99), max(own) if own else 0.0))
        print(alive_summary(marks, own, len(plan), "the game's own work"))
        print(draw_summary(thread_times, draws, triangles))
        print("game CPU: %.1f s in %.0f s = %.0f %% of one core" % (cpu, wall, 100 * cpu / wall))
        print("game CPU by thread: " + ", ".join(
            "%s %.0f %%" % (kind, 100 * (kinds.get(kind, 0.0) - kinds_before.get(kind, 0.0)) / wall)
            for kind in ("main", "GL driver", "rasteriser", "other")))
        print("load average (1, 5, 15 min): %s at the start, %s at the end" % (load_before, load_average()))
        if gaps:
            print("probe: longest gap %.1f ms; gaps over 5 ms: %d, over 20 ms: %d%s"
                  % (gaps[0], gaps[1], gaps[2],
                     " (the host stalled: wall frame times overstate the game's own)" if gaps[0] > 20 else ""))
        else:
            print("probe: no report")
        failed = False
        return 0
    except PlayError as error:
        print("FAILED: %s" % error)
        print("game folder kept: %s" % g.folder)
        return 1
    finally:
        if probe is not None:
            probe.kill()
            probe.wait()
        g.stop()
        # The copy of the run folder goes unless a failure is to be looked into.
        if not failed:
            shutil.rmtree(g.folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
