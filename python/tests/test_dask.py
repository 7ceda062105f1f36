"""examples/dask_detokenize.py on a local cluster of two worker processes."""
import os
import subprocess
import sys

import pytest

distributed = pytest.importorskip("distributed")


@pytest.mark.parametrize("lang", ["zh", "en"])
def test_the_dask_example_writes_what_the_command_writes(lang, corpora, detoken_binary, source_dir, tmp_path):
    corpus = tmp_path / f"corpus.{lang}.tok"
    corpus.write_bytes((corpora / f"{lang}.tok").read_bytes() * 2)
    out_dir = tmp_path / "out"
    # Loopback only, dashboard off; the workers inherit PYTHONPATH and so
    # import the same package.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster:
        assert all(address.startswith("tcp://127.0.0.1:") for address in
                   [cluster.scheduler_address, *(w.address for w in cluster.workers.values())])
        run = subprocess.run(
            [sys.executable, str(source_dir / "examples" / "dask_detokenize.py"), str(corpus),
             str(out_dir), "--lang", lang, "--blocksize", "256KB", "--scheduler", cluster.scheduler_address],
            capture_output=True, text=True, env=dict(os.environ))
        assert run.returncode == 0, run.stderr
    parts = sorted(out_dir.iterdir())
    assert len(parts) >= 4, parts
    expected = subprocess.run([detoken_binary, "-l", lang, str(corpus)], capture_output=True, check=True).stdout
    assert b"".join(part.read_bytes() for part in parts) == expected


def test_the_dask_example_starts_its_own_local_cluster(corpora, detoken_binary, source_dir, tmp_path):
    corpus = tmp_path / "small.tok"
    corpus.write_bytes(b"".join((corpora / "zh.tok").read_bytes().splitlines(keepends=True)[:300]) + b"x , y")
    out_dir = tmp_path / "out"
    run = subprocess.run(
        [sys.executable, str(source_dir / "examples" / "dask_detokenize.py"), str(corpus), str(out_dir),
         "--blocksize", "10KB", "--workers", "2"],
        capture_output=True, text=True, env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    expected = subprocess.run([detoken_binary, str(corpus)], capture_output=True, check=True).stdout
    assert b"".join(part.read_bytes() for part in sorted(out_dir.iterdir())) == expected
