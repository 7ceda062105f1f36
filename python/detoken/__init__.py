"""Detokenization of machine translation output into running text.

    >>> import detoken
    >>> detoken.Detokenizer("en")("He said , &quot; hi &quot; .")
    'He said, "hi".'

Detokenizer("zh") writes Chinese running text with the shipped punctuation
dictionary's full-width forms; detokenize_lines() runs a batch of lines on
several threads, detokenize_iter() a stream of any length. languages()
names the languages with rules of their own and their styles. `python -m
detoken` is the detoken command's line filter.
"""
import operator
import os
import sys
import textwrap
from typing import NamedTuple, Tuple

from . import _detoken
from ._detoken import __version__

__all__ = ["Detokenizer", "Language", "languages", "__version__"]

# The shipped dictionary lies beside the module, in the build tree as in an
# installed package.
_SHIPPED_DICTIONARY = os.path.join(os.path.dirname(__file__), "punct.dict")


class Language(NamedTuple):
    """A language with rules of its own, as languages() gives it."""
    code: str  # what Detokenizer(lang) takes: "zh", "en", "fr", ...
    name: str  # in English: "Chinese"
    styles: Tuple[str, ...]  # what Detokenizer(style=...) takes for it
    default_style: str  # the style of style=None


def languages():
    """languages() -> list[Language]

    The languages with rules of their own, in the registry's order, each as
    Language(code, name, styles, default_style). Detokenizer takes any other
    language code of two or three letters too, with the rules most languages
    share, and a language tag (pt-BR, de_DE.UTF-8) for its language."""
    names, styles, defaults = {}, {}, {}
    for code, name, style, is_default, *_ in _detoken.passes():
        names[code] = name
        styles.setdefault(code, []).append(style)
        if is_default:
            defaults[code] = style
    return [Language(code, names[code], tuple(styles[code]), defaults[code]) for code in names]


def _passes_that(field):
    """The passes whose registry field (an index into a passes() row) is
    true, as "zh" when every style of zh has it, else as "zh" style="mixed";
    joined by " or "."""
    styles, taking = {}, {}
    for row in _detoken.passes():
        styles.setdefault(row[0], []).append(row[2])
        if row[field]:
            taking.setdefault(row[0], []).append(row[2])
    return " or ".join(f'"{code}"' if names == styles[code] else
                       f'"{code}" style=' + "|".join(f'"{name}"' for name in names)
                       for code, names in taking.items())


def _forms_with_rules():
    """The subword forms after which the language's rules run: '"bpe" and "spm-tok"'."""
    names = [f'"{name}"' for name, _, runs_pass in _detoken.subword_forms() if runs_pass]
    return ", ".join(names[:-1]) + " and " + names[-1] if len(names) > 1 else names[0]


def _choose_pass(lang, style, cjk_latin_space, dictionary=None, subword=None):
    """(style, is_default, takes_dictionary, note) of the registry's pass for
    lang and style (None: the language's default) under the subword form
    named subword (None: none); ValueError with the registry's message when
    there is no such pass or form, and when a dictionary or cjk_latin_space
    is given to a pass that does not take it, or under a form that runs no
    pass (which takes no dictionary and has no note)."""
    if not isinstance(lang, str):
        raise TypeError(f"lang must be a str, not {type(lang).__name__}")
    if style is not None and not isinstance(style, str):
        raise TypeError(f"style must be a str or None, not {type(style).__name__}")
    if not isinstance(cjk_latin_space, bool):
        raise TypeError(f"cjk_latin_space must be a bool, not {type(cjk_latin_space).__name__}")
    if subword is not None and not isinstance(subword, str):
        raise TypeError(f"subword must be a str or None, not {type(subword).__name__}")
    entry_lang, chosen, is_default, takes_dictionary, takes_space, note, error = \
        _detoken.choose_pass(lang, style or "")
    if error:
        raise ValueError(error)
    if style == "":
        # The registry takes "" for the default, which is None's here.
        styles = [row[2] for row in _detoken.passes() if row[0] == entry_lang] or [chosen]
        raise ValueError(f"unknown style '' for {lang} ({' or '.join(styles)}); None is its default style")
    if subword is not None:
        runs_pass, error = _detoken.choose_subword(subword)
        if error:
            raise ValueError(error)
        if not runs_pass:
            for given, name in ((dictionary is not None, "dictionary"), (cjk_latin_space, "cjk_latin_space")):
                if given:
                    raise ValueError(f'{name} is not for subword="{subword}", which runs no language\'s rules '
                                     f"({_forms_with_rules()} do)")
            return chosen, is_default, False, ""
    if dictionary is not None and not takes_dictionary:
        raise ValueError(f'dictionary is not for "{lang}" style="{chosen}", which takes no dictionary '
                         f"({_passes_that(4)} does)")
    if cjk_latin_space and not takes_space:
        raise ValueError(f'cjk_latin_space is an option of {_passes_that(5)} only, not of "{lang}" style="{chosen}"')
    return chosen, is_default, takes_dictionary, note


def _thread_count(threads):
    """threads as an int by the command's rule; ValueError outside it."""
    count = operator.index(threads)
    if not 0 <= count <= _detoken.MAX_THREADS:
        raise ValueError(f"threads must be {_detoken.THREAD_COUNT_RANGE} (0: one per core), not {count}")
    return count


def _tokens_text(tokens):
    """The text of a list or tuple of tokens: the tokens joined by spaces."""
    if all(isinstance(token, str) for token in tokens):
        return " ".join(tokens)
    if all(isinstance(token, bytes) for token in tokens):
        return b" ".join(tokens)
    kinds = ", ".join(sorted({type(token).__name__ for token in tokens}))
    raise TypeError(f"detokenize() takes tokens that are all str or all bytes, not {kinds}")


def _results(blocks):
    """Each result of blocks, a Pass.line_blocks(); stopped however the
    caller leaves the loop."""
    try:
        for block in blocks:
            yield from block
    finally:
        blocks.close()


def _path_bytes(path):
    """A path as the system takes it: str, bytes or os.PathLike, as open() does."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _load_dictionary(dictionary, verbose):
    """(path, entries) of the dictionary at `dictionary`, or of the shipped
    one: the file beside the module, else the copy built into the library
    (path None)."""
    if dictionary is None:
        path, errno, error, entries, warnings = _detoken.load_shipped_dictionary([_path_bytes(_SHIPPED_DICTIONARY)])
        source = os.fsdecode(path) if path else None
    else:
        path = _path_bytes(dictionary)
        errno, error, entries, warnings = _detoken.load_dictionary(path)
        source = os.fsdecode(path)
    name = _detoken.BUILT_IN_DICTIONARY if source is None else source
    if errno:
        raise OSError(errno, os.strerror(errno), name)
    if error:
        raise ValueError(os.fsdecode(error))
    if not entries:
        raise ValueError(f"{name}: no dictionary entries (lines of a token and its two forms, separated by tabs)")
    if verbose:
        for warning in warnings:
            print(os.fsdecode(warning), file=sys.stderr)
        print(f"detoken: loaded {name}: {len(entries)} {'entry' if len(entries) == 1 else 'entries'}",
              file=sys.stderr)
    return source, tuple(entries)


def _pass_list():
    """The registry's passes, as help(Detokenizer) shows them."""
    paragraphs = []
    for language, name, style, default, takes, takes_space, help_text, example_in, example_out in _detoken.passes():
        text = (f'"{language}" ({name}), style="{style}"{" (its default)" if default else ""}: {help_text}'
                f'{"; reads the dictionary" if takes else ""}'
                f'{"; takes cjk_latin_space" if takes_space else ""}.')
        paragraphs.append(textwrap.fill(text, 76, subsequent_indent="    ") +
                          f"\n    {example_in!r} -> {example_out!r}")
    return "\n".join(paragraphs)


def _subword_list():
    """The registry's subword forms, as help(Detokenizer) shows them."""
    return "\n".join(textwrap.fill(f'subword="{name}": {help_text}.', 76, subsequent_indent="    ")
                     for name, help_text, _ in _detoken.subword_forms())


class Detokenizer:
    __doc__ = f"""A detokenizer for one language, made once and used for any number of texts.

Detokenizer(lang="zh", dictionary=None, verbose=False, style=None, *, cjk_latin_space=False, subword=None)

lang: a language code; those below have rules of their own (languages()
    lists them), any other code of two or three letters gets the rules most
    languages share; a language tag as BCP 47 or a POSIX locale writes it
    (pt-BR, zh-Hant-TW, de_DE.UTF-8) gets those of its language; anything
    else raises ValueError.
style: one of the language's styles, as below; None is its default. A
    style the language does not have (or "") raises ValueError.
cjk_latin_space: one space between a Han character and a Latin word or
    number, for the styles that take it (below); True with any other style
    raises ValueError.
dictionary: path of a punctuation dictionary (three tab-separated fields a
    line), as str, bytes or os.PathLike, for the passes that read one
    (below); None uses the shipped one (the punct.dict beside the module,
    else the copy built into it). A file that cannot be read raises
    OSError (FileNotFoundError when it is missing), one that gives no entry
    ValueError, and a dictionary for a pass that reads none ValueError.
subword: the input is a neural model's subword units, undone on each
    line first, by one of the forms below; None for none. An unknown form
    (or "") raises ValueError. After "bpe" and "spm-tok" the language's
    rules run; after "spm" and "joiner" they do not, and a dictionary or
    cjk_latin_space raises ValueError.
verbose: report the dictionary load, and a language without rules of its
    own, on sys.stderr.

{_pass_list()}

{_subword_list()}

Objects never change once made: they are safe to use from several threads
at once, and they pickle by value (the dictionary's contents travel).
"""

    __slots__ = ("_pass", "_lang", "_style", "_default_style", "_cjk_latin_space", "_subword", "_dictionary",
                 "_entries")

    def __init__(self, lang="zh", dictionary=None, verbose=False, style=None, *, cjk_latin_space=False,
                 subword=None):
        """__init__(self, lang: str = 'zh', dictionary: str | bytes | os.PathLike | None = None, verbose: bool = False, style: str | None = None, *, cjk_latin_space: bool = False, subword: str | None = None) -> None

        See help(Detokenizer)."""
        style, is_default, takes_dictionary, note = _choose_pass(lang, style, cjk_latin_space, dictionary, subword)
        if note and verbose:
            print(f"detoken: {note}", file=sys.stderr)
        source, entries = None, None
        if takes_dictionary:
            source, entries = _load_dictionary(dictionary, verbose)
        self._set(lang, style, is_default, cjk_latin_space, subword, source, entries)

    def _set(self, lang, style, is_default, cjk_latin_space, subword, source, entries):
        self._pass = _detoken.make_pass(lang, style, entries, cjk_latin_space, subword or "")
        self._lang = lang
        self._style = style
        self._default_style = is_default
        self._cjk_latin_space = cjk_latin_space
        self._subword = subword
        self._dictionary = source
        self._entries = entries

    def __getattr__(self, name):
        # Reached only for a missing attribute: on an object that __init__
        # never made (Detokenizer.__new__, a pickle that does not restore one).
        if name in Detokenizer.__slots__:
            raise ValueError("this Detokenizer is not initialised; make one with Detokenizer(lang, ...)")
        raise AttributeError(f"'Detokenizer' object has no attribute '{name}'")

    def detokenize(self, text):
        """detokenize(text: str | bytes | list | tuple) -> str | bytes

        The running text of a text: each of its lines on its own, as the
        library's line operation gives it, with its line end ("\\n" or
        "\\r\\n") kept; a carriage return inside a line is removed. A list or
        tuple of tokens is the text of the tokens joined by spaces. str in
        gives str out, bytes in bytes out, for text that is not UTF-8 (tokens
        all str or all bytes; an empty list gives ""); a str with a lone
        surrogate raises UnicodeEncodeError."""
        # str and bytes straight to the core, at no cost to the common call;
        # only what it refuses may be a list of tokens.
        try:
            return self._pass.detokenize(text)
        except TypeError:
            if not isinstance(text, (list, tuple)):
                raise
        return self._pass.detokenize(_tokens_text(text))

    __call__ = detokenize

    def detokenize_lines(self, lines, threads=1):
        """detokenize_lines(lines: Iterable[str | bytes], threads: int = 1) -> list[str | bytes]

        The running text of every line of an iterable, in a list in input
        order, on `threads` threads (0: one per core; at most {max}), with the
        interpreter lock released while the lines are worked on. Each item is
        a line: its own line end ("\\n" or "\\r\\n"), as a file's lines have
        one, is removed; a line break inside it stays, as detokenize() keeps
        it. Ctrl-C stops it between blocks of lines with KeyboardInterrupt."""
        return self._pass.detokenize_lines(lines, _thread_count(threads))

    detokenize_lines.__doc__ = detokenize_lines.__doc__.format(max=_detoken.MAX_THREADS)

    def detokenize_with_ranges(self, line):
        """detokenize_with_ranges(line: str | bytes) -> tuple[str | bytes, list[tuple[int, int]]]

        The running text of one line, as detokenize() gives it, and where
        each token of the line went in it: one (begin, end) for each token
        (a run of characters other than the space), in order and apart,
        text[begin:end] the part of the text the token became; every
        character of the text outside them is a space. A token that writes
        nothing (a lone "@@") gets an empty range where it would have stood.

            >>> import detoken
            >>> d = detoken.Detokenizer("en", style="classic")
            >>> d.detokenize_with_ranges("He said , &quot; hi &quot; .")
            ('He said, "hi".', [(0, 2), (3, 7), (7, 8), (9, 10), (10, 12), (12, 13), (13, 14)])

        A str gives str and offsets in characters (str indices); bytes give
        bytes and offsets in bytes, for text that is not UTF-8. Bytes of a
        str's result that are not UTF-8 (a dictionary form that is not)
        become U+FFFD, one for each ill-formed subpart, as the command's
        --json writes them. The line's own line end ("\\n" or "\\r\\n") is
        dropped; a line feed before it raises ValueError (split the text
        into lines first); a carriage return inside the line is removed."""
        return self._pass.detokenize_with_ranges(line)

    def detokenize_lines_with_ranges(self, lines, threads=1):
        """detokenize_lines_with_ranges(lines: Iterable[str | bytes], threads: int = 1) -> list[tuple[str | bytes, list[tuple[int, int]]]]

        detokenize_with_ranges() of every line of an iterable, in a list in
        input order, on `threads` threads (0: one per core), with the
        interpreter lock released while the lines are worked on, as
        detokenize_lines() runs them. An item that is more than one line
        raises ValueError, after the lines before it are worked on."""
        return self._pass.detokenize_lines_with_ranges(lines, _thread_count(threads))

    def detokenize_iter(self, lines, threads=1):
        """detokenize_iter(lines: Iterable[str | bytes], threads: int = 1) -> Iterator[str | bytes]

        The results of detokenize_lines(lines, threads) one by one, in input
        order, while the lines are read: what it holds is a few blocks of
        lines, however long the input (an open file works). Over an input
        that does not say its length, the first block is one line and
        blocks grow while the lines come quickly, so the first result comes
        at once; lines that come slowly are given as they come. Leaving the
        loop early stops its threads; an exception of the iterable is raised
        after the results of the lines before it. A process forked while it
        ran on several threads cannot go on with it (RuntimeError); it can
        start its own."""
        blocks = self._pass.line_blocks(lines, _thread_count(threads))
        return _results(blocks)

    @property
    def lang(self):
        """The language code: "zh", "en", "fr", ..."""
        return self._lang

    @property
    def style(self):
        """The style of the language: "classic", "original", ..."""
        return self._style

    @property
    def cjk_latin_space(self):
        """Whether one space stands between Han characters and Latin words."""
        return self._cjk_latin_space

    @property
    def subword(self):
        """The subword form undone first ("bpe", "spm", ...), or None."""
        return self._subword

    @property
    def dictionary(self):
        """Path of the dictionary as it was loaded (None for a language without
        one, and for the copy of the shipped one built into the module)."""
        return self._dictionary

    def __repr__(self):
        text = f"Detokenizer(lang={self._lang!r}"
        if self._dictionary is not None:
            text += f", dictionary={self._dictionary!r}"
        if not self._default_style:
            text += f", style={self._style!r}"
        if self._cjk_latin_space:
            text += ", cjk_latin_space=True"
        if self._subword is not None:
            text += f", subword={self._subword!r}"
        return text + ")"

    def __reduce__(self):
        # By value: the dictionary's entries travel, not a path that may not
        # exist where the object is unpickled.
        return _restore, (self._lang, self._dictionary, self._entries, self._style, self._cjk_latin_space,
                          self._subword)


def _restore(lang, dictionary, entries, style, cjk_latin_space=False, subword=None):
    """The Detokenizer that __reduce__ describes (pickles made before
    cjk_latin_space existed have four arguments, before subword five)."""
    style, is_default, _, _ = _choose_pass(lang, style, cjk_latin_space, subword=subword)
    restored = object.__new__(Detokenizer)
    restored._set(lang, style, is_default, cjk_latin_space, subword, dictionary, entries)
    return restored
