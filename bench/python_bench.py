#!/usr/bin/env python3
"""The Python package against the detoken command, on about 100 MB of each
language made from the shipped corpora: detokenize_lines at 1 and 8 threads,
detokenize_iter at 8 threads with each result taken in a loop, the command
at -j 1 on the same text, detokenize() once per line, and the floor the
interpreter sets: making the same results' str objects from UTF-8.

    PYTHONPATH=BUILD/python python3 bench/python_bench.py BUILD [RUNS]

Each figure is the median of RUNS runs (default 5), the contenders run
alternately. The lines are read into a list before the clock starts.
"""
import collections
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import detoken

ROOT = Path(__file__).resolve().parent.parent
CORPORA = Path(os.environ.get("DETOKEN_CORPORA", ROOT.parent / "shared" / "corpora"))


def timed(function):
    """Seconds that function takes; what it returns is freed after the clock stops."""
    start = time.perf_counter()
    result = function()
    elapsed = time.perf_counter() - start
    del result
    return elapsed


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    command = build / "detoken"
    print("| figure | zh | en |")
    print("|---|---|---|")
    figures = {}
    with tempfile.TemporaryDirectory() as work:
        for lang, copies in [("zh", 85), ("en", 150)]:
            path = Path(work) / f"{lang}.tok"
            path.write_bytes((CORPORA / f"{lang}.tok").read_bytes() * copies)
            lines = path.read_text(encoding="utf-8").split("\n")[:-1]
            d = detoken.Detokenizer(lang)
            out = Path(work) / "out.txt"
            # The floor CPython sets: making the same results' str objects
            # from UTF-8, one after another, with the lock held.
            encoded = [result.encode("utf-8") for result in d.detokenize_lines(lines, threads=8)]
            one, eight, stream, cli, floor = [], [], [], [], []
            for _ in range(runs):
                floor.append(timed(lambda: list(map(bytes.decode, encoded))))
                one.append(timed(lambda: d.detokenize_lines(lines, threads=1)))
                eight.append(timed(lambda: d.detokenize_lines(lines, threads=8)))
                stream.append(timed(lambda: collections.deque(d.detokenize_iter(lines, threads=8), maxlen=0)))
                cli.append(timed(lambda: subprocess.run([command, "-l", lang, "-j", "1", path, "-o", out],
                                                        check=True)))
            short = lines[:200000]
            calls = statistics.median(timed(lambda: [d(line) for line in short]) for _ in range(runs))
            m1, m8, mi, mc, mf = (statistics.median(x) for x in (one, eight, stream, cli, floor))
            del encoded
            mb = path.stat().st_size / 1e6
            figures[lang] = [
                f"{mb:.0f} MB, {len(lines)} lines",
                f"{m1 * 1000:.0f} ms ({mb / m1:.0f} MB/s)",
                f"{m8 * 1000:.0f} ms ({mb / m8:.0f} MB/s)",
                f"{mi * 1000:.0f} ms ({mb / mi:.0f} MB/s)",
                f"{mc * 1000:.0f} ms",
                f"{m1 / mc:.2f}",
                f"{m1 / m8:.2f}",
                f"{len(short) / calls:,.0f}",
                f"{mf * 1000:.0f} ms",
                f"{m1 / mf:.2f}",
                f"{m8 / mf:.2f}",
            ]
    names = ["input", "detokenize_lines, threads=1", "detokenize_lines, threads=8",
             "detokenize_iter, threads=8, each result taken", "detoken -j 1 FILE -o OUT",
             "threads=1 / command (target ≤ 1.5)", "threads=1 / threads=8 (target ≥ 2.5)",
             "detokenize() calls per second, corpus lines",
             "floor: the results made from UTF-8, list(map(bytes.decode, ...))",
             "threads=1 / floor (target ≤ 1.6)", "threads=8 / floor (target ≤ 1.0)"]
    for i, name in enumerate(names):
        print(f"| {name} | {figures['zh'][i]} | {figures['en'][i]} |")
    try:
        import sacremoses  # noqa: F401
        print("sacremoses is installed: compare by hand")
    except ImportError:
        print("sacremoses: not installed, and not among Debian's packages; no comparison")


if __name__ == "__main__":
    main()
