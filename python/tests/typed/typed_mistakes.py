"""Mistakes that mypy must report on each line marked E, and on no other
(test_typing.py); never run."""
import detoken

d = detoken.Detokenizer("en")
wrong: bytes = d.detokenize("a , b")  # E
wrong_back: str = d.detokenize(b"a , b")  # E
wrong_list: list[str] = d.detokenize_lines([b"a , b"])  # E
wrong_tokens: bytes = d(["a", ","])  # E
d.detokenize(3)  # E
d.detokenize(["a", b"b"])  # E
d.detokenize_lines("a , b", threads="2")  # E
wrong_stream: list[str] = d.detokenize_iter(["a"])  # E
detoken.Detokenizer("zh", None, False, "mixed", True)  # E
detoken.Detokenizer("zh", cjk_latin_space="yes")  # E
detoken.Detokenizer("de", subword=True)  # E
form: str = detoken.Detokenizer("de", subword="bpe").subword  # E
number: int = detoken.languages()[0].default_style  # E
wrong_ranged: bytes = d.detokenize_with_ranges("a , b")[0]  # E
d.detokenize_with_ranges(["a", ","])  # E
wrong_ranges: list[str] = d.detokenize_lines_with_ranges(["a"])  # E
fine: str = d.detokenize("a")
