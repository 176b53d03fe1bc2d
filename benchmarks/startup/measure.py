#!/usr/bin/env python3
"""Start-up of Velmora against its floor: a bare host of one web view that
loads the same page (bench_bare_web_view_host). Both run on one virtual
display against the local back end, interleaved, each launch with a home
folder of its own: a first launch, and a second one from the same home (the
client's terms accepted in between). For each launch it records, from exec:

  first frame     the program's own report of its first frame, and whether
                  that frame is dark (the window grabbed right after it)
  page shown      the fixture page's colour (or that colour under the terms'
                  dimming) covers most of the window
  PSS, CPU        the process tree's proportional set size and the CPU time
                  it used, 3 s after the first frame
  start-up trace  for the client, the moments of its start-up it reports
                  under VELMORA_STARTUP_TRACE (main, application, main window
                  created, first frame, root view set, web view created, load
                  started, page ready, load finished, page shown)

and prints the medians and the ratios to the floor. More client binaries
(--compare, e.g. a build of another revision) run in the same interleaving.
Figures are only comparable within one run: the machine's load is printed
with them."""
import argparse
import ctypes
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

PAGE_COLOUR = (0x3A, 0x0C, 0xA3)
# The terms of service dim what lies below them with 54 % black.
DIMMED_COLOUR = tuple(round(c * 0.46) for c in PAGE_COLOUR)
COLOUR_TOLERANCE = 8
SHOWN_SHARE = 0.6
DARK_LUMA = 64
SETTLE_S = 3.0
TICK_S = os.sysconf("SC_CLK_TCK")


# ---- X11 through Xlib (ctypes: no module beyond the standard library) ------

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p),
                # create_image, destroy_image, get_pixel, put_pixel, sub_image, add_pixel
                ("funcs", ctypes.c_void_p * 6)]


class Screen:
    """Finds a process's viewable top-level window and samples its pixels."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                              ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                              ctypes.POINTER(ctypes.c_void_p)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        # A window that goes between two requests is not an error here.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.handler)
        self.root = self.x.XDefaultRootWindow(self.display)
        self.pid_atom = self.x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def _pid_of(self, window):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
        self.x.XFree(data)
        return pid

    def window_of(self, pid):
        """The largest viewable top-level window of pid: (id, width, height)."""
        parent, root = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(n)):
            return None
        best = None
        for i in range(n.value):
            w = children[i]
            if self._pid_of(w) != pid:
                continue
            attrs = XWindowAttributes()
            if not self.x.XGetWindowAttributes(self.display, w, ctypes.byref(attrs)) or attrs.map_state != 2:
                continue
            if best is None or attrs.width * attrs.height > best[1] * best[2]:
                best = (w, attrs.width, attrs.height)
        if children:
            self.x.XFree(children)
        return best

    def sample(self, window, width, height, top=0, step=8):
        """Every step-th pixel each way below `top`, as (r, g, b) tuples."""
        image = self.x.XGetImage(self.display, window, 0, top, width, height - top, 0xFFFFFFFF, 2)
        if not image:
            return []
        img = image.contents
        out = []
        if img.bits_per_pixel == 32:
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            words = memoryview(raw).cast("I")
            per_line = img.bytes_per_line // 4
            for y in range(0, img.height, step):
                for p in words[y * per_line:y * per_line + img.width:step]:
                    out.append(((p >> 16) & 255, (p >> 8) & 255, p & 255))
        # XDestroyImage is a macro of Xlib: the image's own destroy_image.
        ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(img.funcs[1])(ctypes.addressof(img))
        return out


def near(pixel, colour):
    return all(abs(a - b) <= COLOUR_TOLERANCE for a, b in zip(pixel, colour))


def page_share(pixels):
    if not pixels:
        return 0.0
    return sum(1 for p in pixels if near(p, PAGE_COLOUR) or near(p, DIMMED_COLOUR)) / len(pixels)


def mean_luma(pixels):
    if not pixels:
        return 255
    return sum(0.299 * r + 0.587 * g + 0.114 * b for r, g, b in pixels) / len(pixels)


# ---- processes ----------------------------------------------------------------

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


def tree_pss_kib(root):
    total = 0
    for pid in tree_pids(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                m = re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M)
            total += int(m.group(1)) if m else 0
        except OSError:
            pass
    return total


def tree_cpu_s(root):
    ticks = 0
    for pid in tree_pids(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            # utime, stime, and for the root the children it reaped.
            ticks += int(fields[11]) + int(fields[12])
            if pid == root:
                ticks += int(fields[13]) + int(fields[14])
        except OSError:
            pass
    return ticks / TICK_S


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# ---- one launch ---------------------------------------------------------------

class Program:
    def __init__(self, name, command, client):
        self.name, self.command, self.client = name, command, client


def environment(home):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_RUNTIME_DIR=os.path.join(home, "runtime"), VELMORA_STARTUP_TRACE="1",
               QTWEBENGINE_DISABLE_SANDBOX="1")
    # Builds of earlier revisions (--compare) report only their first frame,
    # under the switch of their time.
    env["VELMORA_REPORT_FIRST_FRAME"] = "1"
    env.pop("VANTLE_TEST", None)  # it would keep the client from storing the terms
    return env


def automation(path, request, bound_s=10):
    """One request line to the client's automation hook; its reply."""
    deadline = time.monotonic() + bound_s
    while True:
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(bound_s)
                s.connect(path)
                s.sendall((json.dumps(request) + "\n").encode())
                reply = b""
                while not reply.endswith(b"\n"):
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
                return json.loads(reply or b"{}")
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def launch(screen, program, home, timeout, accept_terms=False):
    os.makedirs(os.path.join(home, "runtime"), mode=0o700, exist_ok=True)
    env = environment(home)
    hook = os.path.join(home, "hook.sock")
    if program.client and accept_terms:
        env["VELMORA_AUTOMATION"] = hook
    start = time.monotonic()
    proc = subprocess.Popen(program.command, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    os.set_blocking(proc.stderr.fileno(), False)
    err, first, dark, shown, window = "", None, None, None, None
    deadline = start + timeout
    try:
        while time.monotonic() < deadline and proc.poll() is None:
            chunk = proc.stderr.read()
            if chunk:
                err += chunk.decode("utf-8", "replace")
            if first is None:
                m = re.search(r"first frame at (\d+\.\d+)", err)
                if m:
                    first = float(m.group(1)) - start
            if window is None:
                window = screen.window_of(proc.pid)
            if window is not None and (dark is None or shown is None) and first is not None:
                now = time.monotonic() - start
                if dark is None:
                    # The window right after its first frame, below a title
                    # strip (the top 40 px).
                    dark = mean_luma(screen.sample(window[0], window[1], window[2], top=40)) < DARK_LUMA
                if shown is None and page_share(screen.sample(window[0], window[1], window[2])) >= SHOWN_SHARE:
                    shown = now
            if first is not None and time.monotonic() - start >= first + SETTLE_S:
                break
            time.sleep(0.01)
        if first is None:
            raise RuntimeError(f"{program.name}: no first frame reported; stderr:\n{err[-2000:]}")
        # PSS and CPU 3 s after the first frame (the window's mapping).
        wait = start + first + SETTLE_S - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        pss = tree_pss_kib(proc.pid)
        cpu = tree_cpu_s(proc.pid)
        while shown is None and time.monotonic() < deadline and proc.poll() is None and window is not None:
            if page_share(screen.sample(window[0], window[1], window[2])) >= SHOWN_SHARE:
                shown = time.monotonic() - start
            time.sleep(0.01)
        if accept_terms:
            reply = automation(hook, {"command": "click", "objectName": "homeTosAccept"})
            if not reply.get("ok"):
                raise RuntimeError(f"{program.name}: the terms could not be accepted: {reply}")
            time.sleep(0.5)  # the store writes on its own thread
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    err += (proc.stderr.read() or b"").decode("utf-8", "replace")
    marks = {}
    for name, at in re.findall(r"velmora: startup (.+?) at (\d+\.\d+)", err):
        marks.setdefault(name, float(at) - start)
    return {"first": first, "dark": dark, "shown": shown, "pss": pss / 1024.0, "cpu": cpu, "marks": marks}


# ---- the run ------------------------------------------------------------------

def backend_listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default="build/local/bin/Velmora")
    ap.add_argument("--floor", default="build/local/bin/bench_bare_web_view_host")
    ap.add_argument("--backend", default="build/local/bin/velmora-backend")
    ap.add_argument("--compare", action="append", default=[], metavar="NAME=BINARY",
                    help="another client binary measured in the same interleaving")
    ap.add_argument("--url", default="http://127.0.0.1:18080/")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--each", action="store_true", help="print every launch as it ends")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("needs a display or xvfb-run")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable] + sys.argv)

    backend = None
    if not backend_listening(18080):
        backend = subprocess.Popen([args.backend, "--port", "18080"], stderr=subprocess.DEVNULL)
        for _ in range(200):
            if backend_listening(18080):
                break
            time.sleep(0.05)
    programs = [Program("floor", [args.floor, args.url], False), Program("client", [args.binary], True)]
    for entry in args.compare:
        name, _, binary = entry.partition("=")
        programs.append(Program(name, [binary], True))

    screen = Screen()
    root = tempfile.mkdtemp(prefix="velmora-startup-")
    results = {(p.name, kind): [] for p in programs for kind in ("first", "second")}
    load_before = load_average()
    try:
        for run in range(args.runs):
            for p in programs:
                home = os.path.join(root, f"{p.name}-{run}")
                for kind in ("first", "second"):
                    r = launch(screen, p, home, args.timeout, accept_terms=p.client and kind == "first")
                    results[(p.name, kind)].append(r)
                    if args.each:
                        print(run, p.name, kind, r, flush=True)
    finally:
        if backend:
            backend.terminate()
            backend.wait()
        shutil.rmtree(root, ignore_errors=True)
    load_after = load_average()

    print(f"start-up, {args.runs} interleaved runs each; load average before {load_before}, after {load_after}")
    print(f"{'program':<10} {'launch':<7} {'first frame':>12} {'dark':>5} {'page shown':>11} "
          f"{'x floor':>8} {'PSS MiB':>8} {'x floor':>8} {'CPU s':>6} {'x floor':>8}")
    for kind in ("first", "second"):
        floor = results[("floor", kind)]
        f_shown, f_pss, f_cpu = (median([r[k] for r in floor]) for k in ("shown", "pss", "cpu"))
        for p in programs:
            rs = results[(p.name, kind)]
            first, shown, pss, cpu = (median([r[k] for r in rs]) for k in ("first", "shown", "pss", "cpu"))
            dark = sum(1 for r in rs if r["dark"])
            missing = sum(1 for r in rs if r["shown"] is None)

            def ratio(a, b):
                return f"{a / b:8.2f}" if a is not None and b else f"{'-':>8}"

            shown_text = f"{shown * 1000:9.0f}ms" if shown is not None else f"{'never':>11}"
            print(f"{p.name:<10} {kind:<7} {first * 1000:10.0f}ms {dark:>3}/{len(rs)} {shown_text} "
                  f"{ratio(shown, f_shown)} {pss:8.1f} {ratio(pss, f_pss)} {cpu:6.2f} {ratio(cpu, f_cpu)}"
                  + (f"  (page not shown in {missing})" if missing else ""))


    # Where the client's time goes: the median moment of each mark, from exec.
    for p in programs[1:]:
        for kind in ("first", "second"):
            rs = results[(p.name, kind)]
            order = []
            for r in rs:
                for name in sorted(r["marks"], key=r["marks"].get):
                    if name not in order:
                        order.append(name)
            if not order:
                continue
            print(f"{p.name} {kind} launch, median ms from exec: " + ", ".join(
                f"{name} {median([r['marks'].get(name) for r in rs]) * 1000:.0f}" for name in order))


if __name__ == "__main__":
    main()
