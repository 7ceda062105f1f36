"""The Python package against the library: results, types, errors, pickling,
threads and `python -m detoken`."""
import os
import pickle
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import detoken


def batch_output(batch_binary: str, lang: str, path: Path, tmp_path: Path, dictionary: Path) -> list:
    """The library's line operations on every line of path, through batch mode."""
    out = tmp_path / f"batch-{lang}.txt"
    command = [batch_binary, "-lang", lang, "-input", str(path), "-output", str(out)]
    if lang == "zh":
        command += ["-dict", str(dictionary)]
    subprocess.run(command, check=True, stderr=subprocess.DEVNULL)
    return out.read_bytes().decode("utf-8").split("\n")[:-1]


def test_the_original_english_style_is_the_commands(corpora, detoken_binary):
    lines = (corpora / "en.tok").read_text(encoding="utf-8").split("\n")[:-1]
    expected = subprocess.run([detoken_binary, "-l", "en", "--style", "original", str(corpora / "en.tok")],
                              capture_output=True, check=True).stdout.decode("utf-8").split("\n")[:-1]
    d = detoken.Detokenizer("en", style="original")
    assert d.detokenize_lines(lines, threads=4) == expected
    assert d("R &amp; D costs \u20ac 76 -- d &apos;\u00eatre") == "R&D costs \u20ac76 -- d'\u00eatre"
    assert (d.style, repr(d)) == ("original", "Detokenizer(lang='en', style='original')")
    copy = pickle.loads(pickle.dumps(d))
    assert copy.style == "original" and copy("it &apos;s") == "it's"
    assert detoken.Detokenizer("en").style == "classic"
    # The registry's messages, as the command gives them.
    with pytest.raises(ValueError, match=r"^unknown style 'perl' for en \(classic or original\)$"):
        detoken.Detokenizer("en", style="perl")
    with pytest.raises(ValueError, match=r"^unknown style 'original' for zh \("):
        detoken.Detokenizer("zh", style="original")


@pytest.mark.parametrize("lang", ["zh", "en"])
def test_equals_the_line_operations_on_both_corpora(lang, corpora, batch_binary, source_dir, tmp_path):
    corpus = corpora / "zh.tok" if lang == "zh" else corpora / "en.tok"
    lines = corpus.read_bytes().decode("utf-8").split("\n")[:-1]
    expected = batch_output(batch_binary, lang, corpus, tmp_path, source_dir / "conf" / "punct.dict")
    assert len(expected) == len(lines)
    d = detoken.Detokenizer(lang)
    assert [d.detokenize(line) for line in lines] == expected
    assert d.detokenize_lines(lines) == expected
    assert d.detokenize_lines(iter(lines), threads=8) == expected
    encoded = [line.encode() for line in lines]
    assert d.detokenize_lines(encoded, threads=3) == [line.encode() for line in expected]


@pytest.mark.parametrize("lang, text, expected", [
    ("en", "He said , &quot; hi &quot; .", 'He said, "hi".'),
    ("en", b"He said , &quot; hi &quot; .", b'He said, "hi".'),
    ("zh", '他 说 , " 好 . "', "他说，“好。”"),
    ("zh", b"a , b", "a，b".encode()),
    ("zh", b"a \xff\xfe , \xc3 b", b"a\xff\xfe\xef\xbc\x8c\xc3b"),  # not UTF-8: bytes pass through
    ("zh", "a\0b , c", "a\0b，c"),  # a NUL is a byte like another, never an end
    ("en", b"x\0 , y", b"x\0, y"),
    ("zh", "New York 1 2\r\n", "New York12"),
    ("zh", "  ", "  "),
    ("zh", "<seg id=1>", "<seg id=1>"),
    ("en", "", ""),
    ("zh", "a" * 200000 + " , b", "a" * 200000 + "，b"),  # long enough to release the lock
])
def test_str_in_gives_str_and_bytes_in_gives_bytes(lang, text, expected):
    d = detoken.Detokenizer(lang)
    assert d.detokenize(text) == expected
    assert d(text) == expected
    assert type(d(text)) is type(text)


def test_errors_raise_and_the_interpreter_lives_on(tmp_path):
    with pytest.raises(ValueError) as error:
        detoken.Detokenizer("FR")
    assert str(error.value) == \
        "invalid language 'FR' (a language code: two or three lowercase letters, as zh, en or fr)"
    missing = tmp_path / "missing.dict"
    with pytest.raises(FileNotFoundError) as error:
        detoken.Detokenizer("zh", missing)
    assert error.value.filename == str(missing)
    with pytest.raises(IsADirectoryError) as error:
        detoken.Detokenizer("zh", str(tmp_path))
    assert error.value.filename == str(tmp_path)
    long_line = tmp_path / "long.dict"
    long_line.write_bytes(b"x" * (2 << 20) + b"\n")
    with pytest.raises(ValueError, match="line 1 is longer than 1048576 bytes"):
        detoken.Detokenizer("zh", long_line)
    d = detoken.Detokenizer("zh")
    with pytest.raises(UnicodeEncodeError):
        d("a \ud800 b")
    with pytest.raises(TypeError, match="detokenize\\(\\) takes str or bytes, not int"):
        d(3)
    with pytest.raises(TypeError, match="detokenize_lines\\(\\) takes str or bytes, not NoneType"):
        d.detokenize_lines(["a", None], threads=4)
    with pytest.raises(TypeError):
        d.detokenize_lines(5)
    assert d("a , b") == "a，b"  # still alive and well


def test_a_dictionary_is_read_quietly_unless_asked(tmp_path, capfd):
    dictionary = tmp_path / "marks.dict"
    dictionary.write_bytes(b",\t<c>\t<c>\n.\tA\x00B\tC\n")
    d = detoken.Detokenizer("zh", dictionary)
    assert capfd.readouterr() == ("", "")
    assert d("a , b . c") == "a<c>bc"  # the NUL line is skipped
    assert d.dictionary == str(dictionary)
    detoken.Detokenizer("zh", dictionary, verbose=True)
    err = capfd.readouterr().err
    assert f"{dictionary}: line 2 has a NUL byte in a form; the line is skipped" in err
    assert f"detoken: loaded {dictionary}: 1 entry" in err


def test_pickles_by_value(tmp_path):
    dictionary = tmp_path / "own.dict"
    dictionary.write_text(',\t<comma>\t<comma>\n"\t<<\t>>\n', encoding="utf-8")
    for original in [detoken.Detokenizer("en"), detoken.Detokenizer("zh"),
                     detoken.Detokenizer("zh", dictionary)]:
        data = pickle.dumps(original)
        dictionary.unlink(missing_ok=True)  # the contents travel, not the path
        copy = pickle.loads(data)
        assert (copy.lang, copy.dictionary, repr(copy)) == (original.lang, original.dictionary, repr(original))
        for text in ['a , " b " , c', "He said , &quot; hi &quot; ."]:
            assert copy(text) == original(text)
    assert detoken.Detokenizer("zh", None)("x , y") == "x，y"


def test_detokenize_lines_takes_any_iterable_and_keeps_the_order():
    d = detoken.Detokenizer("zh")
    lines = [f"{i} , \" {i} \"" if i % 3 else b"b , c" for i in range(20000)]
    one = d.detokenize_lines(lines, threads=1)
    assert one == [d(line) for line in lines]
    for threads in [0, 2, 8]:
        assert d.detokenize_lines((line for line in lines), threads=threads) == one
    assert d.detokenize_lines([], threads=4) == []

    def failing():
        yield "a , b"
        raise RuntimeError("the source failed")
    with pytest.raises(RuntimeError, match="the source failed"):
        d.detokenize_lines(failing(), threads=4)


def test_one_object_serves_several_python_threads_at_once(corpora):
    lines = (corpora / "zh.tok").read_text(encoding="utf-8").split("\n")[:-1]
    d = detoken.Detokenizer("zh")
    expected = d.detokenize_lines(lines)
    barrier = threading.Barrier(8)

    def work(k):
        barrier.wait()
        if k % 2:
            return d.detokenize_lines(lines, threads=2)
        return [d(line) for line in lines]
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(work, range(8)))
    assert all(result == expected for result in results)


def test_help_shows_the_signatures():
    text = detoken.Detokenizer.__doc__ + detoken.Detokenizer.detokenize_lines.__doc__
    assert 'Detokenizer(lang="zh", dictionary=None, verbose=False, style=None)' in text
    assert "detokenize_lines(lines: Iterable[str | bytes], threads: int = 1)" in text
    assert "lang: str = 'zh'" in detoken.Detokenizer.__init__.__doc__
    stub = Path(detoken.__file__).with_name("__init__.pyi")
    assert "def detokenize_lines(" in stub.read_text(encoding="utf-8")


def test_python_m_detoken_is_the_command(corpora, detoken_binary, tmp_path):
    env = dict(os.environ)
    for args in [["-l", "en", "-j", "4", str(corpora / "en.tok")], [str(corpora / "zh.tok")],
                 ["-j", "2", "-d", str(tmp_path / "none.dict"), str(corpora / "zh.tok")], ["--bogus"]]:
        python = subprocess.run([sys.executable, "-m", "detoken", *args], capture_output=True, env=env)
        command = subprocess.run([detoken_binary, *args], capture_output=True)
        assert (python.returncode, python.stdout, python.stderr) == \
            (command.returncode, command.stdout, command.stderr), args
    # A reader that goes away ends it quietly, as it ends the command.
    run = subprocess.run(f'"{sys.executable}" -m detoken "{corpora / "zh.tok"}" | head -n 1 > /dev/null; '
                         'echo ${PIPESTATUS[0]}', shell=True, executable="/bin/bash", capture_output=True,
                         env=env, text=True)
    assert (run.stdout, run.stderr) == ("141\n", "")


@pytest.mark.parametrize("text", [
    "", "plain ascii , words .", "é , à ; ü", "ÿ" * 50 + " , x", "中文 , 词 . “ 引 ”", "mixed é 中 , 😀 !",
    "😀" * 40 + " , " + "𠀀", "\u07ff , \u0800 , \uffff , \ue000", "tab\tand\0nul , end", "a" * 9 + "中",
])
def test_the_workers_convert_every_kind_of_str_as_python_does(text):
    # detokenize_lines converts str without the interpreter; the bytes path
    # converts nothing, so the two must agree with Python's own codec.
    for lang in ["zh", "en"]:
        d = detoken.Detokenizer(lang)
        through_str = d.detokenize_lines([text, text * 3], threads=2)
        through_bytes = d.detokenize_lines([text.encode(), (text * 3).encode()], threads=2)
        assert [s.encode() for s in through_str] == through_bytes
        assert through_str[0] == d(text)
        assert [type(s) for s in through_str] == [str, str]


def test_lone_surrogates_and_invalid_forms_raise_clear_errors(tmp_path):
    d = detoken.Detokenizer("zh")
    for text in ["a \ud800 b", "\udfff", "x" * 100 + "\ud83d"]:
        with pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
            d.detokenize_lines(["fine", text], threads=2)
    broken = tmp_path / "broken.dict"
    broken.write_bytes(b",\t\xff\xfe\t\xff\xfe\n")
    b = detoken.Detokenizer("zh", broken)
    assert b.detokenize_lines([b"a , b"]) == [b"a\xff\xfeb"]  # bytes carry any form
    with pytest.raises(UnicodeDecodeError):
        b.detokenize_lines(["a , b"])


def test_the_language_and_style_come_from_the_registry(detoken_binary, capsys):
    # Each language's own default style; a style given as its default
    # shows in no repr; a well-formed code without rules of its own gets
    # the shared rules, which the command applies alike.
    for lang, style in [("zh", "classic"), ("en", "classic"), ("fr", "original"), ("de", "original")]:
        d = detoken.Detokenizer(lang)
        assert d.style == style
        assert detoken.Detokenizer(lang, style=style).style == style
        assert repr(pickle.loads(pickle.dumps(d))) == repr(d) == repr(detoken.Detokenizer(lang, style=style))
    assert repr(detoken.Detokenizer("fr")) == "Detokenizer(lang='fr')"
    text = "« Bonjour » , dit - il : l' homme !"
    for lang in ["fr", "xq"]:
        d = detoken.Detokenizer(lang, verbose=True)
        command = subprocess.run([detoken_binary, "-l", lang], input=(text + "\n").encode(), capture_output=True)
        assert d(text) == command.stdout.decode().rstrip("\n")
    assert capsys.readouterr().err == \
        "detoken: no rules of its own for language 'xq'; the rules most languages share apply\n"
    with pytest.raises(TypeError, match="^lang must be a str, not int$"):
        detoken.Detokenizer(3)
    with pytest.raises(ValueError, match=r"^unknown style 'classic' for fr \(original\)$"):
        detoken.Detokenizer("fr", style="classic")
