"""The stub (detoken/__init__.pyi): Debian's mypy accepts the typed uses
and reports each mistake, and the stub names what the package has."""
import ast
import inspect
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import detoken

TYPED = Path(__file__).with_name("typed")
STUB = Path(detoken.__file__).with_name("__init__.pyi")


def mypy(path: Path, cache: Path) -> subprocess.CompletedProcess:
    command = shutil.which("mypy")
    if command is None:
        pytest.skip("mypy is not installed (Debian's package mypy: apt-get install mypy)")
    # The package as the interpreter imports it, stub and all, checked as
    # part of the run: an error in the stub is reported too.
    env = dict(os.environ, MYPYPATH=str(Path(detoken.__file__).parent.parent))
    return subprocess.run([command, "--strict", "--warn-unused-ignores", "--no-error-summary",
                           "--cache-dir", str(cache), str(path)],
                          capture_output=True, text=True, env=env, cwd=path.parent, timeout=300)


@pytest.fixture(scope="module")
def cache(tmp_path_factory) -> Path:
    return tmp_path_factory.mktemp("mypy-cache")


def test_mypy_accepts_the_typed_uses(cache):
    run = mypy(TYPED / "typed_uses.py", cache)
    assert (run.returncode, run.stdout, run.stderr) == (0, "", "")


def test_mypy_reports_each_mistake_and_nothing_else(cache):
    path = TYPED / "typed_mistakes.py"
    marked = {number for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1)
              if line.endswith("# E")}
    run = mypy(path, cache)
    assert run.returncode == 1, run.stdout + run.stderr
    reported = {int(match) for match in re.findall(r"^typed_mistakes\.py:(\d+): error:", run.stdout, re.M)}
    assert not re.search(r"^(?!typed_mistakes\.py:)\S+: error:", run.stdout, re.M), run.stdout  # none in the stub
    assert reported == marked, run.stdout


def stub_tree() -> ast.Module:
    return ast.parse(STUB.read_text(encoding="utf-8"))


def stub_parameters(function: ast.FunctionDef) -> list:
    arguments = function.args
    names = [(a.arg, "positional") for a in arguments.args]
    names += [(a.arg, "keyword") for a in arguments.kwonlyargs]
    return names


def runtime_parameters(function) -> list:
    kinds = {inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional", inspect.Parameter.KEYWORD_ONLY: "keyword"}
    return [(name, kinds[p.kind]) for name, p in inspect.signature(function).parameters.items()]


def test_the_stub_names_what_the_package_has():
    tree = stub_tree()
    top = {node.name: node for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert set(detoken.__all__) - {"__version__"} == set(top)
    stub_class = top["Detokenizer"]
    methods = {}
    for node in stub_class.body:
        if isinstance(node, ast.FunctionDef):
            methods.setdefault(node.name, node)  # the first of overloads
    public = {name for name, _ in inspect.getmembers(detoken.Detokenizer)
              if not name.startswith("_") or name in {"__init__", "__call__", "__reduce__"}}
    assert set(methods) == public
    for name, node in methods.items():
        runtime = getattr(detoken.Detokenizer, name)
        if isinstance(runtime, property):
            continue
        assert stub_parameters(node) == runtime_parameters(runtime), name
    assert stub_parameters(top["languages"]) == runtime_parameters(detoken.languages)
    fields = [node.target.id for node in top["Language"].body if isinstance(node, ast.AnnAssign)]
    assert tuple(fields) == detoken.Language._fields
