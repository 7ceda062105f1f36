"""python -m detoken: the detoken command's line filter (-l, -d, -j, ...)."""
import os
import signal
import sys

from . import _SHIPPED_DICTIONARY
from ._detoken import run_filter


def main() -> int:
    # As a filter: Ctrl-C ends it at once, and it ends quietly when the
    # reader of its output goes away.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    # The arguments as the system gave them: a file name need not be UTF-8.
    # A standard stream closed at the start has no sys.__stdin__ or
    # sys.__stdout__, though a file may have taken its number since.
    return run_filter([os.fsencode(arg) for arg in ["detoken", *sys.argv[1:]]],
                      [os.fsencode(_SHIPPED_DICTIONARY)], sys.__stdin__ is None, sys.__stdout__ is None)


if __name__ == "__main__":
    sys.exit(main())
