from os import PathLike
from typing import Callable, Iterable, List, Optional, Tuple, Union, overload

__version__: str

_Entries = Tuple[Tuple[bytes, bytes, bytes], ...]

class Detokenizer:
    """A detokenizer for one language ("zh", "en", "fr", ...), made once, used for any number of texts."""

    def __init__(
        self,
        lang: str = "zh",
        dictionary: Optional[Union[str, bytes, PathLike]] = None,
        verbose: bool = False,
        style: Optional[str] = None,
    ) -> None: ...
    @property
    def lang(self) -> str: ...
    @property
    def style(self) -> str: ...
    @property
    def dictionary(self) -> Optional[str]: ...
    @overload
    def detokenize(self, text: str) -> str: ...
    @overload
    def detokenize(self, text: bytes) -> bytes: ...
    @overload
    def __call__(self, text: str) -> str: ...
    @overload
    def __call__(self, text: bytes) -> bytes: ...
    def detokenize_lines(
        self, lines: Iterable[Union[str, bytes]], threads: int = 1
    ) -> List[Union[str, bytes]]: ...
    def __reduce__(
        self,
    ) -> Tuple[Callable[..., "Detokenizer"], Tuple[str, Optional[str], Optional[_Entries], str]]: ...
