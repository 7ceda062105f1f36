"""examples/dask_detokenize.py: its output on local clusters of two worker processes, and its refusals."""
import importlib.util
import os
import socket
import subprocess
import sys
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")

PROG = "dask_detokenize.py"


@pytest.fixture(scope="module")
def example(source_dir):
    """The example as a module, for the function that builds its local cluster."""
    spec = importlib.util.spec_from_file_location("dask_detokenize", source_dir / "examples" / PROG)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_example(source_dir, *args):
    # The timeout turns a run that waits for ever into a failure.
    return subprocess.run([sys.executable, str(source_dir / "examples" / PROG), *map(str, args)],
                          capture_output=True, text=True, env=dict(os.environ), timeout=120)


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


@pytest.mark.parametrize("lang", ["zh", "en"])
def test_the_dask_example_writes_what_the_command_writes(lang, example, corpora, detoken_binary, source_dir,
                                                         tmp_path):
    corpus = tmp_path / f"corpus.{lang}.tok"
    corpus.write_bytes((corpora / f"{lang}.tok").read_bytes() * 2)
    out_dir = tmp_path / "out"
    # The workers inherit PYTHONPATH and so import the same package.
    with example.start_local_cluster(2) as cluster:
        assert all(address.startswith("tcp://127.0.0.1:") for address in
                   [cluster.scheduler_address, *(w.address for w in cluster.workers.values())])
        run = run_example(source_dir, corpus, out_dir, "--lang", lang, "--blocksize", "256KB",
                          "--scheduler", cluster.scheduler_address)
        assert run.returncode == 0, run.stderr
    parts = sorted(out_dir.iterdir())
    assert len(parts) >= 4, parts
    expected = subprocess.run([detoken_binary, "-l", lang, str(corpus)], capture_output=True, check=True).stdout
    assert b"".join(part.read_bytes() for part in parts) == expected


@pytest.fixture
def small_corpus(corpora, tmp_path):
    corpus = tmp_path / "small.tok"
    corpus.write_bytes(b"".join((corpora / "zh.tok").read_bytes().splitlines(keepends=True)[:300]) + b"x , y")
    return corpus


def test_the_dask_example_starts_its_own_local_cluster(small_corpus, detoken_binary, source_dir, tmp_path):
    out_dir = tmp_path / "out"
    run = run_example(source_dir, small_corpus, out_dir, "--blocksize", "10KB", "--workers", "2")
    assert run.returncode == 0, run.stderr
    expected = subprocess.run([detoken_binary, str(small_corpus)], capture_output=True, check=True).stdout
    assert b"".join(part.read_bytes() for part in sorted(out_dir.iterdir())) == expected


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
