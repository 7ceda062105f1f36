"""The str conversion that runs without the interpreter lock, for every kind
of str (1, 2 and 4 bytes a character) and lengths around the buffers' first
sizes. A write past a buffer shows under valgrind (the python_valgrind test
runs this file) or AddressSanitizer; here the results must be Python's own."""
import pytest

import detoken

# One character of each width class the conversion treats apart.
CHARACTERS = [
    "a",           # ASCII: copied as it is
    "\u00e9",      # U+0080-U+00FF: a 1-byte str, 2 UTF-8 bytes for each
    "\u00ff",
    "\u0101",      # a 2-byte str: 2 UTF-8 bytes
    "\u07ff",
    "\u0800",      # 3 UTF-8 bytes
    "\u4e2d",
    "\uffff",
    "\U0001f600",  # a 4-byte str: 4 UTF-8 bytes
    "\U0010ffff",
]
# Around the buffers' first allocation (256 bytes) and the 8-byte steps of
# the ASCII scan, at every multiple of the UTF-8 widths.
LENGTHS = [0, 1, 2, 3, 7, 8, 9, 63, 64, 85, 86, 127, 128, 129, 255, 256, 257, 1023, 1024, 4097]


@pytest.fixture(scope="module")
def detokenizers():
    return [detoken.Detokenizer("zh"), detoken.Detokenizer("en")]


@pytest.mark.parametrize("character", CHARACTERS, ids=lambda c: f"U+{ord(c):04X}")
def test_every_kind_and_length_converts_as_python_does(character, detokenizers):
    texts = [character * n for n in LENGTHS]
    # The same lengths after an ASCII head, so that the wide part starts
    # where the ASCII scan stops, and with tokens for the passes to join.
    texts += ["ab , " + character * n for n in LENGTHS]
    texts += [" ".join(character * n) + " ." for n in (1, 2, 128, 300)]
    for d in detokenizers:
        expected = [d(text.encode()).decode() for text in texts]  # bytes are not converted
        assert [d(text) for text in texts] == expected
        assert d.detokenize_lines(texts) == expected
        assert d.detokenize_lines(texts[::-1], threads=3) == expected[::-1]


def test_a_latin1_word_of_128_characters_and_more():
    # A 1-byte str whose characters all take two UTF-8 bytes: the case whose
    # last 4-byte store once ended past a buffer of 2 * length + 1 bytes.
    d = detoken.Detokenizer("en")
    for n in range(120, 140):
        word = "\u00e9\u00e0\u00fc\u00ff"[n % 4] * n
        assert d(word) == word
        assert d.detokenize_lines([word, word + " ."]) == [word, word + "."]
