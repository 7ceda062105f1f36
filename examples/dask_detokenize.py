#!/usr/bin/env python3
"""Detokenize text files across a Dask cluster, one output file per partition.

    dask_detokenize.py IN_GLOB OUT_DIR [--lang LANG] [--style STYLE]
                       [--subword FORM] [--dictionary DICT] [--verbose]
                       [--blocksize 64MB] [--overwrite]
                       [--scheduler tcp://HOST:8786 | --workers N]

Reads IN_GLOB as a dask.bag of lines, cut into partitions of about
--blocksize bytes (so one large file becomes many), detokenizes each
partition with the detoken package and writes OUT_DIR/00000.txt,
00001.txt, ... in input order: concatenated, they are what the detoken
command writes for the concatenated input, line for line. The part files
follow the partitions, not the inputs: each holds a piece of one input
(an input of more than --blocksize bytes gives several, a small one one),
and none is named after its input; for an output of its own for each
input, run the example once for each, into its own OUT_DIR.

--lang, --style, --subword, --dictionary and --verbose go to
detoken.Detokenizer as they are; one not given is left to its default
there (the language's default style, no subword form, the shipped
dictionary). The languages, styles and subword forms (the units of a
neural model's output, undone first) are the package's:
help(detoken.Detokenizer) lists them, and one it refuses is an argument
error with its message.

An IN_GLOB that names no file, or a local input that is not there or is
not a file, is refused. An OUT_DIR that already holds such part files is
refused, since files left from a longer earlier run would join the output;
--overwrite removes them (and only them) first. An input in OUT_DIR, or
the same file as one there, is refused. These refusals, like any argument
error, exit with status 2 before a cluster starts or anything is written.

When standard error is a terminal, Dask's progress bar is drawn there and
a last line counts the part files; otherwise standard error holds errors
only.

Without --scheduler it starts a local cluster of --workers worker processes
on this machine; every server in it (scheduler, workers and their HTTP
servers) listens on 127.0.0.1 only, and none serves a dashboard. With
--scheduler it uses a running cluster: `dask scheduler` on one
machine, `dask worker tcp://HOST:8786` on each, every worker with the
detoken package installed. The Detokenizer is made once here and travels to
the workers by value (pickled with its dictionary's contents), so the
workers need no dictionary file. Input must be UTF-8.

It needs the detoken package (pip install ./python, or PYTHONPATH set to a
build's python directory) and Debian's python3-dask and python3-distributed;
--help works without them.
"""
import argparse
import asyncio
import contextlib
import errno
import inspect
import logging
import os
import re
import sys

try:
    import dask.bag
    import detoken
    from distributed import Client, Nanny, Scheduler, SpecCluster, progress
    from fsspec.core import get_fs_token_paths
    from fsspec.implementations.local import LocalFileSystem
except ImportError as error:
    # Reported by main(), after --help.
    MISSING = error
else:
    MISSING = None

# The names to_textfiles gives the partitions below (five digits, more past 99999).
PART_FILE = re.compile(r"[0-9]{5,}\.txt")


def detokenize_partition(lines, detokenizer):
    """The partition's running text as one string, every line ending in a line feed.

    One element per partition, so that to_textfiles writes it as it is: a
    partition with no lines gives an empty file, and the files concatenate
    to the whole text without a line feed lost or added.
    """
    return ["".join(line + "\n" for line in detokenizer.detokenize_lines(lines))]


def start_local_cluster(workers):
    """A cluster of `workers` single-threaded worker processes, every server on 127.0.0.1.

    The scheduler and each worker start an HTTP server (logs, call stacks,
    metrics) whatever their dashboard setting, on every interface unless
    given an address. LocalCluster gives the workers one only by turning
    their dashboards on, so the cluster is spelled out here.
    """
    scheduler = {"cls": Scheduler,
                 "options": {"host": "127.0.0.1", "dashboard": False, "dashboard_address": "127.0.0.1:0"}}
    # memory_limit: the machine's memory shared among the workers.
    worker = {"cls": Nanny,
              "options": {"host": "127.0.0.1", "nthreads": 1, "memory_limit": 1 / workers,
                          "silence_logs": logging.WARN,
                          "dashboard": False, "dashboard_address": "127.0.0.1:0"}}
    return SpecCluster(scheduler=scheduler, workers={i: worker for i in range(workers)},
                       worker=worker, silence_logs=logging.WARN)


def keep_log_record(record):
    """False for the one asyncio record that a run which went well can leave.

    distributed's client may stop its event loop while a timed wait in its
    batched sender is expiring; asyncio then reports that TimeoutError as
    never retrieved, on standard error, after every part file was written.
    """
    error = record.exc_info[1] if record.exc_info else None
    return not (isinstance(error, TimeoutError)
                and record.getMessage().startswith("Future exception was never retrieved"))


def keep_closing_record(record):
    """False for the error that closing a cluster which served a progress bar can log.

    The scheduler feeds the bar from a task that sleeps between updates;
    closing the cluster after the bar's last update cancels that task, and
    distributed logs the cancellation, traceback and all, as an error.
    Installed only once every part file is written.
    """
    return not (record.exc_info and isinstance(record.exc_info[1], asyncio.CancelledError))


def worker_count(text):
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if count < 1:
        # Zero workers would leave the job waiting for ever.
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {count}")
    return count


def input_paths(in_glob):
    """The local files IN_GLOB names, as read_text expands it; none for other file systems."""
    fs, _, paths = get_fs_token_paths(in_glob, mode="rb")
    return paths if isinstance(fs, LocalFileSystem) else []


def input_refusal(in_glob):
    """Why IN_GLOB gives the job nothing to read, or None."""
    try:
        fs, _, paths = get_fs_token_paths(in_glob, mode="rb")
    except (ValueError, ImportError, OSError) as error:
        return f"IN_GLOB {in_glob}: {error}"
    if not paths:
        return f"IN_GLOB {in_glob} names no file"
    if isinstance(fs, LocalFileSystem):
        for path in paths:
            if not os.path.exists(path):
                return f"input {path}: {os.strerror(errno.ENOENT)}"
            if not os.path.isfile(path):
                return f"input {path} is not a file"
    return None


def refusal(in_glob, out_dir, overwrite):
    """Why the job must not run with these paths, or None; it writes nothing."""
    reason = input_refusal(in_glob)
    if reason is not None or not os.path.exists(out_dir):
        return reason
    if not os.path.isdir(out_dir):
        return f"OUT_DIR {out_dir} is not a directory"
    # By device and inode, so that another spelling, a symbolic or a hard
    # link of OUT_DIR or of a file in it is caught as well.
    out_dir_stat = os.stat(out_dir)
    entries = sorted(os.listdir(out_dir))
    entry_stats = {}
    for name in entries:
        try:
            entry_stats[name] = os.stat(os.path.join(out_dir, name))
        except OSError:
            pass  # a dangling link: it is no file an input can be
    for path in input_paths(in_glob):
        try:
            stat = os.stat(path)
            directory_stat = os.stat(os.path.dirname(os.path.realpath(path)))
        except OSError:
            continue  # read_text reports it
        if os.path.samestat(directory_stat, out_dir_stat):
            return f"input {path} is in OUT_DIR {out_dir}; write the part files elsewhere"
        for name, entry_stat in entry_stats.items():
            if os.path.samestat(stat, entry_stat):
                return (f"input {path} is the same file as {os.path.join(out_dir, name)}, "
                        "in OUT_DIR; write the part files elsewhere")
    parts = [name for name in entries if PART_FILE.fullmatch(name)]
    if parts and not overwrite:
        shown = ", ".join(parts[:2]) + (", ..." if len(parts) > 2 else "")
        return (f"OUT_DIR {out_dir} holds {len(parts)} part files of an earlier run ({shown}); "
                "give --overwrite to remove them first")
    return None


def lang_help():
    """--lang's help: the languages the package has rules for, and its default."""
    if MISSING is not None:
        return "language code, as detoken.Detokenizer takes it (default: the package's)"
    codes = ", ".join(language.code for language in detoken.languages())
    default = inspect.signature(detoken.Detokenizer).parameters["lang"].default
    return (f"language code, as detoken.Detokenizer takes it: {codes} have rules of their own, any other "
            f"the rules most languages share (default: {default})")


def subword_help():
    """--subword's help: the package's forms, and which run the language's rules after."""
    if MISSING is not None:
        return "subword form of the input, as detoken.Detokenizer takes it (default: none)"
    forms = detoken._detoken.subword_forms()
    names = [name for name, _, _ in forms]
    with_rules = [name for name, _, runs_pass in forms if runs_pass]
    return (f"subword units of a neural model's output, undone first: {', '.join(names[:-1])} or {names[-1]}; "
            f"{' and '.join(with_rules)} then get the language's rules (default: none)")


def missing_message(prog, error):
    """What to install for a module that cannot be imported."""
    if error.name == "detoken":
        how = "install the detoken package (pip install ./python) or set PYTHONPATH to a build's python directory"
    else:
        how = "install Debian's python3-dask and python3-distributed"
    return f"{prog}: {error}; {how}"


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="The part files follow the partitions, not the inputs: each is a piece of one input, in input "
               "order; concatenated, they are the output for the inputs in order.")
    parser.add_argument("in_glob", help="input files, a path or a glob")
    parser.add_argument("out_dir", help="directory for the part files 00000.txt, 00001.txt, ...")
    parser.add_argument("--lang", help=lang_help())
    parser.add_argument("--style", help="style of the language (default: the language's default)")
    parser.add_argument("--subword", metavar="FORM", help=subword_help())
    parser.add_argument("--dictionary", help="punctuation dictionary, for a language that reads one "
                        "(default: the shipped one)")
    parser.add_argument("--cjk-latin-space", action="store_true",
                        help="one space between a Han character and a Latin word or number "
                             "(a style that takes it: --lang zh --style mixed)")
    parser.add_argument("--verbose", action="store_true", help="report the dictionary load on standard error")
    parser.add_argument("--blocksize", default="64MB", help="bytes per partition (default 64MB)")
    parser.add_argument("--overwrite", action="store_true",
                        help="remove the part files of an earlier run from OUT_DIR first")
    parser.add_argument("--scheduler", help="address of a running scheduler, as tcp://HOST:8786")
    parser.add_argument("--workers", type=worker_count, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (without --scheduler)")
    args = parser.parse_args(argv)
    if MISSING is not None:
        sys.exit(missing_message(parser.prog, MISSING))

    # Only the options given, so that the package's defaults hold for the others.
    given = {name: value for name, value in
             [("lang", args.lang), ("style", args.style), ("subword", args.subword), ("dictionary", args.dictionary),
              ("cjk_latin_space", args.cjk_latin_space or None)] if value is not None}
    try:
        detokenizer = detoken.Detokenizer(verbose=args.verbose, **given)
    except (ValueError, OSError) as error:
        parser.error(str(error))
    reason = refusal(args.in_glob, args.out_dir, args.overwrite)
    if reason is not None:
        parser.error(reason)

    logging.getLogger("asyncio").addFilter(keep_log_record)
    cluster = None
    if args.scheduler is None:
        cluster = start_local_cluster(args.workers)
    client = Client(args.scheduler or cluster)
    try:
        # linedelimiter="\n": a line ends at a line feed only, as for the command.
        lines = dask.bag.read_text(args.in_glob, blocksize=args.blocksize, linedelimiter="\n")
        text = lines.map_partitions(detokenize_partition, detokenizer)
        os.makedirs(args.out_dir, exist_ok=True)
        if args.overwrite:
            for name in os.listdir(args.out_dir):
                if PART_FILE.fullmatch(name):
                    os.remove(os.path.join(args.out_dir, name))
        parts = client.compute(text.to_textfiles(os.path.join(args.out_dir, "*.txt"),
                                                 name_function=lambda i: f"{i:05d}", compute=False))
        # The bar and the count are for a person watching; a pipe or a log gets errors only.
        watched = sys.stderr.isatty()
        if watched:
            # distributed draws its bar on standard output.
            with contextlib.redirect_stdout(sys.stderr):
                progress(parts)
        client.gather(parts)
        if watched:
            print(f"{len(parts)} partitions written to {args.out_dir}", file=sys.stderr)
        logging.getLogger("distributed.core").addFilter(keep_closing_record)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
