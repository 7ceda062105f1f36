"""Paths the Python tests need, from the environment that CTest gives them.

A test that cannot run for want of what lies outside the repository (the
corpora, a Python module of another package) is skipped with the reason.
When DETOKEN_SKIP_STATUS is set, as CTest sets it, a run that skipped any
such test and failed none exits with that status, which CTest reports as
Skipped (SKIP_RETURN_CODE): a run without the corpora is not taken for a
full pass, and tests/run_all.sh names it with its reason.
"""
import os
import subprocess
import sys
from pathlib import Path

import pytest

# The reasons of the tests skipped for want of something, this run.
_missing = []


def required(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set; run these tests through ctest, or set it "
                    "(DETOKEN_BINARY, DETOKEN_BATCH_BINARY, DETOKEN_SOURCE_DIR; DETOKEN_CORPORA for the "
                    "tests that read the corpora)")
    return value


def skip_missing(reason: str) -> None:
    """Skips the test for want of something that lies outside the repository."""
    _missing.append(reason)
    pytest.skip(reason)


def pytest_collectreport(report):
    # A file that skips itself at import (pytest.importorskip) lacks a module.
    if report.skipped:
        _missing.append(str(report.longrepr))


def pytest_sessionfinish(session, exitstatus):
    status = os.environ.get("DETOKEN_SKIP_STATUS")
    if status and _missing and exitstatus == pytest.ExitCode.OK:
        session.exitstatus = int(status)


@pytest.fixture(scope="session")
def corpora() -> Path:
    # The environment of the run, else the directory the build was
    # configured with (ctest sets both), as the C++ tests take it.
    value = os.environ.get("DETOKEN_CORPORA") or os.environ.get("DETOKEN_CONFIGURED_CORPORA")
    if not value:
        skip_missing("DETOKEN_CORPORA is not set; set it to the directory that holds the corpora "
                     "(README.md, Set-up)")
    path = Path(value)
    if not (path / "zh.tok").is_file():
        skip_missing(f"corpus file {path / 'zh.tok'} not found; set DETOKEN_CORPORA to the "
                     "directory that holds the corpora (README.md, Set-up)")
    return path


@pytest.fixture(scope="session")
def detoken_binary() -> str:
    return required("DETOKEN_BINARY")


@pytest.fixture(scope="session")
def batch_binary() -> str:
    return required("DETOKEN_BATCH_BINARY")


@pytest.fixture(scope="session")
def source_dir() -> Path:
    return Path(required("DETOKEN_SOURCE_DIR"))


@pytest.fixture(scope="session")
def run_python():
    """Runs Python code in a child interpreter that imports this detoken: for
    what could end a process (a crash, an abort, an exit, a signal)."""
    def run(code: str, *args, timeout: float = 60, **kwargs) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True,
                              timeout=timeout, **kwargs)
    return run
