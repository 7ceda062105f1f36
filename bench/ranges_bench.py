#!/usr/bin/env python3
"""detokenize_lines_with_ranges against detokenize_lines on the same lines:
each pass that gives ranges on a set of the corpora scaled to about 20 MB,
at 1 and 8 threads; and each call followed by a full collection of Python's
cyclic collector (gc.collect()), which the results' lists of ranges, being
containers, cost (the run keeps them from the collector while it makes
them, so a later collection looks at them once).

    PYTHONPATH=BUILD/python python3 bench/ranges_bench.py [RUNS]

Each figure is the median of RUNS runs (default 7), the two calls run
alternately; results are freed after the clock stops. The lines are read
into a list before.
"""
import gc
import statistics
import sys

import detoken

from python_bench import CORPORA, timed

CASES = [  # (name, lang, style, subword, set)
    ("en classic", "en", "classic", None, "en.tok"),
    ("en classic, bpe", "en", "classic", "bpe", "subword/en-fortunes.bpe"),
    ("en original", "en", "original", None, "en.tok"),
    ("en original", "en", "original", None, "lang/en-fortunes.tok"),
    ("zh classic", "zh", "classic", None, "zh.tok"),
    ("zh mixed", "zh", "mixed", None, "lang/zh-fortunes.tok"),
    ("fr", "fr", None, None, "lang/fr.tok"),
    ("de, bpe", "de", None, "bpe", "subword/de.bpe"),
    ("ja", "ja", None, None, "lang/ja.tok"),
    ("spm", "de", None, "spm", "subword/de.spm"),
    ("joiner", "fr", None, "joiner", "subword/fr.joiner"),
]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    print("| lines | threads | detokenize_lines | with ranges | ratio | ratio, each then gc.collect() |")
    print("|---|---|---|---|---|---|")
    for name, lang, style, subword, corpus in CASES:
        data = (CORPORA / corpus).read_bytes()
        copies = max(1, 20_000_000 // len(data))
        lines = (data * copies).decode("utf-8").split("\n")[:-1]
        d = detoken.Detokenizer(lang, style=style, subword=subword)
        for threads in (1, 8):
            figures = {}
            for collect in (False, True):
                plain, ranged = [], []
                for _ in range(runs):
                    plain.append(timed(lambda: (d.detokenize_lines(lines, threads=threads),
                                                collect and gc.collect())))
                    ranged.append(timed(lambda: (d.detokenize_lines_with_ranges(lines, threads=threads),
                                                 collect and gc.collect())))
                figures[collect] = statistics.median(plain), statistics.median(ranged)
            (p, r), (p_collect, r_collect) = figures[False], figures[True]
            mb = len(data) * copies / 1e6
            print(f"| {name}: {corpus} x{copies}, {mb:.0f} MB, {len(lines)} lines | {threads} | {p * 1000:.0f} ms | "
                  f"{r * 1000:.0f} ms | {r / p:.2f} | {r_collect / p_collect:.2f} |")


if __name__ == "__main__":
    main()
