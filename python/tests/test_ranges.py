"""Where each token went: detokenize_with_ranges() and
detokenize_lines_with_ranges(), their offsets in characters of a str and in
bytes of bytes, their errors, and the command's --json, which gives the
same line for line."""
import gc
import json
import random
import subprocess
import weakref

import pytest

import detoken

# The passes that give ranges, each with a set of the corpora to run it
# on, and the forms that run no pass: (lang, style, subword, set).
RANGED = [
    ("en", "classic", None, "en.tok"),
    ("en", "classic", "bpe", "subword/en-fortunes.bpe"),
    ("en", "classic", "spm-tok", "subword/en-fortunes.spm"),
    ("en", None, "spm", "subword/ru.spm"),
    ("en", None, "joiner", "subword/zh-fortunes.joiner"),
    # The language engine: its marks and quotes, Japanese, the generic rules.
    ("fr", None, None, "lang/fr.tok"),
    ("de", None, "bpe", "subword/de.bpe"),
    ("ja", None, None, "lang/ja.tok"),
    ("xx", None, None, "lang/it.a.tok"),
]


def tokens_of(line):
    return [token for token in line.split(" ") if token]


def corpus_lines(corpora, name, count=None):
    """The lines of a corpus file as the command reads them: cut at each
    line feed, the line feed gone."""
    data = (corpora / name).read_bytes()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line.decode("utf-8") for line in lines[:count]]


@pytest.mark.parametrize("options, line, text, ranges", [
    ({"lang": "en", "style": "classic"}, "He said , &quot; hi &quot; .",
     'He said, "hi".', [(0, 2), (3, 7), (7, 8), (9, 10), (10, 12), (12, 13), (13, 14)]),
    # Offsets count characters: é is one, 中 one, 𝄞 one (two UTF-16 units,
    # four bytes).
    ({"lang": "en", "style": "classic"}, "é , 中 𝄞 &amp; x .", "é, 中 𝄞 & x.",
     [(0, 1), (1, 2), (3, 4), (5, 6), (7, 8), (9, 10), (10, 11)]),
    # A piece that writes nothing stands where the one before it ended.
    ({"lang": "en", "style": "classic", "subword": "bpe"}, "Stra@@ ße @@ .", "Straße.",
     [(0, 4), (4, 6), (6, 6), (6, 7)]),
    ({"lang": "en", "subword": "spm"}, "▁Привет ▁ми р", "Привет мир", [(0, 6), (7, 9), (9, 10)]),
    # Its own line end goes, as a file's line has one; a blank line has no
    # token.
    ({"lang": "en", "style": "classic"}, "a , b\r\n", "a, b", [(0, 1), (1, 2), (3, 4)]),
    ({"lang": "en", "style": "classic"}, "   ", "   ", []),
    ({"lang": "en", "style": "classic"}, "", "", []),
])
def test_each_token_gets_the_characters_it_became(options, line, text, ranges):
    d = detoken.Detokenizer(**options)
    assert d.detokenize_with_ranges(line) == (text, ranges)
    assert d.detokenize_lines_with_ranges([line]) == [(text, ranges)]
    for begin, end in ranges:
        assert all(isinstance(offset, int) for offset in (begin, end))


def test_bytes_give_bytes_and_offsets_in_bytes():
    d = detoken.Detokenizer("en", style="classic")
    text, ranges = d.detokenize_with_ranges("é , 中 .".encode())
    assert (text, ranges) == ("é, 中.".encode(), [(0, 2), (2, 3), (4, 7), (7, 8)])
    # Bytes that are not UTF-8 are text like any other.
    assert d.detokenize_with_ranges(b"\xff , \xe4\xb8") == (b"\xff, \xe4\xb8", [(0, 1), (1, 2), (3, 5)])
    assert d.detokenize_lines_with_ranges([b"a , b", "a , b"], threads=2) == [
        (b"a, b", [(0, 1), (1, 2), (3, 4)]), ("a, b", [(0, 1), (1, 2), (3, 4)])]


@pytest.mark.parametrize("lang, style, subword, name", RANGED)
def test_the_text_is_detokenizes_and_each_token_maps_where_it_should(lang, style, subword, name, corpora):
    d = detoken.Detokenizer(lang, style=style, subword=subword)
    lines = corpus_lines(corpora, name, 1500)
    results = d.detokenize_lines_with_ranges(lines, threads=4)
    assert [text for text, _ in results] == d.detokenize_lines(lines)
    for line, (text, ranges) in zip(lines, results):
        tokens = tokens_of(line)
        assert len(ranges) == len(tokens), line
        at = 0
        for token, (begin, end) in zip(tokens, ranges):
            assert at <= begin <= end <= len(text), (line, ranges)
            assert text[at:begin].strip(" ") == "", (line, ranges)
            at = end
            if token.isalnum():
                assert text[begin:end] == token, (line, token, ranges)
            if token == "&amp;":
                assert text[begin:end] == "&", (line, ranges)
        assert text[at:].strip(" ") == "", (line, ranges)


def test_lines_with_ranges_are_each_lines_on_any_number_of_threads(corpora):
    d = detoken.Detokenizer("en", style="classic")
    lines = corpus_lines(corpora, "en.tok", 3000)
    one_by_one = [d.detokenize_with_ranges(line) for line in lines]
    assert d.detokenize_lines_with_ranges(lines) == one_by_one
    assert d.detokenize_lines_with_ranges(iter(lines), threads=8) == one_by_one
    assert d.detokenize_lines_with_ranges(tuple(lines), threads=0) == one_by_one


def test_what_is_not_one_line_is_refused():
    d = detoken.Detokenizer("en", style="classic")
    with pytest.raises(TypeError, match=r"^detokenize_with_ranges\(\) takes str or bytes, not list$"):
        d.detokenize_with_ranges(["a", ","])
    with pytest.raises(TypeError, match=r"^detokenize_lines_with_ranges\(\) takes str or bytes, not int$"):
        d.detokenize_lines_with_ranges(["a", 3])
    message = "takes single lines: this text holds a line feed before its end"
    for text in ["a\nb", b"a\n\n", "\n\n"]:
        with pytest.raises(ValueError) as raised:
            d.detokenize_with_ranges(text)
        assert str(raised.value) == "detokenize_with_ranges() " + message
    with pytest.raises(ValueError) as raised:
        d.detokenize_lines_with_ranges(["a , b", "a\nb", "c"], threads=2)
    assert str(raised.value) == "detokenize_lines_with_ranges() " + message
    with pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
        d.detokenize_with_ranges("a \ud800 b")
    with pytest.raises(ValueError, match="threads must be"):
        d.detokenize_lines_with_ranges(["a"], threads=-1)
    # A carriage return inside a line is removed, as detokenize() removes it.
    assert d.detokenize_with_ranges("a\rb , c") == ("ab, c", [(0, 2), (2, 3), (4, 5)])


def test_a_form_that_is_not_utf8_becomes_u_fffd_as_the_command_writes_it(tmp_path, detoken_binary):
    broken = tmp_path / "broken.dict"
    broken.write_bytes(b",\t\xe4\xb8\t\xe4\xb8\n.\t\xff\t\xff\n")
    d = detoken.Detokenizer("zh", broken, style="classic")
    raw = d.detokenize(b"a , b .")
    assert raw == b"a\xe4\xb8b\xff"
    text, ranges = d.detokenize_with_ranges("a , b .")
    assert text == raw.decode("utf-8", "replace") == "a\ufffdb\ufffd"
    assert len(ranges) == 4
    command = subprocess.run([detoken_binary, "-l", "zh", "--style", "classic", "-d", str(broken), "--json"],
                             input=b"a , b .\n", capture_output=True, check=True)
    assert json.loads(command.stdout)["text"] == text


def test_the_command_writes_bytes_that_are_not_utf8_as_python_decodes_them(detoken_binary):
    # Each ill-formed subpart one U+FFFD, and one character of the offsets:
    # a truncated sequence, bytes that begin none, an overlong form, a
    # surrogate, a code point past U+10FFFF; then random lines of the bytes
    # that begin, go on and end sequences.
    lines = [b"\xe4\xb8 x \xff\xfe , \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xf0\x9f\x98 \xe4\xb8\xad &amp;"]
    alphabet = b"a ,.&\x80\x8f\x90\x9f\xa0\xbf\xc0\xc2\xdf\xe0\xe4\xed\xef\xf0\xf4\xf5\xff"
    chance = random.Random(32)
    lines += [bytes(chance.choice(alphabet) for _ in range(chance.randrange(1, 40))) for _ in range(2000)]
    d = detoken.Detokenizer("en", style="classic")
    command = subprocess.run([detoken_binary, "-l", "en", "--style", "classic", "--json"],
                             input=b"".join(line + b"\n" for line in lines), capture_output=True, check=True)
    written = command.stdout.decode("utf-8").split("\n")
    assert written.pop() == ""
    for line, got in zip(lines, written, strict=True):
        raw, byte_ranges = d.detokenize_with_ranges(line)

        def characters(offset):
            return len(raw[:offset].decode("utf-8", "replace"))

        expected = {"text": raw.decode("utf-8", "replace"),
                    "ranges": [[characters(begin), characters(end)] for begin, end in byte_ranges]}
        assert got == json.dumps(expected, ensure_ascii=False), line


@pytest.mark.parametrize("lang, style, subword, name", RANGED)
@pytest.mark.parametrize("threads", ["1", "8"])
def test_the_commands_json_is_pythons_ranges_line_for_line(lang, style, subword, name, threads, corpora,
                                                           detoken_binary):
    lines = corpus_lines(corpora, name)
    # Lines ended by "\r\n" too, and what JSON escapes: a quotation mark, a
    # backslash, a tab, control characters.
    lines += [line + "\r" for line in lines[:200]]
    lines += ['a " \\ b \t c \x01 \x1f \x7f', "\\\\ &quot;", "\u2028 \u00a0 x"]
    d = detoken.Detokenizer(lang, style=style, subword=subword)
    expected = [json.dumps({"text": text, "ranges": [list(pair) for pair in ranges]}, ensure_ascii=False)
                for text, ranges in d.detokenize_lines_with_ranges(lines, threads=4)]
    args = [detoken_binary, "-q", "-l", lang, "--json", "-j", threads]
    if style:
        args += ["--style", style]
    if subword:
        args += ["--subword", subword]
    command = subprocess.run(args, input="\n".join(lines).encode() + b"\n", capture_output=True, check=True)
    got = command.stdout.decode("utf-8").split("\n")
    assert got.pop() == ""
    assert len(got) == len(expected)
    for number, (line, want) in enumerate(zip(got, expected)):
        assert line == want, (number, lines[number])


def test_the_commands_json_line_by_line_answers_each_line_as_it_comes(detoken_binary):
    command = subprocess.Popen([detoken_binary, "-l", "en", "--style", "classic", "--json", "-b"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        for line in ["a , b .", "&quot; c &quot;"]:
            command.stdin.write(line.encode() + b"\n")
            command.stdin.flush()
            answer = json.loads(command.stdout.readline())
            text, ranges = detoken.Detokenizer("en", style="classic").detokenize_with_ranges(line)
            assert answer == {"text": text, "ranges": [list(pair) for pair in ranges]}
    finally:
        command.stdin.close()
        assert command.wait(timeout=60) == 0
        command.stdout.close()


def test_the_results_are_the_collectors_once_given():
    # A run keeps its results from the cyclic collector while it makes them;
    # given, they are ordinary containers: a cycle through one is freed.
    d = detoken.Detokenizer("en", style="classic")
    for make in (lambda: d.detokenize_lines_with_ranges(["a , b", "c"] * 3, threads=2),
                 lambda: [d.detokenize_with_ranges("a , b")]):
        results = make()
        assert all(gc.is_tracked(result) and gc.is_tracked(result[1]) for result in results)
        holder = Holder()
        ranges = results[-1][1]
        holder.ranges = ranges
        ranges.append(holder)
        alive = weakref.ref(holder)
        del results, ranges, holder
        gc.collect()
        assert alive() is None


class Holder:
    pass
