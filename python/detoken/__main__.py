"""python -m detoken: the detoken command's line filter (-l, -d, -j, ...)."""
import signal
import sys

from ._detoken import _run_filter


def main() -> int:
    # As a filter: Ctrl-C ends it at once, and it ends quietly when the
    # reader of its output goes away.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    return _run_filter(["detoken"] + sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
