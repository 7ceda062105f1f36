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
    return run_filter([os.fsencode(arg) for arg in ["detoken", *sys.argv[1:]]],
                      [os.fsencode(_SHIPPED_DICTIONARY)])


if __name__ == "__main__":
    sys.exit(main())
