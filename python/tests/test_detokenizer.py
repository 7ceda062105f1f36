"""The Python package against the library: results, types, errors, pickling,
threads and `python -m detoken`."""
import os
import pickle
import re
import shutil
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import detoken


def registry_default(lang: str) -> str:
    """The default style that languages() gives lang."""
    return next(language.default_style for language in detoken.languages() if language.code == lang)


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
    assert d.style == "original"
    copy = pickle.loads(pickle.dumps(d))
    assert copy.style == "original" and copy("it &apos;s") == "it's"
    # No style is the registry's default, the command's too.
    default = registry_default("en")
    assert detoken.Detokenizer("en").style == default
    command = subprocess.run([detoken_binary, "-l", "en", str(corpora / "en.tok")], capture_output=True,
                             check=True).stdout.decode("utf-8").split("\n")[:-1]
    assert detoken.Detokenizer("en").detokenize_lines(lines, threads=4) == command
    for style in ["classic", "original"]:
        shown = "" if style == default else f", style={style!r}"
        assert repr(detoken.Detokenizer("en", style=style)) == f"Detokenizer(lang='en'{shown})"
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
    d = detoken.Detokenizer(lang, style="classic")  # batch mode's pass
    assert [d.detokenize(line) for line in lines] == expected
    assert d.detokenize_lines(lines) == expected
    assert d.detokenize_lines(iter(lines), threads=8) == expected
    encoded = [line.encode() for line in lines]
    assert d.detokenize_lines(encoded, threads=3) == [line.encode() for line in expected]


@pytest.mark.parametrize("lang, text, expected", [
    ("en", "He said , &quot; hi &quot; .", 'He said, "hi".'),
    ("en", b"He said , &quot; hi &quot; .", b'He said, "hi".'),
    ("zh", '他 说 , " 好 . "', "他说，“好。”"),
    ("zh", b"a , b", b"a, b"),  # a comma between Latin words stays ASCII
    ("zh", b"a \xff\xfe , \xc3 b", b"a\xff\xfe\xef\xbc\x8c\xc3b"),  # not UTF-8: bytes pass through
    ("zh", "a\0b , c", "a\0b, c"),  # a NUL is a byte like another, never an end
    ("en", b"x\0 , y", b"x\0, y"),
    ("zh", "New York 1 2\r\n", "New York 1 2\r\n"),
    ("zh", "  ", "  "),
    ("zh", "<seg id=1>", "<seg id=1>"),
    ("en", "", ""),
    ("zh", "a" * 200000 + " , b", "a" * 200000 + ", b"),  # long enough to release the lock
])
def test_str_in_gives_str_and_bytes_in_gives_bytes(lang, text, expected):
    d = detoken.Detokenizer(lang)
    assert d.detokenize(text) == expected
    assert d(text) == expected
    assert type(d(text)) is type(text)


def test_errors_raise_and_the_interpreter_lives_on(tmp_path):
    with pytest.raises(ValueError) as error:
        detoken.Detokenizer("fr-")
    assert str(error.value) == \
        "invalid language 'fr-' (a language code: two or three letters, as zh, en or fr, or a tag that begins " \
        "with one, as pt-BR, zh-Hant-TW or de_DE.UTF-8)"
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
    with pytest.raises(TypeError, match="^detokenize\\(\\) takes str, bytes or a list or tuple of tokens, not int$"):
        d(3)
    with pytest.raises(TypeError, match="detokenize_lines\\(\\) takes str or bytes, not NoneType"):
        d.detokenize_lines(["a", None], threads=4)
    with pytest.raises(TypeError):
        d.detokenize_lines(5)
    assert d("a , b") == "a, b"  # still alive and well


def test_a_dictionary_is_read_quietly_unless_asked(tmp_path, capfd):
    dictionary = tmp_path / "marks.dict"
    dictionary.write_bytes(b",\t<c>\t<c>\n.\tA\x00B\tC\n")
    d = detoken.Detokenizer("zh", dictionary, style="classic")  # which writes every comma in its form
    assert capfd.readouterr() == ("", "")
    assert d("a , b . c") == "a<c>bc"  # the NUL line is skipped
    assert d.dictionary == str(dictionary)
    detoken.Detokenizer("zh", dictionary, verbose=True)
    err = capfd.readouterr().err
    assert f"{dictionary}: line 2 has a NUL byte in a form; the line is skipped" in err
    assert f"detoken: loaded {dictionary}: 1 entry" in err


def test_a_package_without_its_punct_dict_uses_the_copy_built_into_the_library(tmp_path, detoken_binary):
    # A copy of the package whose punct.dict is gone: Chinese still works,
    # with the same dictionary, in Detokenizer and in python -m detoken (the
    # former raised "no punctuation dictionary found").
    package = Path(detoken.__file__).parent
    shutil.copytree(package, tmp_path / "detoken", ignore=shutil.ignore_patterns("punct.dict", "__pycache__"))
    env = {**os.environ, "PYTHONPATH": str(tmp_path)}
    text = 'R &amp; D , 他 说 , " 好 . "'
    code = ("import pickle, sys, detoken\n"
            "assert detoken.__file__.startswith(sys.argv[1]), detoken.__file__\n"
            "for style in [None, 'classic']:\n"
            "    d = detoken.Detokenizer('zh', style=style, verbose=True)\n"
            "    print(repr(d), d.dictionary, d(sys.argv[2]), pickle.loads(pickle.dumps(d))(sys.argv[2]))\n")
    run = subprocess.run([sys.executable, "-c", code, str(tmp_path), text], capture_output=True, text=True,
                         env=env, cwd=tmp_path)
    expected = [f"Detokenizer(lang='zh') None {detoken.Detokenizer('zh')(text)} {detoken.Detokenizer('zh')(text)}",
                f"Detokenizer(lang='zh', style='classic') None {detoken.Detokenizer('zh', style='classic')(text)} "
                f"{detoken.Detokenizer('zh', style='classic')(text)}"]
    assert (run.returncode, run.stdout.splitlines(), run.stderr) == \
        (0, expected, "detoken: loaded the built-in punct.dict: 9 entries\n" * 2)
    command = subprocess.run([detoken_binary], input=text + "\n", capture_output=True, text=True, check=True)
    python = subprocess.run([sys.executable, "-m", "detoken"], input=text + "\n", capture_output=True, text=True,
                            env=env, cwd=tmp_path)
    assert (python.returncode, python.stdout, python.stderr) == (0, command.stdout, command.stderr)
    # Where the file is, it is the one read.
    assert detoken.Detokenizer("zh").dictionary == str(package / "punct.dict")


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
    assert detoken.Detokenizer("zh", None)("x , y .") == "x, y。"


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
    assert 'Detokenizer(lang="zh", dictionary=None, verbose=False, style=None, *, cjk_latin_space=False, subword=None)' in text
    assert "detokenize_lines(lines: Iterable[str | bytes], threads: int = 1)" in text
    assert "detokenize_iter(lines: Iterable[str | bytes], threads: int = 1)" in \
        detoken.Detokenizer.detokenize_iter.__doc__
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


@pytest.mark.parametrize("closed, args", [
    (0, ["-"]), (0, ["IN", "-"]), (0, ["-", "IN"]), (1, ["IN"]), (0, ["-o", "OUT", "IN", "-"]),
])
def test_python_m_detoken_takes_a_closed_standard_stream_as_the_command_does(closed, args, detoken_binary,
                                                                              tmp_path):
    # The input file took the closed stream's number: it was read as
    # standard input (status 0), or taken for standard output ("input file
    # is the output file standard output").
    (tmp_path / "in.tok").write_text("a , b .\n")
    args = [str(tmp_path / "in.tok") if arg == "IN" else str(tmp_path / "out.txt") if arg == "OUT" else arg
            for arg in args]
    runs = []
    for command in [[detoken_binary], [sys.executable, "-m", "detoken"]]:
        run = subprocess.run([*command, "-l", "en", *args], capture_output=True, preexec_fn=lambda: os.close(closed))
        runs.append((run.returncode, run.stdout, run.stderr))
    stream = "input" if closed == 0 else "output"
    assert runs[0] == (1, b"", f"detoken: standard {stream}: Bad file descriptor\n".encode())
    assert runs[1] == runs[0]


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
    b = detoken.Detokenizer("zh", broken, style="classic")
    assert b.detokenize_lines([b"a , b"]) == [b"a\xff\xfeb"]  # bytes carry any form
    with pytest.raises(UnicodeDecodeError):
        b.detokenize_lines(["a , b"])


def test_the_language_and_style_come_from_the_registry(detoken_binary, capsys):
    # Each language's own default style; a style given as its default
    # shows in no repr; a well-formed code without rules of its own gets
    # the shared rules, which the command applies alike.
    for lang, style in [("zh", registry_default("zh")), ("en", registry_default("en")), ("fr", "original"),
                        ("de", "original")]:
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


@pytest.mark.parametrize("lang, style, text, expected", [
    ("zh", "classic", "a , b .\nc , d", "a，b。\nc，d"),
    ("zh", "classic", "a , b .\r\nc , d\r\n", "a，b。\r\nc，d\r\n"),
    ("zh", "classic", "\n\na , b\n\n", "\n\na，b\n\n"),
    ("zh", "classic", "\r\n", "\r\n"),
    ("zh", "classic", "a , b\nc , d\r\ne , f\n", "a，b\nc，d\r\ne，f\n"),  # each line end as it was
    ("zh", "classic", '" a\n" b', "“a\n“b"),  # quotes pair within a line, not across
    ("zh", "classic", "a\rb , c\n", "ab，c\n"),  # a carriage return inside a line goes, as in a line
    ("zh", "classic", "a , b\r", "a，b"),
    ("zh", "classic", "a\r\r\nb", "a\r\nb"),
    ("en", "classic", "He said , &quot; hi &quot; .\nOK .", 'He said, "hi".\nOK.'),
    ("en", "original", "it &apos;s\r\nR &amp; D", "it's\r\nR&D"),
    ("fr", "original", "l' homme !\nBonjour .", "l'homme !\nBonjour."),
    ("en", "classic", "a , b\nc , d", "a, b\nc, d"),
    ("en", "original", "x\r\ny , z\n", "x\r\ny, z\n"),
    ("zh", "mixed", '在 Debian 上 , ed ( 1 )\n好 . " 引 "', "在Debian上，ed(1)\n好。“引”"),
    ("de", "original", "Er sagt : &quot; ja &quot; .\r\nGut .", 'Er sagt: "ja".\r\nGut.'),
    ("ru", "original", "Он сказал , « да » .\nХорошо .", "Он сказал, «да».\nХорошо."),
    ("ja", "original", "彼 は 言っ た 。\n「 はい 」\n", "彼は言った。\n「はい」\n"),
    ("xq", "original", "x\r\ny , z", "x\r\ny, z"),  # the rules most languages share
])
def test_line_breaks_inside_a_text_stay_in_every_call(lang, style, text, expected):
    d = detoken.Detokenizer(lang, style=style)
    assert d.detokenize(text) == expected
    assert d(text.encode()) == expected.encode()
    # An item of an iterable of lines is such a text too, less its own line
    # end (the one a file's line has); the breaks inside it stay. They were
    # removed, gluing the words on either side.
    own = "\r\n" if text.endswith("\r\n") else "\n" if text.endswith("\n") else ""
    item = expected[:len(expected) - len(own)]
    for threads in [1, 3]:
        assert d.detokenize_lines([text, text.encode()], threads=threads) == [item, item.encode()]
        assert list(d.detokenize_iter(iter([text, text.encode()]), threads=threads)) == [item, item.encode()]


@pytest.mark.parametrize("lang, style", [("zh", "classic"), ("zh", "mixed"), ("en", "classic"), ("en", "original")])
@pytest.mark.parametrize("line_end", ["\n", "\r\n"])
def test_a_text_of_many_lines_is_each_line_detokenized(lang, style, line_end, corpora):
    lines = (corpora / f"{lang}.tok").read_text(encoding="utf-8").split("\n")[:-1]
    d = detoken.Detokenizer(lang, style=style)
    results = d.detokenize_lines(lines)
    text = line_end.join(lines)  # over 64 KiB: without the lock
    assert d.detokenize(text) == line_end.join(results)
    assert d.detokenize(text + line_end) == line_end.join(results) + line_end


@pytest.mark.parametrize("lang, style, tokens", [
    ("en", "classic", ["a", ",", "b"]),
    ("en", "original", ["He", "said", ",", "&quot;", "hi", "&quot;", "."]),
    ("en", "original", ("it", "&apos;s", "R", "&amp;", "D")),
    ("zh", "classic", ["他", "说", ",", '"', "好", ".", '"']),
    ("zh", "classic", [b"a", b",", b"\xff"]),  # bytes tokens, not UTF-8
    ("fr", "original", ["l'", "homme", "!"]),
    ("en", "classic", ["one"]),
    ("en", "classic", []),
])
def test_a_list_of_tokens_is_the_text_of_the_tokens(lang, style, tokens):
    d = detoken.Detokenizer(lang, style=style)
    text = (b" " if tokens and isinstance(tokens[0], bytes) else " ").join(tokens)
    assert d.detokenize(tokens) == d.detokenize(text)
    assert d(tokens) == d(text)
    assert type(d(tokens)) is type(text)


@pytest.mark.parametrize("tokens, message", [
    (["a", b","], "^detokenize\\(\\) takes tokens that are all str or all bytes, not bytes, str$"),
    ([b"a", "b", 3], "^detokenize\\(\\) takes tokens that are all str or all bytes, not bytes, int, str$"),
    ([None], "^detokenize\\(\\) takes tokens that are all str or all bytes, not NoneType$"),
    ((bytearray(b"a"),), "^detokenize\\(\\) takes tokens that are all str or all bytes, not bytearray$"),
    (iter(["a", ","]), "^detokenize\\(\\) takes str, bytes or a list or tuple of tokens, not list_iterator$"),
    ({"a"}, "^detokenize\\(\\) takes str, bytes or a list or tuple of tokens, not set$"),
])
def test_tokens_of_other_types_are_a_type_error(tokens, message):
    with pytest.raises(TypeError, match=message):
        detoken.Detokenizer("en", style="classic").detokenize(tokens)


def test_languages_are_the_registrys(detoken_binary):
    languages = detoken.languages()
    codes = [language.code for language in languages]
    assert len(codes) == len(set(codes))
    assert {"zh", "en", "fr", "de", "cs", "ru", "ja"} <= set(codes)
    passes = detoken._detoken.passes()
    assert sum(len(language.styles) for language in languages) == len(passes)
    for language in languages:
        assert isinstance(language, detoken.Language)
        assert language == (language.code, language.name, language.styles, language.default_style)
        assert language.default_style in language.styles
        assert detoken.Detokenizer(language.code).style == language.default_style
        for style in language.styles:
            d = detoken.Detokenizer(language.code, style=style)
            assert (d.lang, d.style) == (language.code, style)
        with pytest.raises(ValueError, match=f"^unknown style 'none' for {language.code} \\("):
            detoken.Detokenizer(language.code, style="none")
    chinese = next(language for language in languages if language.code == "zh")
    assert (chinese.name, set(chinese.styles)) == ("Chinese", {"classic", "mixed"})
    # The command's list: a line for each style, its default marked with *.
    listed = subprocess.run([detoken_binary, "--list-languages"], capture_output=True, text=True,
                            check=True).stdout
    rows = re.findall(r"^([a-z]+) +(.+?) +([a-z]+)(\*?)  ", listed, re.M)
    assert len(rows) == len(passes)
    command = {}
    for code, name, style, star in rows:
        _, _, styles, default = command.setdefault(code, [code, name, [], None])
        styles.append(style)
        if star:
            command[code][3] = style
    assert languages == [detoken.Language(code, name, tuple(styles), default)
                         for code, name, styles, default in command.values()]


@pytest.mark.parametrize("options, message", [
    ({"lang": "en", "dictionary": "/nonexistent.dict"},
     'dictionary is not for "en" style="original", which takes no dictionary ("zh" does)'),
    ({"lang": "en", "style": "classic", "dictionary": "/dev/null"},
     'dictionary is not for "en" style="classic", which takes no dictionary ("zh" does)'),
    ({"lang": "xq", "dictionary": b"own.dict"},
     'dictionary is not for "xq" style="original", which takes no dictionary ("zh" does)'),
    ({"lang": "en", "style": ""}, "unknown style '' for en (classic or original); None is its default style"),
    ({"lang": "zh", "style": ""}, "unknown style '' for zh (classic or mixed); None is its default style"),
    ({"lang": "xq", "style": ""}, "unknown style '' for xq (original); None is its default style"),
])
def test_a_dictionary_for_a_pass_that_reads_none_and_an_empty_style_are_value_errors(options, message,
                                                                                    detoken_binary):
    # The dictionary was ignored, and the empty style taken for the default.
    with pytest.raises(ValueError) as error:
        detoken.Detokenizer(**options)
    assert str(error.value) == message
    if "dictionary" in options:
        # The command refuses it, for the same reason.
        flags = {"lang": "-l", "style": "--style", "dictionary": "-d"}
        command = [detoken_binary, *(word for name, value in options.items() for word in (flags[name], value))]
        refused = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
        assert refused.returncode == 2
        assert b", which takes no dictionary (-l zh does)" in refused.stderr


@pytest.mark.parametrize("code", ["sw", "eo", "xq", "tlh", "yue", "haw"])
def test_any_language_code_gets_the_shared_rules(code, detoken_binary, capsys):
    assert code not in [language.code for language in detoken.languages()]
    text = "« Bonjour » , dit - il : &quot; l' homme ( 3 ) &quot; !"
    d = detoken.Detokenizer(code, verbose=True)
    assert capsys.readouterr().err == \
        f"detoken: no rules of its own for language '{code}'; the rules most languages share apply\n"
    assert (d.lang, repr(d)) == (code, f"Detokenizer(lang={code!r})")
    assert detoken.Detokenizer(code, style=d.style)(text) == d(text)
    command = subprocess.run([detoken_binary, "-l", code], input=(text + "\n").encode(), capture_output=True,
                             check=True)
    assert d(text) == command.stdout.decode().rstrip("\n")
    assert pickle.loads(pickle.dumps(d))(text) == d(text)


@pytest.mark.parametrize("code", ["", "e", "engl", "E", "e1", "en-", "zh_CN.", "\u00e9t", " en"])
def test_a_code_that_is_not_a_language_code_is_a_value_error(code):
    with pytest.raises(ValueError, match=f"^invalid language '{re.escape(code)}' \\(a language code: two or three letters"):
        detoken.Detokenizer(code)


@pytest.mark.parametrize("text, spaced, unspaced", [
    ("在 Debian 这种 规模 的 项目 中 .", "在 Debian 这种规模的项目中。", "在Debian这种规模的项目中。"),
    ("ed ( 1 ) 是 一个 原始 行 编辑器 .", "ed(1) 是一个原始行编辑器。", "ed(1)是一个原始行编辑器。"),
    ("学 了 C 语言 , 用 K80 和 float", "学了 C 语言，用 K80 和 float", "学了C语言，用K80和float"),
    ("输入 su -l 命令", "输入 su -l 命令", "输入su -l命令"),
    ("他 说 , \" 好 . \"", "他说，“好。”", "他说，“好。”"),  # no Latin: as without it
])
def test_cjk_latin_space_spaces_han_and_latin_runs(text, spaced, unspaced):
    with_space = detoken.Detokenizer("zh", style="mixed", cjk_latin_space=True)
    assert with_space.cjk_latin_space is True
    assert with_space(text) == spaced
    assert with_space(text.encode()) == spaced.encode()
    assert with_space.detokenize_lines([text], threads=2) == list(with_space.detokenize_iter([text])) == [spaced]
    for without in [detoken.Detokenizer("zh", style="mixed"),
                    detoken.Detokenizer("zh", style="mixed", cjk_latin_space=False)]:
        assert without.cjk_latin_space is False
        assert without(text) == unspaced


def test_cjk_latin_space_on_the_chinese_corpus(corpora, detoken_binary):
    # The option reaches the pass: the command's output with it, and the
    # share of exact lines the style gets only with it (94% is the mark for
    # the mixed style with the option).
    path = corpora / "lang" / "zh-fortunes.tok"
    tok = path.read_text(encoding="utf-8").split("\n")[:-1]
    raw = (corpora / "lang" / "zh-fortunes.raw").read_text(encoding="utf-8").split("\n")[:-1]
    results = {}
    for option in [[], ["--cjk-latin-space"]]:
        d = detoken.Detokenizer("zh", style="mixed", cjk_latin_space=bool(option))
        results[bool(option)] = d.detokenize_lines(tok, threads=4)
        command = subprocess.run([detoken_binary, "-l", "zh", "--style", "mixed", *option, str(path)],
                                 capture_output=True, check=True).stdout.decode("utf-8").split("\n")[:-1]
        assert results[bool(option)] == command, option

    def exact(lines):
        return sum(a == b for a, b in zip(lines, raw))
    assert exact(results[True]) >= 0.94 * len(raw)
    assert exact(results[False]) < exact(results[True]) - 200


def test_cjk_latin_space_is_refused_by_every_pass_that_does_not_take_it(tmp_path):
    takers = [(language, style) for language, _, style, _, _, takes, *_ in detoken._detoken.passes() if takes]
    assert takers == [("zh", "mixed")]
    refusing = [(language, style) for language, _, style, _, _, takes, *_ in detoken._detoken.passes()
                if not takes] + [("xq", None)]
    for language, style in refusing:
        with pytest.raises(ValueError, match='^cjk_latin_space is an option of "zh" style="mixed" only, not of '
                                             f'"{language}" style="'):
            detoken.Detokenizer(language, style=style, cjk_latin_space=True)
        detoken.Detokenizer(language, style=style, cjk_latin_space=False)
    for value in [1, "yes", None]:
        with pytest.raises(TypeError, match=f"^cjk_latin_space must be a bool, not {type(value).__name__}$"):
            detoken.Detokenizer("zh", style="mixed", cjk_latin_space=value)
    with pytest.raises(TypeError):
        detoken.Detokenizer("zh", None, False, "mixed", True)  # by keyword only
    # The core refuses it too.
    with pytest.raises(ValueError, match="^en style classic does not take cjk_latin_space$"):
        detoken._detoken.make_pass("en", "classic", None, True)


def test_cjk_latin_space_travels_in_repr_and_pickles(tmp_path):
    dictionary = tmp_path / "own.dict"
    dictionary.write_text(",\t<c>\t<c>\n", encoding="utf-8")
    text = "在 Debian 上 , ed ( 1 )"
    for d, shown in [
        (detoken.Detokenizer("zh", style="mixed", cjk_latin_space=True), ", cjk_latin_space=True"),
        (detoken.Detokenizer("zh", style="mixed"), ""),  # the default style
        (detoken.Detokenizer("zh", dictionary, style="mixed", cjk_latin_space=True), ", cjk_latin_space=True"),
    ]:
        assert repr(d) == f"Detokenizer(lang='zh', dictionary={d.dictionary!r}{shown})"
        data = pickle.dumps(d)
        dictionary.unlink(missing_ok=True)
        copy = pickle.loads(data)
        assert (repr(copy), copy.cjk_latin_space, copy(text)) == (repr(d), d.cjk_latin_space, d(text))
    assert detoken.Detokenizer("zh", style="mixed", cjk_latin_space=True)(text) == "在 Debian 上，ed(1)"
    # A pickle made before the option existed: four arguments.
    restore, arguments = detoken.Detokenizer("zh", style="mixed").__reduce__()
    assert restore(*arguments[:4])(text) == "在Debian上，ed(1)"
