#!/usr/bin/env python3
"""Writes the throughput benchmarks' workload: 20 MB of text with SGR colours (truecolor too), UTF-8 and
wide characters. Usage: mixed-text.py <file>"""
import sys

parts = []
line = 0
size = 0
while size < 20 * 1024 * 1024:
    c = 31 + line % 7
    s = f"\x1b[{c}m{line:08d}\x1b[0m plain ascii text, \x1b[1mbold\x1b[0m, é è ü ß, 漢字テスト 中文, 🙂🚀, \x1b[38;2;{line%256};120;200mtruecolor\x1b[0m\n"
    parts.append(s)
    size += len(s.encode())
    line += 1
open(sys.argv[1], "w").write("".join(parts))
