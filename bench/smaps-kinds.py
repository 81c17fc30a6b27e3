#!/usr/bin/env python3
"""Memory of a group of processes by kind of mapping, from /proc/<pid>/smaps.

For each kind: PSS (each shared page split among its users: what the machine pays), private memory (what
ending the processes would give back; what a desktop system monitor's "Memory" column shows) and shared
(resident pages others map too: libraries and fonts the desktop has loaded anyway, not counted there).
Usage: smaps-kinds.py <label> <pid>...   prints memory.<label>.<kind>: lines, then the totals.
"""
import re
import sys

KINDS = [
    ("gl_mesa", re.compile(r"/dri/|libgallium|libLLVM|libGL|libEGL|libgbm|libglapi|mesa|libvulkan|/dev/dri|libepoxy")),
    ("webkit_libraries", re.compile(r"libwebkit|libjavascriptcore|WebKit")),
    ("fonts", re.compile(r"\.(ttf|otf|ttc|pcf|pfb)(\.gz)?$|fontconfig|/fonts/")),
    ("shared_memory", re.compile(r"^/dev/shm|^/memfd:|^/SYSV|\(deleted\)$")),
    ("libraries", re.compile(r"\.so(\.[0-9.]+)?$|\.so\.")),
    ("caches_and_data", re.compile(r"^/")),
    ("heap", re.compile(r"^\[heap\]$")),
    ("stacks_and_kernel", re.compile(r"^\[")),
]


def kind_of(path):
    if path == "":
        return "anonymous"  # the JavaScript heap, malloc arenas, software GL's buffers
    for kind, pattern in KINDS:
        if pattern.search(path):
            return kind
    return "other"


def read(pid, totals):
    path = ""
    header = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                m = header.match(line)
                if m:
                    path = m.group(1).strip()
                    continue
                name, _, rest = line.partition(":")
                if name not in ("Pss", "Private_Clean", "Private_Dirty", "Rss"):
                    continue
                kb = int(rest.split()[0])
                entry = totals.setdefault(kind_of(path), {"pss": 0, "private": 0, "rss": 0})
                if name == "Pss":
                    entry["pss"] += kb
                elif name == "Rss":
                    entry["rss"] += kb
                else:
                    entry["private"] += kb
    except OSError:
        pass  # ended meanwhile: counts as nothing


def main():
    label, pids = sys.argv[1], sys.argv[2:]
    totals = {}
    for pid in pids:
        read(pid, totals)
    mb = lambda kb: kb / 1024
    for kind, e in sorted(totals.items(), key=lambda item: -item[1]["pss"]):
        print(f"memory.{label}.{kind}: PSS {mb(e['pss']):.1f} MB, private {mb(e['private']):.1f} MB, "
              f"shared {mb(e['rss'] - e['private']):.1f} MB")
    pss = sum(e["pss"] for e in totals.values())
    private = sum(e["private"] for e in totals.values())
    print(f"memory.{label}.total: PSS {mb(pss):.1f} MB, private {mb(private):.1f} MB")


if __name__ == "__main__":
    main()
