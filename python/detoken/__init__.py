"""Detokenization of machine translation output into running text.

    >>> import detoken
    >>> detoken.Detokenizer("en")("He said , &quot; hi &quot; .")
    'He said, "hi".'

Detokenizer("zh") writes Chinese running text with the shipped punctuation
dictionary's full-width forms; detokenize_lines() runs a batch of lines on
several threads. `python -m detoken` is the detoken command's line filter.
"""
from ._detoken import Detokenizer, __version__

__all__ = ["Detokenizer", "__version__"]
