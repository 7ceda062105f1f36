"""Typed uses of the package, checked by mypy --strict (test_typing.py); never run."""
from typing import Iterator, List, Tuple, Union

import detoken

d = detoken.Detokenizer("en", style="original")
text: str = d.detokenize("a , b .\nc , d")
raw: bytes = d.detokenize(b"a , b")
joined: str = d.detokenize(["a", ",", "b"])
joined_raw: bytes = d((b"a", b","))
called: str = d("a , b")
lines: list[str] = d.detokenize_lines(["a , b", "c , d"])
raw_lines: List[bytes] = d.detokenize_lines([b"a , b"], threads=4)
either: List[Union[str, bytes]] = d.detokenize_lines(["a", b"b"])
with open("in.tok", encoding="utf-8") as text_file:
    streamed: Iterator[str] = d.detokenize_iter(text_file, threads=2)
with open("in.tok", "rb") as binary_file:
    streamed_raw: Iterator[bytes] = d.detokenize_iter(binary_file)
upper = [line.upper() for line in d.detokenize_iter(["a , b"], threads=0)]
generated: Iterator[str] = d.detokenize_iter(f"{i} , x" for i in range(3))
languages: list[detoken.Language] = detoken.languages()
styles: Tuple[str, ...] = languages[0].styles
default: str = languages[0].default_style
zh = detoken.Detokenizer("zh", "my.dict", style="mixed", cjk_latin_space=True)
space: bool = zh.cjk_latin_space
where: Union[str, None] = zh.dictionary
pieces = detoken.Detokenizer("de", subword="bpe")
form: Union[str, None] = pieces.subword
ranged: Tuple[str, List[Tuple[int, int]]] = d.detokenize_with_ranges("a , b")
ranged_raw: Tuple[bytes, List[Tuple[int, int]]] = d.detokenize_with_ranges(b"a , b")
ranged_lines: List[Tuple[str, List[Tuple[int, int]]]] = d.detokenize_lines_with_ranges(["a , b"], threads=2)
begin, end = ranged_lines[0][1][0]
