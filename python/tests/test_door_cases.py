"""The case table that every door runs alike (tests/cases/passes.tsv),
through the Python package: one Detokenizer per language and style."""
import os
import re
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


def _cases():
    table = Path(os.environ.get("DETOKEN_SOURCE_DIR", Path(__file__).parents[2])) / "tests" / "cases" / "passes.tsv"
    rows = []
    for number, line in enumerate(table.read_bytes().split(b"\n"), 1):
        if not line or line.startswith(b"#"):
            continue
        language, style, text, expected = line.split(b"\t")
        rows.append(pytest.param(language.decode(), style.decode(), _unescape(text), _unescape(expected),
                                 id=f"line{number}-{language.decode()}-{style.decode()}"))
    return rows


@pytest.mark.parametrize("language,style,text,expected", _cases())
def test_the_package_gives_the_table(language, style, text, expected):
    d = detoken.Detokenizer(language, style=style)
    assert d.detokenize(text) == expected
    assert d.detokenize(text.decode("utf-8", "surrogateescape")) == expected.decode("utf-8", "surrogateescape")
