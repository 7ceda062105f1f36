"""The suite without what lies outside the repository: the tests that need
the corpora (or a missing module) are skipped with the reason, the others
run, and under ctest (DETOKEN_SKIP_STATUS) a run that skipped such a test
and failed none exits 77, which ctest reports as Skipped."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

TESTS = {
    "test_corpus.py": "def test_reads_the_corpora(corpora):\n    assert (corpora / 'zh.tok').is_file()\n",
    "test_plain.py": "def test_needs_nothing():\n    assert 1 + 1 == 2\n",
    "test_failing.py": "def test_fails():\n    assert 1 + 1 == 3\n",
    "test_module.py": "import pytest\npytest.importorskip('no_such_module_here')\n\n"
                      "def test_never_runs():\n    assert False\n",
}
REASON = "corpus file {nowhere}/zh.tok not found; set DETOKEN_CORPORA to the directory that holds the corpora " \
         "(README.md, Set-up)"


@pytest.mark.parametrize("files, env, status, summary, skipped", [
    # Without the corpora: skipped, the others pass; 77 under ctest, 0 by hand.
    (["test_corpus.py", "test_plain.py"], {"DETOKEN_CORPORA": "NOWHERE", "DETOKEN_SKIP_STATUS": "77"},
     77, "1 passed, 1 skipped", REASON),
    (["test_corpus.py", "test_plain.py"], {"DETOKEN_CORPORA": "NOWHERE"}, 0, "1 passed, 1 skipped", REASON),
    # The test run's environment before the configured directory, as the
    # C++ tests take it; either one that holds the corpora runs them.
    (["test_corpus.py", "test_plain.py"],
     {"DETOKEN_CORPORA": "NOWHERE", "DETOKEN_CONFIGURED_CORPORA": "CORPORA", "DETOKEN_SKIP_STATUS": "77"},
     77, "1 passed, 1 skipped", REASON),
    (["test_corpus.py", "test_plain.py"], {"DETOKEN_CONFIGURED_CORPORA": "CORPORA", "DETOKEN_SKIP_STATUS": "77"},
     0, "2 passed", None),
    (["test_corpus.py", "test_plain.py"], {"DETOKEN_CORPORA": "CORPORA", "DETOKEN_SKIP_STATUS": "77"},
     0, "2 passed", None),
    (["test_corpus.py"], {"DETOKEN_SKIP_STATUS": "77"}, 77, "1 skipped",
     "DETOKEN_CORPORA is not set; set it to the directory that holds the corpora (README.md, Set-up)"),
    # A failure is never hidden by a skip.
    (["test_corpus.py", "test_plain.py", "test_failing.py"],
     {"DETOKEN_CORPORA": "NOWHERE", "DETOKEN_SKIP_STATUS": "77"}, 1, "1 failed, 1 passed, 1 skipped", REASON),
    # A file that lacks a module skips itself: the same.
    (["test_module.py", "test_plain.py"], {"DETOKEN_CORPORA": "CORPORA", "DETOKEN_SKIP_STATUS": "77"},
     77, "1 passed, 1 skipped", "could not import 'no_such_module_here': No module named 'no_such_module_here'"),
], ids=["no corpora", "no corpora by hand", "the run's own first", "configured", "given", "none set",
        "a failure too", "a missing module"])
def test_a_test_that_needs_what_is_missing_is_skipped_with_its_reason(files, env, status, summary, skipped,
                                                                     tmp_path):
    suite = tmp_path / "suite"
    suite.mkdir()
    shutil.copyfile(Path(__file__).with_name("conftest.py"), suite / "conftest.py")
    for name in files:
        (suite / name).write_text(TESTS[name], encoding="utf-8")
    corpora = tmp_path / "corpora"
    corpora.mkdir()
    (corpora / "zh.tok").write_text("他 说 , 好 .\n", encoding="utf-8")
    nowhere = tmp_path / "nowhere"
    places = {"NOWHERE": str(nowhere), "CORPORA": str(corpora)}
    child = {name: value for name, value in os.environ.items()
             if name not in ("DETOKEN_CORPORA", "DETOKEN_CONFIGURED_CORPORA", "DETOKEN_SKIP_STATUS")}
    child.update({name: places.get(value, value) for name, value in env.items()})
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-rs", "-p", "no:cacheprovider", str(suite)],
                         capture_output=True, text=True, env=child, cwd=tmp_path, timeout=120)
    lines = run.stdout.splitlines()
    assert run.returncode == status, run.stdout
    assert lines[-1].startswith(summary + " in "), run.stdout
    reasons = [line.split(": ", 1)[1] for line in lines if line.startswith("SKIPPED [")]
    assert reasons == ([skipped.format(nowhere=nowhere)] if skipped else []), run.stdout
