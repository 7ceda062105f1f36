"""Detokenizer(..., subword=FORM): the subword units of a neural model's
output undone before the language's rules (or in their place), in every
call, with the registry's forms and errors."""
import pickle
import subprocess

import pytest

import detoken


def lines_of(path):
    with open(path, encoding="utf-8", newline="") as text:
        return [line[:-1] if line.endswith("\n") else line for line in text]


# One seen set per form, through detokenize_lines and detokenize_iter (over
# the open file, its lines with their line feeds) at one thread and more:
# bpe as the language's pass on the set's tokens, spm and joiner as the
# references their own tools wrote.
@pytest.mark.parametrize("form, subword_set, lang, reference", [
    ("bpe", "de", "de", "lang/de.tok"),
    ("bpe", "zh-fortunes", "zh", "lang/zh-fortunes.tok"),
    ("spm", "ru", "ru", "subword/ru.spm.ref"),
    ("joiner", "fr", "fr", "subword/fr.joiner.ref"),
])
@pytest.mark.parametrize("threads", [1, 4])
def test_a_seen_set_in_each_form_gives_its_reference(form, subword_set, lang, reference, threads, corpora):
    extension = {"bpe": ".bpe", "spm": ".spm", "joiner": ".joiner"}[form]
    pieces = corpora / "subword" / f"{subword_set}{extension}"
    expected = lines_of(corpora / reference)
    if form == "bpe":
        expected = detoken.Detokenizer(lang).detokenize_lines(expected)
    d = detoken.Detokenizer(lang, subword=form)
    assert d.detokenize_lines(lines_of(pieces), threads=threads) == expected
    with open(pieces, encoding="utf-8") as stream:
        assert list(d.detokenize_iter(stream, threads=threads)) == expected


@pytest.mark.parametrize("options, error, message", [
    ({"subword": "sed"}, ValueError, "unknown subword form 'sed' (bpe, spm, spm-tok or joiner)"),
    ({"subword": ""}, ValueError, "unknown subword form '' (bpe, spm, spm-tok or joiner)"),
    ({"subword": "b" * 100000}, ValueError, f"unknown subword form '{'b' * 32}...' (bpe, spm, spm-tok or joiner)"),
    ({"subword": 1}, TypeError, "subword must be a str or None, not int"),
    ({"subword": b"bpe"}, TypeError, "subword must be a str or None, not bytes"),
    ({"lang": "zh", "subword": "spm", "dictionary": "/nonexistent.dict"}, ValueError,
     'dictionary is not for subword="spm", which runs no language\'s rules ("bpe" and "spm-tok" do)'),
    ({"lang": "zh", "style": "mixed", "subword": "joiner", "cjk_latin_space": True}, ValueError,
     'cjk_latin_space is not for subword="joiner", which runs no language\'s rules ("bpe" and "spm-tok" do)'),
    ({"lang": "en", "subword": "bpe", "dictionary": "/nonexistent.dict"}, ValueError,
     'dictionary is not for "en" style="original", which takes no dictionary ("zh" does)'),
    ({"lang": "x!", "subword": "spm"}, ValueError, "invalid language 'x!' (a language code: two or three letters, "
     "as zh, en or fr, or a tag that begins with one, as pt-BR, zh-Hant-TW or de_DE.UTF-8)"),
])
def test_what_the_registry_refuses_is_refused_in_its_words(options, error, message):
    with pytest.raises(error) as raised:
        detoken.Detokenizer(**options)
    assert str(raised.value) == message


def test_an_unknown_form_is_named_alike_by_the_command(detoken_binary):
    with pytest.raises(ValueError) as raised:
        detoken.Detokenizer("de", subword="sed")
    run = subprocess.run([detoken_binary, "-l", "de", "--subword", "sed"], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True)
    assert (run.returncode, run.stderr) == (2, f"detoken: {raised.value}; try 'detoken --help'\n")


def test_a_form_travels_in_repr_and_pickles():
    text = "Inter@@ esse , da@@ s \u2581x"
    for d, shown in [
        (detoken.Detokenizer("de", subword="bpe"), "Detokenizer(lang='de', subword='bpe')"),
        (detoken.Detokenizer("en", style="classic", subword="spm-tok"),
         "Detokenizer(lang='en', style='classic', subword='spm-tok')"),
        (detoken.Detokenizer(subword="spm"), "Detokenizer(lang='zh', subword='spm')"),
        (detoken.Detokenizer("de"), "Detokenizer(lang='de')"),
    ]:
        assert repr(d) == shown
        copy = pickle.loads(pickle.dumps(d))
        assert (repr(copy), copy.subword, copy(text)) == (repr(d), d.subword, d(text))
    assert detoken.Detokenizer("de", subword="bpe")(text) == "Interesse, das \u2581x"
    assert detoken.Detokenizer(subword="spm")(text) == "Inter@@esse,da@@s x"
    # A pickle made before the form existed: five arguments.
    restore, arguments = detoken.Detokenizer("de").__reduce__()
    assert restore(*arguments[:5]).subword is None


def test_a_form_that_runs_no_rules_reads_no_dictionary_and_notes_nothing(capfd):
    spm = detoken.Detokenizer("zh", subword="spm", verbose=True)
    assert spm.dictionary is None
    assert detoken.Detokenizer("xx", subword="joiner", verbose=True)("a \uffed b") == "ab"
    assert capfd.readouterr().err == ""
    detoken.Detokenizer("xx", subword="bpe", verbose=True)
    assert capfd.readouterr().err == ("detoken: no rules of its own for language 'xx'; the rules most languages "
                                      "share apply\n")
    assert detoken.Detokenizer("zh", subword="bpe").dictionary is not None


def test_help_names_each_form_and_which_run_the_rules():
    forms = detoken._detoken.subword_forms()
    assert [name for name, _, _ in forms] == ["bpe", "spm", "spm-tok", "joiner"]
    assert [name for name, _, runs_pass in forms if runs_pass] == ["bpe", "spm-tok"]
    for name, _, _ in forms:
        assert f'subword="{name}": ' in detoken.Detokenizer.__doc__
