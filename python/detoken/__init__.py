"""Detokenization of machine translation output into running text.

    >>> import detoken
    >>> detoken.Detokenizer("en")("He said , &quot; hi &quot; .")
    'He said, "hi".'

Detokenizer("zh") writes Chinese running text with the shipped punctuation
dictionary's full-width forms; detokenize_lines() runs a batch of lines on
several threads. `python -m detoken` is the detoken command's line filter.
"""
import operator
import os
import sys
import textwrap

from . import _detoken
from ._detoken import __version__

__all__ = ["Detokenizer", "__version__"]

# The shipped dictionary lies beside the module, in the build tree as in an
# installed package.
_SHIPPED_DICTIONARY = os.path.join(os.path.dirname(__file__), "punct.dict")


def _choose_pass(lang, style):
    """(style, is_default, takes_dictionary, note) of the registry's pass for
    lang and style (None: the language's default); ValueError with the
    registry's message when there is none."""
    if not isinstance(lang, str):
        raise TypeError(f"lang must be a str, not {type(lang).__name__}")
    if style is not None and not isinstance(style, str):
        raise TypeError(f"style must be a str or None, not {type(style).__name__}")
    chosen, is_default, takes_dictionary, note, error = _detoken.choose_pass(lang, style or "")
    if error:
        raise ValueError(error)
    return chosen, is_default, takes_dictionary, note


def _path_bytes(path):
    """A path as the system takes it: str, bytes or os.PathLike, as open() does."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def _load_dictionary(dictionary, verbose):
    """(path, entries) of the dictionary at `dictionary`, or of the shipped one."""
    if dictionary is None:
        found, error = _detoken.find_dictionary([_path_bytes(_SHIPPED_DICTIONARY)])
        if not found:
            raise ValueError(os.fsdecode(error) + "; pass dictionary=PATH")
        path = found
    else:
        path = _path_bytes(dictionary)
    source = os.fsdecode(path)
    errno, error, entries, warnings = _detoken.load_dictionary(path)
    if errno:
        raise OSError(errno, os.strerror(errno), source)
    if error:
        raise ValueError(os.fsdecode(error))
    if not entries:
        raise ValueError(f"{source}: no dictionary entries (lines of a token and its two forms, separated by tabs)")
    if verbose:
        for warning in warnings:
            print(os.fsdecode(warning), file=sys.stderr)
        print(f"detoken: loaded {source}: {len(entries)} {'entry' if len(entries) == 1 else 'entries'}",
              file=sys.stderr)
    return source, tuple(entries)


def _pass_list():
    """The registry's passes, as help(Detokenizer) shows them."""
    paragraphs = []
    for language, name, style, default, takes, help_text, example_in, example_out in _detoken.passes():
        text = (f'"{language}" ({name}), style="{style}"{" (its default)" if default else ""}: {help_text}'
                f'{"; reads the dictionary" if takes else ""}.')
        paragraphs.append(textwrap.fill(text, 76, subsequent_indent="    ") +
                          f"\n    {example_in!r} -> {example_out!r}")
    return "\n".join(paragraphs)


class Detokenizer:
    __doc__ = f"""A detokenizer for one language, made once and used for any number of texts.

Detokenizer(lang="zh", dictionary=None, verbose=False, style=None)

lang: a language code; those below have rules of their own, any other code
    of two or three lowercase letters gets the rules most languages share,
    anything else raises ValueError.
style: one of the language's styles, as below; None is its default. A
    style the language does not have raises ValueError.
dictionary: path of a punctuation dictionary for "zh" (three tab-separated
    fields a line), as str, bytes or os.PathLike; None uses the shipped one.
    A file that cannot be read raises OSError (FileNotFoundError when it is
    missing), one that gives no entry ValueError.
verbose: report the dictionary load, and a language without rules of its
    own, on sys.stderr.

{_pass_list()}

Objects never change once made: they are safe to use from several threads
at once, and they pickle by value (the dictionary's contents travel).
"""

    __slots__ = ("_pass", "_lang", "_style", "_default_style", "_dictionary", "_entries")

    def __init__(self, lang="zh", dictionary=None, verbose=False, style=None):
        """__init__(self, lang: str = 'zh', dictionary: str | bytes | os.PathLike | None = None, verbose: bool = False, style: str | None = None) -> None

        See help(Detokenizer)."""
        style, is_default, takes_dictionary, note = _choose_pass(lang, style)
        if note and verbose:
            print(f"detoken: {note}", file=sys.stderr)
        source, entries = None, None
        if takes_dictionary:
            source, entries = _load_dictionary(dictionary, verbose)
        self._set(lang, style, is_default, source, entries)

    def _set(self, lang, style, is_default, source, entries):
        self._pass = _detoken.make_pass(lang, style, entries)
        self._lang = lang
        self._style = style
        self._default_style = is_default
        self._dictionary = source
        self._entries = entries

    def __getattr__(self, name):
        # Reached only for a missing attribute: on an object that __init__
        # never made (Detokenizer.__new__, a pickle that does not restore one).
        if name in Detokenizer.__slots__:
            raise ValueError("this Detokenizer is not initialised; make one with Detokenizer(lang, ...)")
        raise AttributeError(f"'Detokenizer' object has no attribute '{name}'")

    def detokenize(self, text):
        """detokenize(text: str | bytes) -> str | bytes

        The running text of one line, as the library's line operation gives it
        (carriage returns and line feeds are removed). bytes in gives bytes out,
        for text that is not UTF-8; a str with a lone surrogate raises
        UnicodeEncodeError."""
        return self._pass.detokenize(text)

    def __call__(self, text):
        """The same as detokenize(text)."""
        return self._pass.detokenize(text)

    def detokenize_lines(self, lines, threads=1):
        """detokenize_lines(lines: Iterable[str | bytes], threads: int = 1) -> list[str | bytes]

        detokenize() of every line of an iterable, in input order, on `threads`
        threads (0: one per core; at most {max}), with the interpreter lock
        released while the lines are worked on. Ctrl-C stops it between blocks
        of lines with KeyboardInterrupt."""
        count = operator.index(threads)
        if not 0 <= count <= _detoken.MAX_THREADS:
            raise ValueError(f"threads must be {_detoken.THREAD_COUNT_RANGE} (0: one per core), not {count}")
        return self._pass.detokenize_lines(lines, count)

    detokenize_lines.__doc__ = detokenize_lines.__doc__.format(max=_detoken.MAX_THREADS)

    @property
    def lang(self):
        """The language code: "zh", "en", "fr", ..."""
        return self._lang

    @property
    def style(self):
        """The style of the language: "classic", "original", ..."""
        return self._style

    @property
    def dictionary(self):
        """Path of the dictionary as it was loaded (None for a language without one)."""
        return self._dictionary

    def __repr__(self):
        text = f"Detokenizer(lang={self._lang!r}"
        if self._dictionary is not None:
            text += f", dictionary={self._dictionary!r}"
        if not self._default_style:
            text += f", style={self._style!r}"
        return text + ")"

    def __reduce__(self):
        # By value: the dictionary's entries travel, not a path that may not
        # exist where the object is unpickled.
        return _restore, (self._lang, self._dictionary, self._entries, self._style)


def _restore(lang, dictionary, entries, style):
    """The Detokenizer that __reduce__ describes."""
    style, is_default, _, _ = _choose_pass(lang, style)
    restored = object.__new__(Detokenizer)
    restored._set(lang, style, is_default, dictionary, entries)
    return restored
