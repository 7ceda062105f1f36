"""examples/dask_detokenize.py: its output on local clusters of two worker processes, its progress bar, and its
refusals."""
import asyncio
import gc
import importlib.util
import logging
import os
import pty
import re
import select
import socket
import subprocess
import sys
import time
import tty
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")
detoken = pytest.importorskip("detoken")

PROG = "dask_detokenize.py"


@pytest.fixture(scope="module")
def example(source_dir):
    """The example as a module, for the function that builds its local cluster."""
    found = importlib.util.spec_from_file_location("dask_detokenize", source_dir / "examples" / PROG)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run_example(source_dir, *args, env=None, cwd=None):
    # The timeout turns a run that waits for ever into a failure.
    return subprocess.run([sys.executable, str(source_dir / "examples" / PROG), *map(str, args)],
                          capture_output=True, text=True, env=dict(os.environ) if env is None else env, cwd=cwd,
                          timeout=120)


def run_example_on_a_terminal(source_dir, *args):
    """(status, standard output, standard error) of the example run with its standard error on a pseudo-terminal."""
    master, slave = pty.openpty()
    tty.setraw(slave)  # the bytes as written, without the terminal's line feed translation
    with subprocess.Popen([sys.executable, str(source_dir / "examples" / PROG), *map(str, args)],
                          stdout=subprocess.PIPE, stderr=slave, env=dict(os.environ)) as child:
        os.close(slave)
        terminal = b""
        deadline = time.monotonic() + 120
        # Read while it runs, so that a full terminal never blocks it; the read fails once
        # every holder of the terminal (the workers too) has gone.
        while select.select([master], [], [], max(0, deadline - time.monotonic()))[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            terminal += chunk
        os.close(master)
        if time.monotonic() >= deadline:
            child.kill()
        stdout = child.stdout.read()
    return child.wait(), stdout, terminal


def command_output(detoken_binary, corpus, options):
    """What the detoken command writes for corpus with the Detokenizer's options given as its own."""
    flags = {"lang": "-l", "style": "--style", "dictionary": "-d", "subword": "--subword"}
    command = [detoken_binary]
    for name, value in options.items():
        if name in flags:
            command += [flags[name], str(value)]
        elif name == "cjk_latin_space" and value:
            command.append("--cjk-latin-space")
    return subprocess.run([*command, str(corpus)], capture_output=True, check=True).stdout


def example_flags(options):
    """The example's command line for the Detokenizer's options."""
    flags = []
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        flags += [flag] if value is True else [flag, str(value)]
    return flags


def contents(directory):
    return {path.name: path.read_bytes() for path in directory.iterdir()}


def process_tree(root):
    """root and every process descended from it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            # The name, in parentheses, may hold spaces; the parent's pid is the second field after it.
            parent = int(stat.rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def listening_sockets(pids):
    """(address, port) of every TCP socket on which one of pids listens, read from /proc."""
    inodes = set()
    for pid in pids:
        try:
            descriptors = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for descriptor in descriptors:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
    found = set()
    for table, family in [("/proc/net/tcp", socket.AF_INET), ("/proc/net/tcp6", socket.AF_INET6)]:
        with open(table) as rows:
            next(rows)
            for row in rows:
                fields = row.split()
                local, state, inode = fields[1], fields[3], fields[9]
                if state == "0A" and inode in inodes:  # 0A: LISTEN
                    address, port = local.split(":")
                    # The address is printed as 32-bit words, each in host byte order.
                    packed = b"".join(int(address[i:i + 8], 16).to_bytes(4, sys.byteorder)
                                      for i in range(0, len(address), 8))
                    found.add((socket.inet_ntop(family, packed), int(port, 16)))
    return found


def port_of(address):
    return int(address.rsplit(":", 1)[1].split("/")[0])


def test_the_local_cluster_listens_on_loopback_only(example):
    with example.start_local_cluster(2) as cluster, distributed.Client(cluster) as client:
        workers = client.scheduler_info()["workers"]
        listening = listening_sockets(process_tree(os.getpid()))
        # Each server is among the sockets read, so that a reading that missed them cannot pass.
        servers = {port_of(cluster.scheduler_address), port_of(cluster.dashboard_link)}
        servers |= {port_of(nanny.address) for nanny in cluster.workers.values()}
        for address, worker in workers.items():
            servers |= {port_of(address), worker["services"]["dashboard"]}
        assert len(workers) == 2 and len(servers) == 8
        assert servers <= {port for _, port in listening}, (servers, listening)
        assert {address for address, _ in listening} <= {"127.0.0.1", "::1"}, sorted(listening)


def unretrieved_future_exception(error):
    """Lets asyncio report `error` as the exception of a future that nobody retrieved."""
    loop = asyncio.new_event_loop()
    future = loop.create_future()
    future.set_exception(error)
    del future
    gc.collect()
    loop.close()


@pytest.mark.parametrize("error, dropped", [
    (TimeoutError("Timeout"), True),
    (ValueError("Timeout"), False),
    (OSError("the disk is full"), False),
])
def test_only_the_unretrieved_timeout_of_distributeds_client_is_kept_off_standard_error(error, dropped, example,
                                                                                        caplog):
    logger = logging.getLogger("asyncio")
    logger.addFilter(example.keep_log_record)
    try:
        unretrieved_future_exception(error)
    finally:
        logger.removeFilter(example.keep_log_record)
    reported = [record.exc_info[1] for record in caplog.records
                if record.getMessage().startswith("Future exception was never retrieved")]
    assert reported == ([] if dropped else [error])
    # Without the filter asyncio does report it: the case is real.
    caplog.clear()
    unretrieved_future_exception(error)
    assert [record.exc_info[1] for record in caplog.records] == [error]


@pytest.mark.parametrize("error, dropped", [
    (asyncio.CancelledError(), True),
    (OSError("the disk is full"), False),
    (ValueError("a worker failed"), False),
])
def test_only_the_cancelled_progress_feed_is_kept_off_standard_error_at_the_close(error, dropped, example,
                                                                                   caplog):
    # What distributed logs when closing the cluster cancels the task that
    # fed the progress bar; it reached the terminal after a run that went
    # well, about one run in six.
    def log_error(logger):
        try:
            raise error
        except BaseException:
            logger.exception("")
    logger = logging.getLogger("distributed.core")
    logger.addFilter(example.keep_closing_record)
    try:
        log_error(logger)
    finally:
        logger.removeFilter(example.keep_closing_record)
    assert [record.exc_info[1] for record in caplog.records] == ([] if dropped else [error])


def test_help_needs_neither_the_package_nor_a_cluster(source_dir, tmp_path):
    # Without PYTHONPATH the package is not importable: the help is still
    # there, and a run says what is missing. Both were a traceback.
    env = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    run = run_example(source_dir, "--help", env=env, cwd=tmp_path)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout.startswith(f"usage: {PROG} ") and "--lang LANG" in run.stdout
    run = run_example(source_dir, "in.tok", tmp_path / "out", env=env, cwd=tmp_path)
    assert (run.returncode, run.stdout, run.stderr) == (1, "", (
        f"{PROG}: No module named 'detoken'; install the detoken package (pip install ./python) or set "
        "PYTHONPATH to a build's python directory\n"))
    assert not (tmp_path / "out").exists()


def test_help_names_the_languages_the_default_and_what_part_files_follow(source_dir):
    run = run_example(source_dir, "--help")
    assert run.returncode == 0, run.stderr
    text = " ".join(run.stdout.split())
    codes = ", ".join(language.code for language in detoken.languages())
    assert f"--lang LANG language code, as detoken.Detokenizer takes it: {codes} have rules of their own, " \
           "any other the rules most languages share (default: zh)" in text  # it said "(default: its default)"
    assert "--subword FORM subword units of a neural model's output, undone first: bpe, spm, spm-tok or " \
           "joiner; bpe and spm-tok then get the language's rules (default: none)" in text
    assert "The part files follow the partitions, not the inputs: each is a piece of one input" in text


@pytest.mark.parametrize("in_glob, reason", [
    ("{tmp}/nothing*.tok", "IN_GLOB {tmp}/nothing*.tok names no file"),
    ("{tmp}/missing.tok", "input {tmp}/missing.tok: No such file or directory"),
    ("{tmp}", "input {tmp} is not a file"),
    ("memory://nothing/*.tok", "IN_GLOB memory://nothing/*.tok names no file"),
    ("nosuchprotocol://x.tok", "IN_GLOB nosuchprotocol://x.tok: Protocol not known: nosuchprotocol"),
], ids=["glob", "missing file", "directory", "other file system", "unknown protocol"])
def test_an_input_that_names_nothing_to_read_is_an_argument_error(in_glob, reason, source_dir, tmp_path):
    # It was Dask's OSError or FileNotFoundError, a traceback with status 1.
    run = run_example(source_dir, in_glob.format(tmp=tmp_path), tmp_path / "out", "--scheduler", "tcp://127.0.0.1:1")
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr.splitlines()[-1] == f"{PROG}: error: {reason.format(tmp=tmp_path)}"
    assert not (tmp_path / "out").exists()


@pytest.fixture(scope="module")
def loopback_cluster(example):
    """One local cluster of two worker processes for the runs that name a scheduler."""
    with example.start_local_cluster(2) as cluster:
        assert all(address.startswith("tcp://127.0.0.1:") for address in
                   [cluster.scheduler_address, *(w.address for w in cluster.workers.values())])
        yield cluster


@pytest.mark.parametrize("options", [
    {"lang": "zh"},
    {"lang": "en"},
    {"lang": "en", "style": "original"},
    {"lang": "zh", "style": "mixed", "cjk_latin_space": True},
    {"dictionary": "{tmp}/own.dict", "verbose": True},
    {"lang": "de", "subword": "bpe"},
    {"subword": "spm"},
], ids=["zh", "en", "en original", "zh mixed, cjk latin space", "own dictionary, verbose", "de bpe", "spm"])
def test_the_dask_example_writes_what_the_command_writes(options, loopback_cluster, corpora, detoken_binary,
                                                         source_dir, tmp_path, capfd):
    (tmp_path / "own.dict").write_text(',\t<comma>\t<comma>\n"\t<<\t>>\n', encoding="utf-8")
    options = {name: value.format(tmp=tmp_path) if isinstance(value, str) else value
               for name, value in options.items()}
    lang = options.get("lang", "zh")
    corpus = tmp_path / f"corpus.{lang}.tok"
    # The mixed style is for technical Chinese, Latin words among the Han.
    source = corpora / ("lang/zh-fortunes.tok" if options.get("style") == "mixed" else f"{lang}.tok")
    if "subword" in options:
        source = corpora / "subword" / ("de.bpe" if options["subword"] == "bpe" else "ru.spm")
    text = source.read_bytes()
    corpus.write_bytes(text * max(2, (1 << 20) // len(text) + 1))  # four partitions at least
    # What the package itself reports while it makes this Detokenizer: nothing unless verbose.
    detoken.Detokenizer(**options)
    report = capfd.readouterr().err
    assert bool(report) == bool(options.get("verbose"))
    out_dir = tmp_path / "out"
    # The workers inherit PYTHONPATH and so import the same package.
    run = run_example(source_dir, corpus, out_dir, *example_flags(options), "--blocksize", "256KB",
                      "--scheduler", loopback_cluster.scheduler_address)
    assert run.returncode == 0, run.stderr
    # Through a pipe: no progress bar, no summary.
    assert (run.stdout, run.stderr) == ("", report)
    parts = sorted(out_dir.iterdir())
    assert len(parts) >= 4, parts
    assert b"".join(part.read_bytes() for part in parts) == command_output(detoken_binary, corpus, options)


@pytest.fixture
def small_corpus(source_dir, tmp_path):
    # The repository's sample, over a few 10 KB blocks: the runs that read
    # it need no corpora.
    corpus = tmp_path / "small.tok"
    corpus.write_bytes((source_dir / "examples" / "sample.zh.tok").read_bytes() * 135 + b"x , y")
    return corpus


def test_the_dask_example_starts_its_own_local_cluster(small_corpus, detoken_binary, source_dir, tmp_path):
    out_dir = tmp_path / "out"
    run = run_example(source_dir, small_corpus, out_dir, "--blocksize", "10KB", "--workers", "2")
    assert run.returncode == 0, run.stderr
    # Standard error is a pipe: it holds nothing but errors, and there are none.
    assert (run.stdout, run.stderr) == ("", "")
    expected = subprocess.run([detoken_binary, str(small_corpus)], capture_output=True, check=True).stdout
    assert b"".join(part.read_bytes() for part in sorted(out_dir.iterdir())) == expected


# Dask's bar: redrawn after a carriage return, last at 100%, then erased (ESC [2K); the elapsed time varies.
PROGRESS_BAR = rb"\r\[[# ]{40}\] \| +[0-9]+% Completed \| +[0-9.]+ ?[a-z]+"
FULL_BAR = rb"\r\[#{40}\] \| 100% Completed \| +[0-9.]+ ?[a-z]+"


def test_on_a_terminal_the_dask_example_draws_dasks_progress_bar(small_corpus, detoken_binary, source_dir,
                                                                 tmp_path):
    out_dir = tmp_path / "out"
    status, stdout, terminal = run_example_on_a_terminal(source_dir, small_corpus, out_dir, "--blocksize", "10KB",
                                                         "--workers", "2")
    assert (status, stdout) == (0, b""), terminal
    parts = sorted(out_dir.iterdir())
    assert len(parts) >= 3, parts
    pattern = (rb"(?:%s)*%s\x1b\[2K\r%d partitions written to %s\n"
               % (PROGRESS_BAR, FULL_BAR, len(parts), re.escape(os.fsencode(out_dir))))
    assert re.fullmatch(pattern, terminal), terminal
    expected = subprocess.run([detoken_binary, str(small_corpus)], capture_output=True, check=True).stdout
    assert b"".join(part.read_bytes() for part in parts) == expected


@pytest.fixture
def earlier_run(tmp_path):
    """An OUT_DIR holding the five part files of an earlier run, and a file of the user's."""
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    for i in range(5):
        (out_dir / f"{i:05d}.txt").write_text(f"earlier part {i}\n")
    (out_dir / "notes.txt.orig").write_text("the user's\n")
    return out_dir


def test_an_out_dir_holding_earlier_part_files_is_refused(earlier_run, small_corpus, source_dir):
    before = contents(earlier_run)
    run = run_example(source_dir, small_corpus, earlier_run, "--workers", "1")
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr.splitlines()[-1] == (
        f"{PROG}: error: OUT_DIR {earlier_run} holds 5 part files of an earlier run "
        "(00000.txt, 00001.txt, ...); give --overwrite to remove them first")
    assert contents(earlier_run) == before


def test_overwrite_removes_the_earlier_part_files_first(earlier_run, small_corpus, detoken_binary, source_dir):
    # One partition now, where the earlier run left five.
    run = run_example(source_dir, small_corpus, earlier_run, "--workers", "1", "--overwrite")
    assert run.returncode == 0, run.stderr
    expected = subprocess.run([detoken_binary, str(small_corpus)], capture_output=True, check=True).stdout
    assert contents(earlier_run) == {"00000.txt": expected, "notes.txt.orig": b"the user's\n"}


@pytest.mark.parametrize("count, reason", [
    ("0", "must be 1 or more, not 0"),
    ("-1", "must be 1 or more, not -1"),
    ("-8", "must be 1 or more, not -8"),
    ("two", "not a whole number: 'two'"),
])
def test_a_worker_count_below_one_is_an_argument_error(count, reason, small_corpus, source_dir, tmp_path):
    run = run_example(source_dir, small_corpus, tmp_path / "out", "--workers", count)
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr.splitlines()[-1] == f"{PROG}: error: argument --workers: {reason}"
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("in_glob, options, reason", [
    ("{out}/00000.txt", [], "input {out}/00000.txt is in OUT_DIR {out}"),
    ("{out}/00000.txt", ["--overwrite"], "input {out}/00000.txt is in OUT_DIR {out}"),
    ("{out}/*.txt", [], "input {out}/00000.txt is in OUT_DIR {out}"),
    ("{tmp}/link/00000.txt", [], "input {tmp}/link/00000.txt is in OUT_DIR {out}"),
    ("{tmp}/hard.tok", [], "input {tmp}/hard.tok is the same file as {out}/00000.txt, in OUT_DIR"),
    ("{tmp}/hard.tok", ["--overwrite"], "input {tmp}/hard.tok is the same file as {out}/00000.txt, in OUT_DIR"),
], ids=["same path", "same path, --overwrite", "glob", "symbolic link to OUT_DIR", "hard link",
        "hard link, --overwrite"])
def test_an_input_in_out_dir_is_refused(in_glob, options, reason, small_corpus, source_dir, tmp_path):
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    (out_dir / "00000.txt").write_bytes(small_corpus.read_bytes())
    (tmp_path / "link").symlink_to(out_dir)
    os.link(out_dir / "00000.txt", tmp_path / "hard.tok")
    before = contents(out_dir)
    run = run_example(source_dir, in_glob.format(out=out_dir, tmp=tmp_path), out_dir, "--workers", "1", *options)
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr.splitlines()[-1] == (
        f"{PROG}: error: {reason.format(out=out_dir, tmp=tmp_path)}; write the part files elsewhere")
    assert contents(out_dir) == before


def test_an_out_dir_that_is_no_directory_is_refused(small_corpus, source_dir, tmp_path):
    out_file = tmp_path / "out"
    out_file.write_text("the user's\n")
    run = run_example(source_dir, small_corpus, out_file, "--workers", "1")
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr.splitlines()[-1] == f"{PROG}: error: OUT_DIR {out_file} is not a directory"
    assert out_file.read_text() == "the user's\n"


@pytest.mark.parametrize("options", [
    {"lang": "not a language"},
    {"lang": ""},
    {"style": "no such style"},
    {"lang": "en", "style": "no such style"},
    {"style": ""},
    {"dictionary": "{tmp}/missing.dict"},
    {"lang": "en", "dictionary": "{tmp}/missing.dict"},
    {"lang": "fr", "dictionary": "/dev/null"},
    {"lang": "zh", "style": "classic", "cjk_latin_space": True},
    {"subword": "sed"},
    {"subword": ""},
    {"subword": "spm", "dictionary": "{tmp}/missing.dict"},
], ids=["language", "empty language", "style", "en style", "empty style", "missing dictionary",
        "dictionary for en", "dictionary for fr", "space without mixed", "subword form", "empty subword form",
        "dictionary for spm"])
def test_what_the_package_refuses_is_an_argument_error(options, small_corpus, source_dir, tmp_path):
    options = {name: value.format(tmp=tmp_path) if isinstance(value, str) else value
               for name, value in options.items()}
    with pytest.raises((ValueError, OSError)) as refused:
        detoken.Detokenizer(**options)
    # A scheduler address where none listens: a run that got as far as the cluster would fail otherwise.
    run = run_example(source_dir, small_corpus, tmp_path / "out", *example_flags(options),
                      "--scheduler", "tcp://127.0.0.1:1")
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr.splitlines()[-1] == f"{PROG}: error: {refused.value}"
    assert not (tmp_path / "out").exists()
