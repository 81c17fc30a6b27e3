#!/usr/bin/env python3
"""Starts a terminal and reports when its first prompt is on screen.

The shell's prompt is made a block of pure magenta (colour 201 of the 256-colour palette, which every terminal
measured here draws as #ff00ff) that nothing else on the screen has; the top-left corner of the screen,
where the window opens under Xvfb, is grabbed every few milliseconds until the colour appears. Grabbing a
small area keeps the poller from competing with the terminal for the CPU.
Usage: visible-prompt.py [--trace <file>] [--cpu <file>] [--idle <file>] [--all <count> <file>] <timeout seconds> <command...>
  prints milliseconds, or nan.
  --trace: the program is started with KAVRO_STARTUP_TRACE set, and the milestones it writes to stderr go to
  <file> as "<name> <milliseconds from the start>" lines, ending with "visible-prompt <ms>".
  --cpu: the CPU time (user + system, milliseconds) the program and every process it started had used when
  the prompt showed goes to <file> (nan without a prompt). A process started by another one (D-Bus
  activation: gnome-terminal's server) is not counted.
  --idle: the program is left alone after its prompt showed, and the share of one core its processes used
  goes to <file> as "<window> <percent>" lines: from 1 to 9 s after the prompt (a cursor still blinking)
  and from 16 to 26 s (past a 10 s blink timeout).
  --all: after the first prompt the whole screen is looked at until <count> prompts are on it, each a block
  of the colour with a top-left corner of its own; the milliseconds from the start go to <file> (nan when
  they never are).
"""
import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


W, H = 480, 240
ZPIXMAP = 2
MAGENTA = bytes([0xFF, 0x00, 0xFF, 0x00])  # B, G, R, pad (little-endian 32-bit TrueColor)


def magenta_on_screen(display, root):
    ptr = x11.XGetImage(display, root, 0, 0, W, H, 0xFFFFFFFF, ZPIXMAP)
    if not ptr:
        return False
    img = ctypes.cast(ptr, ctypes.POINTER(XImage)).contents
    size = img.bytes_per_line * img.height
    data = ctypes.string_at(img.data, size)
    libc.free(ctypes.cast(img.data, ctypes.c_void_p))
    libc.free(ptr)
    return any(data[i:i + 3] == MAGENTA[:3] for i in range(0, len(data), 4) if data[i] == 0xFF)


MAGENTA_RUN = re.compile(rb"(?:\xff\x00\xff.)+", re.S)


def prompts_on_screen(display, root, width, height):
    """The blocks of the prompt's colour on the whole screen: runs of it whose row above has none starting there."""
    ptr = x11.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, ZPIXMAP)
    if not ptr:
        return 0
    img = ctypes.cast(ptr, ctypes.POINTER(XImage)).contents
    line = img.bytes_per_line
    data = ctypes.string_at(img.data, line * img.height)
    libc.free(ctypes.cast(img.data, ctypes.c_void_p))
    libc.free(ptr)
    starts = set()
    for run in MAGENTA_RUN.finditer(data):
        at = run.start()
        if at % 4 == 0:
            starts.add((at // line, at % line))
    return sum(1 for y, x in starts if (y - 1, x) not in starts)


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    # The name may hold spaces and parentheses: the fields start after the last ")".
    return text[text.rindex(")") + 2:].split()


def tree_cpu_ms(root_pid):
    """User + system time of root_pid, of its descendants alive now, and of those reaped by any of them."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                children.setdefault(int(stat_fields(entry)[1]), []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass  # ended meanwhile
    ticks, todo = 0, [root_pid]
    while todo:
        pid = todo.pop()
        try:
            fields = stat_fields(pid)
        except (OSError, ValueError):
            continue
        # utime, stime, cutime, cstime: fields 14 to 17 of proc(5), 12 to 15 after the name and state.
        ticks += sum(int(x) for x in fields[11:15])
        todo.extend(children.get(pid, []))
    return ticks * 1000 / os.sysconf("SC_CLK_TCK")


libc = ctypes.CDLL(ctypes.util.find_library("c"))
libc.free.argtypes = [ctypes.c_void_p]  # XDestroyImage is a macro: the image and its data are freed here
args = sys.argv[1:]
trace = cpu = idle = every = None
while args[0] in ("--trace", "--cpu", "--idle", "--all"):
    if args[0] == "--all":
        every = (int(args[1]), args[2])
        args = args[3:]
        continue
    if args[0] == "--trace":
        trace = args[1]
    elif args[0] == "--cpu":
        cpu = args[1]
    else:
        idle = args[1]
    args = args[2:]
timeout = float(args[0])
display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
# Set from PROMPT_COMMAND, which runs after the start-up files (Debian's bash.bashrc sets its own PS1).
env = dict(os.environ, PROMPT_COMMAND="PS1='\\[\\e[48;5;201m\\]    \\[\\e[0m\\] $ '; unset PROMPT_COMMAND")
stderr = subprocess.DEVNULL
if trace:
    env["KAVRO_STARTUP_TRACE"] = "1"
    stderr = open(trace + ".raw", "w")
start = time.monotonic()
proc = subprocess.Popen(args[1:], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
seen = None
while time.monotonic() - start < timeout:
    if magenta_on_screen(display, root):
        seen = time.monotonic()
        break
    time.sleep(0.004)
if every:
    count, path = every
    width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
    all_seen = None
    while seen and time.monotonic() - start < timeout:
        if prompts_on_screen(display, root, width, height) >= count:
            all_seen = time.monotonic()
            break
        time.sleep(0.03)
    with open(path, "w") as out:
        out.write(f"{int((all_seen - start) * 1000)}\n" if all_seen else "nan\n")
if cpu:
    with open(cpu, "w") as out:
        out.write(f"{tree_cpu_ms(proc.pid):.0f}\n" if seen else "nan\n")
if idle:
    with open(idle, "w") as out:
        for window, begin, end in (("blinking", 1, 9), ("after_timeout", 16, 26)):
            if not seen:
                out.write(f"{window} nan\n")
                continue
            time.sleep(max(0.0, seen + begin - time.monotonic()))
            cpu0, t0 = tree_cpu_ms(proc.pid), time.monotonic()
            time.sleep(max(0.0, seen + end - time.monotonic()))
            used = tree_cpu_ms(proc.pid) - cpu0
            out.write(f"{window} {100 * used / ((time.monotonic() - t0) * 1000):.2f}\n")
print(int((seen - start) * 1000) if seen else "nan")
if trace:
    # Milestones are steady-clock milliseconds, the clock of time.monotonic().
    marks = []
    for line in open(trace + ".raw", errors="replace"):
        parts = line.split()
        if len(parts) == 3 and parts[0] == "kavro-startup":
            marks.append((parts[2], int(float(parts[1]) - start * 1000)))
    marks.append(("visible-prompt", int((seen - start) * 1000) if seen else -1))
    with open(trace, "w") as out:
        out.writelines(f"{name} {ms}\n" for name, ms in marks)
proc.terminate()
try:
    proc.wait(5)
except subprocess.TimeoutExpired:
    proc.kill()
