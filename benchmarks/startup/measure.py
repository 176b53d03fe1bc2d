#!/usr/bin/env python3
"""Launches Velmora N times under a virtual display and prints the median time
from exec to the main window's first frame and the peak RSS of its process tree."""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def tree_pids(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def peak_rss_kib(pid):
    total = 0
    for p in tree_pids(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                m = re.search(r"VmHWM:\s+(\d+) kB", f.read())
            total += int(m.group(1)) if m else 0
        except OSError:
            pass
    return total


def run_once(binary, env, timeout):
    start = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    first = None
    deadline = start + timeout
    os.set_blocking(proc.stderr.fileno(), False)
    buf = ""
    while time.monotonic() < deadline and first is None and proc.poll() is None:
        chunk = proc.stderr.read()
        if chunk:
            buf += chunk.decode("utf-8", "replace")
        m = re.search(r"velmora: first frame at (\d+\.\d+)", buf)
        if m:
            first = float(m.group(1))
            break
        time.sleep(0.005)
    time.sleep(0.5)  # let the page settle so the memory figure is representative
    rss = peak_rss_kib(proc.pid)
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
    if first is None:
        raise RuntimeError("no first frame reported; stderr:\n" + buf[-2000:])
    return (first - start) * 1000.0, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default="build/local/bin/Velmora")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--timeout", type=float, default=30)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("needs a display or xvfb-run")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable] + sys.argv)
    env = dict(os.environ, VELMORA_REPORT_FIRST_FRAME="1", VANTLE_TEST="1", QTWEBENGINE_DISABLE_SANDBOX="1")
    # Its own per-user socket folder: a client already running for this user
    # would otherwise take every launch over and the run would measure nothing.
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="velmora-bench-")
    times, peaks = [], []
    for _ in range(args.runs):
        ms, rss = run_once(args.binary, env, args.timeout)
        times.append(ms)
        peaks.append(rss)
    print(f"startup runs: {args.runs}")
    print(f"exec to first frame, median: {statistics.median(times):.1f} ms (min {min(times):.1f}, max {max(times):.1f})")
    print(f"process tree peak RSS, median: {statistics.median(peaks) / 1024:.1f} MiB (max {max(peaks) / 1024:.1f})")


if __name__ == "__main__":
    main()
