"""The package's examples as written: the README's Python example, each line
against the result its comment shows, the docstrings' doctests, and the
example of each pass that help(Detokenizer) shows."""
import ast
import doctest
import io
import re
import tokenize
from contextlib import redirect_stdout

import pytest

import detoken


def readme_example(readme: str) -> str:
    """The README's Python example: the python block of its Python section
    that starts with "import detoken"."""
    section = readme[readme.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)] if "\n## " in section[1:] else section
    blocks = re.findall(r"^```python\n(.*?)^```$", section, re.M | re.S)
    example = [block for block in blocks if block.startswith("import detoken\n")]
    assert len(example) == 1, blocks
    return example[0]


def shown_result(comment: str):
    """(True, the value) when a comment begins with a Python literal, alone or
    before ": ", as "'a, b'" or "'a, b': a list of tokens"; else (False, None)."""
    text = comment.lstrip("#").strip()
    candidates = [text] + [text[:match.start()] for match in re.finditer(": ", text)]
    for candidate in candidates:
        try:
            return True, ast.literal_eval(candidate)
        except (ValueError, SyntaxError):
            continue
    return False, None


def matches(value, shown) -> bool:
    """Whether value is what the comment shows; a list that ends in ... shows
    the start of one."""
    if isinstance(shown, list) and shown and shown[-1] is Ellipsis:
        return isinstance(value, list) and value[:len(shown) - 1] == shown[:-1]
    return type(value) is type(shown) and value == shown


def test_the_readmes_python_example_gives_what_its_comments_show(source_dir, tmp_path, monkeypatch):
    example = readme_example((source_dir / "README.md").read_text(encoding="utf-8"))
    # The files it reads, in a directory of its own.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "big.tok").write_text("他 说 , 好 .\n" * 3, encoding="utf-8")
    (tmp_path / "huge.tok").write_text("他 说 , 好 .\n" * 3, encoding="utf-8")
    comments = {token.start[0]: token.string for token in tokenize.generate_tokens(io.StringIO(example).readline)
                if token.type == tokenize.COMMENT}
    lines = example.split("\n")
    namespace = {}
    checked, shown_lines = [], [number for number, comment in comments.items()
                                if re.match(r"#\s*(b?['\"]|\[|\()", comment)]
    printed = io.StringIO()
    for statement in ast.parse(example).body:
        # Its comment: on its last line, or alone on the line after it.
        last = statement.end_lineno
        number = last if last in comments else last + 1 if lines[last].lstrip().startswith("#") else None
        code = ast.get_source_segment(example, statement)
        with redirect_stdout(printed):
            if not isinstance(statement, ast.Expr):
                exec(compile(code, "README.md", "exec"), namespace)
                continue
            value = eval(compile(code, "README.md", "eval"), namespace)
        shows, shown = shown_result(comments[number]) if number is not None else (False, None)
        if shows:
            assert matches(value, shown), (code, value, shown)
            checked.append(number)
    # Every comment that shows a result was checked.
    assert checked == shown_lines and len(checked) >= 6, (checked, shown_lines)
    assert printed.getvalue() == "他说，好。\n" * 3


def test_the_docstrings_examples_run_as_shown():
    failed, attempted = doctest.testmod(detoken, optionflags=doctest.ELLIPSIS)
    assert (failed, attempted > 0) == (0, True)


@pytest.mark.parametrize("lang, name, style, example_in, example_out",
                         [(row[0], row[1], row[2], row[7], row[8]) for row in detoken._detoken.passes()])
def test_each_pass_gives_the_example_that_help_shows(lang, name, style, example_in, example_out):
    assert f"{example_in!r} -> {example_out!r}" in detoken.Detokenizer.__doc__
    assert detoken.Detokenizer(lang, style=style)(example_in) == example_out


def test_the_readmes_alignment_example_prints_what_it_shows(source_dir):
    readme = (source_dir / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("\n### Where each token went\n"):]
    section = section[:section.index("\n### ", 1)]
    code, shown = re.search(r"^```python\n(.*?)^```$.*?^```text\n(.*?)^```$", section, re.M | re.S).groups()
    printed = io.StringIO()
    with redirect_stdout(printed):
        exec(compile(code, "README.md", "exec"), {})
    assert printed.getvalue() == shown
