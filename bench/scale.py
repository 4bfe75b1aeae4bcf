#!/usr/bin/python3
"""The scale table: reads the logs of `SCALE=1 scripts/bench.sh` (one per
size) and prints, per path, the figure at each size, the cost per line and
how the largest size's cost per line compares with the 1,000,000-line run's.

    scale.py build-bench/scale/scale-*.log
"""
import re
import sys


def number(text):
    m = re.search(r"(-?[\d.]+)\s*(ms|MB)", text)
    return float(m.group(1)) if m else None


def read(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    size = int(re.search(r"scale-(\d+)\.log", path).group(1))
    rows = {}
    for line in text.splitlines():
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) >= 6 and cells[1] and cells[1] != "ours" and not cells[1].startswith("-"):
                rows[re.sub(r"[\d,]+ rows|[\d,]+ x 20|[\d,]+ vs [\d,]+", "N", cells[0]).strip()] = cells
        m = re.match(r"(\S.*?)\s{2,}(-?[\d.]+) ms\s+view\s+(\S+)\s+\S+ rows/s\s+target\s+(.*)$", line)
        if m:
            target = m.group(4).strip()
            verdict = target.split()[-1] if target.split() and target.split()[-1] in ("PASS", "SHORT") else ""
            ratio = re.match(r"([\d.]+) x engine", target)
            rows["grid: " + m.group(1)] = [m.group(1), m.group(2) + " ms", "view " + m.group(3),
                                           ratio.group(1) if ratio else "", target, verdict]
    shown = re.search(r"open report ([\d,]+) rows", text)
    lines = int(shown.group(1).replace(",", "")) if shown else size
    return size, lines, rows


runs = sorted(read(p) for p in sys.argv[1:])
if not runs:
    sys.exit("no logs")
paths = []
for _, _, rows in runs:
    for k in rows:
        if k not in paths:
            paths.append(k)
sizes = [s for s, _, _ in runs]
print("| path | " + " | ".join(f"{s:,} lines" for s in sizes) + " | per line at the largest / at 1,000,000 |")
print("|---|" + "---|" * len(sizes) + "---|")
by = {s: (lines, rows) for s, lines, rows in runs}
for k in paths:
    cells, per = [], {}
    for s in sizes:
        lines, rows = by[s]
        r = rows.get(k)
        if not r:
            cells.append("-")
            continue
        ours = r[1]
        extra = f" ({r[3]} x)" if r[3] and re.match(r"^[\d.]+$", r[3]) else ""
        verdict = f" {r[5]}" if r[5] in ("PASS", "SHORT") else ""
        v = number(ours)
        if v is not None:
            per[s] = v / lines
        cells.append(f"{ours}{extra}{verdict}")
    big = sizes[-1]
    growth = f"{per[big] / per[1000000]:.2f}" if big in per and 1000000 in per and per[1000000] else "-"
    print(f"| {k} | " + " | ".join(cells) + f" | {growth} |")
