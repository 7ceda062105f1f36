from os import PathLike
from typing import Callable, Iterable, Iterator, List, NamedTuple, Optional, Tuple, Union, overload

__version__: str

_Entries = Tuple[Tuple[bytes, bytes, bytes], ...]

class Language(NamedTuple):
    code: str
    name: str
    styles: Tuple[str, ...]
    default_style: str

def languages() -> List[Language]: ...

class Detokenizer:
    """A detokenizer for one language ("zh", "en", "fr", ...), made once, used for any number of texts."""

    def __init__(
        self,
        lang: str = "zh",
        dictionary: Optional[Union[str, bytes, PathLike[str], PathLike[bytes]]] = None,
        verbose: bool = False,
        style: Optional[str] = None,
        *,
        cjk_latin_space: bool = False,
        subword: Optional[str] = None,
    ) -> None: ...
    @property
    def lang(self) -> str: ...
    @property
    def style(self) -> str: ...
    @property
    def cjk_latin_space(self) -> bool: ...
    @property
    def subword(self) -> Optional[str]: ...
    @property
    def dictionary(self) -> Optional[str]: ...
    # A text, or a list or tuple of its tokens: str gives str, bytes bytes.
    @overload
    def detokenize(self, text: str) -> str: ...
    @overload
    def detokenize(self, text: bytes) -> bytes: ...
    @overload
    def detokenize(self, text: Union[List[str], Tuple[str, ...]]) -> str: ...
    @overload
    def detokenize(self, text: Union[List[bytes], Tuple[bytes, ...]]) -> bytes: ...
    @overload
    def __call__(self, text: str) -> str: ...
    @overload
    def __call__(self, text: bytes) -> bytes: ...
    @overload
    def __call__(self, text: Union[List[str], Tuple[str, ...]]) -> str: ...
    @overload
    def __call__(self, text: Union[List[bytes], Tuple[bytes, ...]]) -> bytes: ...
    # All str gives a list of str, all bytes one of bytes; a list is
    # invariant, so the narrow forms "overlap" the mixed one.
    @overload
    def detokenize_lines(self, lines: Iterable[str], threads: int = 1) -> List[str]: ...  # type: ignore[misc]
    @overload
    def detokenize_lines(self, lines: Iterable[bytes], threads: int = 1) -> List[bytes]: ...  # type: ignore[misc]
    @overload
    def detokenize_lines(self, lines: Iterable[Union[str, bytes]], threads: int = 1) -> List[Union[str, bytes]]: ...
    # Each token's (begin, end) of the text: characters of a str, bytes of bytes.
    @overload
    def detokenize_with_ranges(self, line: str) -> Tuple[str, List[Tuple[int, int]]]: ...
    @overload
    def detokenize_with_ranges(self, line: bytes) -> Tuple[bytes, List[Tuple[int, int]]]: ...
    @overload
    def detokenize_lines_with_ranges(  # type: ignore[misc]
        self, lines: Iterable[str], threads: int = 1
    ) -> List[Tuple[str, List[Tuple[int, int]]]]: ...
    @overload
    def detokenize_lines_with_ranges(  # type: ignore[misc]
        self, lines: Iterable[bytes], threads: int = 1
    ) -> List[Tuple[bytes, List[Tuple[int, int]]]]: ...
    @overload
    def detokenize_lines_with_ranges(
        self, lines: Iterable[Union[str, bytes]], threads: int = 1
    ) -> List[Tuple[Union[str, bytes], List[Tuple[int, int]]]]: ...
    @overload
    def detokenize_iter(self, lines: Iterable[str], threads: int = 1) -> Iterator[str]: ...
    @overload
    def detokenize_iter(self, lines: Iterable[bytes], threads: int = 1) -> Iterator[bytes]: ...
    @overload
    def detokenize_iter(self, lines: Iterable[Union[str, bytes]], threads: int = 1) -> Iterator[Union[str, bytes]]: ...
    def __reduce__(
        self,
    ) -> Tuple[Callable[..., "Detokenizer"], Tuple[str, Optional[str], Optional[_Entries], str, bool, Optional[str]]]: ...
