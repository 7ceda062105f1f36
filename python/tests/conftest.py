"""Paths the Python tests need, from the environment that CTest gives them."""
import os
import subprocess
import sys
from pathlib import Path

import pytest


def required(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set; run these tests through ctest, or set it "
                    "(DETOKEN_BINARY, DETOKEN_BATCH_BINARY, DETOKEN_SOURCE_DIR, DETOKEN_CORPORA)")
    return value


@pytest.fixture(scope="session")
def corpora() -> Path:
    path = Path(required("DETOKEN_CORPORA"))
    if not (path / "zh.tok").is_file():
        pytest.fail(f"corpus file {path / 'zh.tok'} not found; set DETOKEN_CORPORA to the "
                    "directory that holds the corpora")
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
