#!/usr/bin/env python3
"""Detokenize text files across a Dask cluster, one output file per partition.

    dask_detokenize.py IN_GLOB OUT_DIR [--lang zh|en] [--dictionary DICT]
                       [--blocksize 64MB] [--scheduler tcp://HOST:8786]
                       [--workers N]

Reads IN_GLOB as a dask.bag of lines, cut into partitions of about
--blocksize bytes (so one large file becomes many), detokenizes each
partition with the detoken package and writes OUT_DIR/00000.txt,
00001.txt, ... in input order: concatenated, they are what the detoken
command writes for the concatenated input, line for line.

Without --scheduler it starts a LocalCluster of --workers worker processes
on this machine, listening on the loopback address only. With --scheduler
it uses a running cluster: `dask scheduler` on one machine, `dask worker
tcp://HOST:8786` on each, every worker with the detoken package installed.
The Detokenizer is made once here and travels to the workers by value
(pickled with its dictionary's contents), so the workers need no dictionary
file. Input must be UTF-8.
"""
import argparse
import os
import sys

import dask.bag
import detoken
from distributed import Client, LocalCluster


def detokenize_partition(lines, detokenizer):
    """The partition's running text as one string, every line ending in a line feed.

    One element per partition, so that to_textfiles writes it as it is: a
    partition with no lines gives an empty file, and the files concatenate
    to the whole text without a line feed lost or added.
    """
    return ["".join(line + "\n" for line in detokenizer.detokenize_lines(lines))]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("in_glob", help="input files, a path or a glob")
    parser.add_argument("out_dir", help="directory for the output files")
    parser.add_argument("--lang", choices=["zh", "en"], default="zh")
    parser.add_argument("--dictionary", help="punctuation dictionary for zh (default: the shipped one)")
    parser.add_argument("--blocksize", default="64MB", help="bytes per partition (default 64MB)")
    parser.add_argument("--scheduler", help="address of a running scheduler, as tcp://HOST:8786")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (without --scheduler)")
    args = parser.parse_args(argv)

    detokenizer = detoken.Detokenizer(args.lang, args.dictionary)
    cluster = None
    if args.scheduler is None:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
    client = Client(args.scheduler or cluster)
    try:
        # linedelimiter="\n": a line ends at a line feed only, as for the command.
        lines = dask.bag.read_text(args.in_glob, blocksize=args.blocksize, linedelimiter="\n")
        text = lines.map_partitions(detokenize_partition, detokenizer)
        os.makedirs(args.out_dir, exist_ok=True)
        paths = text.to_textfiles(os.path.join(args.out_dir, "*.txt"),
                                  name_function=lambda i: f"{i:05d}")
        print(f"{len(paths)} partitions written to {args.out_dir}", file=sys.stderr)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
