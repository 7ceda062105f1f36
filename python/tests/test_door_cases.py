"""The case table that every door runs alike (tests/cases/passes.tsv),
through the Python package: one Detokenizer per language, style and
subword form."""
import json
import os
import re
import subprocess
from pathlib import Path

import pytest

import detoken

_ESCAPE = re.compile(rb"\\(t|r|\\|x[0-9A-Fa-f]{2})")


def _unescape(field: bytes) -> bytes:
    def one(match: "re.Match[bytes]") -> bytes:
        code = match.group(1)
        if code == b"t":
            return b"\t"
        if code == b"r":
            return b"\r"
        if code == b"\\":
            return b"\\"
        return bytes([int(code[1:], 16)])

    return _ESCAPE.sub(one, field)


def _rows():
    """(number, language, style, form, text, expected) of each row; form None for "-"."""
    table = Path(os.environ.get("DETOKEN_SOURCE_DIR", Path(__file__).parents[2])) / "tests" / "cases" / "passes.tsv"
    rows = []
    for number, line in enumerate(table.read_bytes().split(b"\n"), 1):
        if not line or line.startswith(b"#"):
            continue
        language, style, form, text, expected = line.split(b"\t")
        rows.append((number, language.decode(), style.decode(), None if form == b"-" else form.decode(),
                     _unescape(text), _unescape(expected)))
    return rows


def _cases():
    return [pytest.param(language, style, form, text, expected, id=f"line{number}-{language}-{style}-{form or '-'}")
            for number, language, style, form, text, expected in _rows()]


@pytest.mark.parametrize("language,style,form,text,expected", _cases())
def test_the_package_gives_the_table(language, style, form, text, expected):
    d = detoken.Detokenizer(language, style=style, subword=form)
    assert d.detokenize(text) == expected
    try:
        as_str = text.decode("utf-8")
    except UnicodeDecodeError:
        return  # bytes that are not UTF-8 have no str
    assert d.detokenize(as_str) == expected.decode("utf-8")


def _groups():
    groups = {}
    for _, language, style, form, text, expected in _rows():
        groups.setdefault((language, style, form), []).append((text, expected))
    return [pytest.param(key, rows, id=f"{key[0]}-{key[1]}-{key[2] or '-'}") for key, rows in groups.items()]


# The rows of one pass and form together, as blocks of lines on threads
# and as a stream.
@pytest.mark.parametrize("key,rows", _groups())
def test_the_package_gives_the_table_by_blocks(key, rows):
    language, style, form = key
    d = detoken.Detokenizer(language, style=style, subword=form)
    lines = [text for text, _ in rows] * 50
    expected = [result for _, result in rows] * 50
    assert d.detokenize_lines(lines, threads=3) == expected
    assert list(d.detokenize_iter(iter(lines), threads=2)) == expected


# With where each token went: the table's text, one range a token, by the
# package and by the command's --json (whose text is the table's with each
# ill-formed subpart as U+FFFD).
@pytest.mark.parametrize("key,rows", _groups())
def test_the_package_and_the_commands_json_give_the_table_with_ranges(key, rows, detoken_binary):
    language, style, form = key
    d = detoken.Detokenizer(language, style=style, subword=form)
    texts = [text for text, _ in rows]
    results = d.detokenize_lines_with_ranges(texts, threads=2)
    assert [text for text, _ in results] == [expected for _, expected in rows]
    assert [len(ranges) for _, ranges in results] == [len([t for t in text.split(b" ") if t]) for text in texts]
    args = [detoken_binary, "-q", "-l", language, "--style", style, "--json"] + (["--subword", form] if form else [])
    command = subprocess.run(args, input=b"".join(text + b"\n" for text in texts), capture_output=True, check=True)
    objects = [json.loads(line) for line in command.stdout.decode("utf-8").split("\n")[:-1]]
    assert [o["text"] for o in objects] == [expected.decode("utf-8", "replace") for _, expected in rows]
    assert [len(o["ranges"]) for o in objects] == [len(ranges) for _, ranges in results]
