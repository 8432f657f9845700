#!/usr/bin/env python3
"""Times the Wine load and the hive walk of two builds, interleaved, and prints paired medians.

    bench/builds_side_by_side.py OLD_BUILD NEW_BUILD [WINE_PREFIX] [--pairs N]

Each build folder is a configured build tree with QUERNIX_BENCHMARKS=ON. A pair runs both builds
once, the first of the pair alternating, so that a machine whose load drifts weighs on both alike:
- the Wine load: bench/wine/wine_bench's median load of the 117 MB prefix (stopped once it has
  printed its full walk, which is also taken);
- the hive walk: bench/hive/hive_bench --measure of ten copies of the prefix's Software tree
  (written once by NEW_BUILD's hive_bench --build), through the Key interface and the control.
Prints each figure's medians and the median of the pairs' ratios (new / old) with their range.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

FIGURES = {
    "wine load (ms)": ("wine", re.compile(r"^load: .*median ([0-9.]+) ms")),
    "wine full walk (ms)": ("wine", re.compile(r"^full walk of all 7 roots: ([0-9.]+) ms")),
    "hive walk, Key interface (ms)": ("hive", re.compile(r"Key interface: full walk ([0-9.]+) ms")),
    "hive walk, control (ms)": ("hive", re.compile(r"through the control: .*full walk ([0-9.]+) ms")),
}


def wine_figures(build, prefix):
    """Runs wine_bench until it has printed its full walk; the rest it measures is not needed.

    Killed, it cannot remove the large prefix it writes, so it writes it in a folder of ours."""
    with tempfile.TemporaryDirectory() as scratch:
        bench = subprocess.Popen([os.path.join(build, "bench/wine/wine_bench"), prefix],
                                 stdout=subprocess.PIPE, text=True,
                                 env=dict(os.environ, TMPDIR=scratch))
        lines = []
        for line in bench.stdout:
            lines.append(line)
            if line.startswith("full walk"):
                break
        bench.kill()
        bench.wait()
    return lines


def hive_figures(build, hive):
    run = subprocess.run([os.path.join(build, "bench/hive/hive_bench"), "--measure", hive],
                         stdout=subprocess.PIPE, text=True, check=True)
    return run.stdout.splitlines()


def parse(lines, kind):
    found = {}
    for name, (source, pattern) in FIGURES.items():
        if source != kind:
            continue
        for line in lines:
            match = pattern.search(line)
            if match:
                found[name] = float(match.group(1))
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("prefix", nargs="?",
                        default=os.path.join(here, "..", "..", "shared", "fixtures", "wine-prefix"))
    parser.add_argument("--pairs", type=int, default=5)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.prefix, "system.reg")):
        print(f"no Wine prefix at {args.prefix}; nothing measured")
        return 0
    builds = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    figures = {side: {name: [] for name in FIGURES} for side in builds}
    with tempfile.TemporaryDirectory(prefix="quernix-builds-") as scratch:
        subprocess.run([os.path.join(builds["new"], "bench/hive/hive_bench"), "--build",
                        args.prefix, scratch], check=True)
        hive = os.path.join(scratch, "software-x10.hive")
        for pair in range(args.pairs):
            order = ["old", "new"] if pair % 2 == 0 else ["new", "old"]
            for side in order:
                found = parse(wine_figures(builds[side], args.prefix), "wine")
                found.update(parse(hive_figures(builds[side], hive), "hive"))
                for name, value in found.items():
                    figures[side][name].append(value)
            print(f"pair {pair + 1} of {args.pairs} done", file=sys.stderr)
    print(f"old: {builds['old']}\nnew: {builds['new']}\n{args.pairs} pairs, interleaved")
    print(f"{'figure':32} {'old median':>11} {'new median':>11} {'new/old':>8}  pairs' ratios")
    for name in FIGURES:
        old, new = figures["old"][name], figures["new"][name]
        if not old or len(old) != len(new):
            print(f"{name:32} not measured by both builds")
            continue
        ratios = [n / o for o, n in zip(old, new)]
        print(f"{name:32} {statistics.median(old):11.1f} {statistics.median(new):11.1f} "
              f"{statistics.median(ratios):8.3f}  {min(ratios):.3f} .. {max(ratios):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
