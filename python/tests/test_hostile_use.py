"""The package under hostile use: bad thread counts, objects without their
state, the interpreter exiting or interrupted mid-call, threads that cannot
start, dictionaries that block or fail, and paths that are not UTF-8. What
could end the process runs in a child interpreter."""
import errno
import os
import pickle
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import detoken


@pytest.mark.parametrize("method", ["detokenize_lines", "detokenize_iter"])
@pytest.mark.parametrize("threads", [-1, 1025, 1 << 30, 2**32 - 1, 2**32 + 1, 2**64, -(2**70)])
def test_a_thread_count_outside_the_rule_is_a_value_error(threads, method, run_python):
    # Once a crash (SIGFPE, SIGABRT) or a signature dump: in a child.
    run = run_python(f"""
import detoken
try:
    detoken.Detokenizer("en").{method}(["a , b"], threads={threads})
except ValueError as error:
    print(error)
""")
    assert (run.returncode, run.stdout, run.stderr) == \
        (0, f"threads must be 0 to 1024 (0: one per core), not {threads}\n", "")


def test_the_thread_rule_is_the_commands():
    d = detoken.Detokenizer("zh")
    lines = [f"{i} , {i}" for i in range(3000)]
    expected = [d(line) for line in lines]
    for threads in [0, 1, 2, 1024, True]:
        assert d.detokenize_lines(lines, threads=threads) == expected
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        d.detokenize_lines(lines, threads=2.0)
    assert (detoken._detoken.MAX_THREADS, detoken._detoken.THREAD_COUNT_RANGE) == (1024, "0 to 1024")


def test_an_object_without_its_state_raises_and_never_crashes(run_python):
    run = run_python("""
import pickle
import detoken

D = detoken.Detokenizer
# The object that __new__ makes, and the one of a pickle that never calls
# __init__ (protocol 2: the class, no arguments, NEWOBJ).
for made in [D.__new__(D), pickle.loads(b"\\x80\\x02cdetoken\\nDetokenizer\\n)\\x81.")]:
    for use in [repr, pickle.dumps, lambda d: d.detokenize("a , b"), lambda d: d("a , b"),
                lambda d: d.detokenize_lines(["a , b"]), lambda d: d.lang]:
        try:
            print("returned", repr(use(made)))
        except ValueError as error:
            print(error)
# The core's objects have no way to be made but by the package.
for P in [detoken._detoken.Pass, detoken._detoken.LineBlocks]:
    for make in [P, lambda: P.__new__(P), lambda: object.__new__(P)]:
        try:
            make()
            print("made")
        except TypeError:
            print("TypeError")
""")
    unmade = "this Detokenizer is not initialised; make one with Detokenizer(lang, ...)\n"
    assert (run.returncode, run.stdout, run.stderr) == (0, unmade * 12 + "TypeError\n" * 6, "")


def test_unknown_attributes_still_say_so():
    d = detoken.Detokenizer("en")
    with pytest.raises(AttributeError, match="'Detokenizer' object has no attribute 'langs'"):
        d.langs  # noqa: B018
    assert not hasattr(d, "langs") and hasattr(d, "lang")


EXIT_WHILE_WORKING = """
import sys, threading, time
import detoken

mode, threads = sys.argv[1], int(sys.argv[2])
d = detoken.Detokenizer("zh")
lines = ['a , b c , " d "'] * 200000
long_line = "x , y " * 20000  # over 64 KiB: detokenized without the lock
started = threading.Event()

def work():
    started.set()
    while True:
        if mode == "lines":
            d.detokenize_lines(lines, threads=threads)
        elif mode == "iter":
            for _ in d.detokenize_iter(lines, threads=threads):
                pass
        else:
            d.detokenize(long_line)

threading.Thread(target=work, daemon=True).start()
started.wait()
time.sleep(0.3)
print("exiting", flush=True)
"""


@pytest.mark.parametrize("mode, threads", [("lines", 1), ("lines", 4), ("iter", 1), ("iter", 4), ("text", 1)])
def test_the_interpreter_exits_normally_while_a_daemon_thread_is_inside(mode, threads, run_python):
    # The daemon thread takes the lock back after the interpreter began to
    # exit, and is ended there; it used to abort the process (status 134).
    for _ in range(3):
        run = run_python(EXIT_WHILE_WORKING, mode, str(threads))
        assert (run.returncode, run.stdout, run.stderr) == (0, "exiting\n", "")


INTERRUPTED = """
import itertools, sys
import detoken

threads, dictionary, method = int(sys.argv[1]), sys.argv[2], sys.argv[3]
d = detoken.Detokenizer("zh", dictionary)
line = ", " * 500000  # a comma the dictionary lacks is dropped: each result is ''
assert d(line) == ""
source = itertools.repeat(line, 10**6)  # hours of work, made in C: no Python code runs between blocks
before = sys.getrefcount(line)
print("started", flush=True)
try:
    if method == "lines":
        d.detokenize_lines(source, threads=threads)
    else:
        for result in d.detokenize_iter(source, threads=threads):
            pass
        del result
    print("finished")
except KeyboardInterrupt:
    # Every reference the call took is given back, and the object works on.
    print("interrupted", sys.getrefcount(line) - before, d.detokenize_lines(["a . b"], threads=threads))
"""


@pytest.mark.parametrize("method", ["lines", "iter"])
@pytest.mark.parametrize("threads", [1, 4])
def test_sigint_stops_detokenize_lines_between_blocks(threads, method, tmp_path):
    dictionary = tmp_path / "stop.dict"
    dictionary.write_text(".\t\u3002\t\u3002\n", encoding="utf-8")
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(threads), str(dictionary), method],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = child.communicate(timeout=60)
        waited = time.monotonic() - sent
    finally:
        child.kill()
        child.wait()
    assert (child.returncode, out, err) == (0, "interrupted 0 ['a\u3002b']\n", "")
    assert waited < 5, f"KeyboardInterrupt came {waited:.1f} s after SIGINT"


THREADS_THAT_CANNOT_START = """
import resource, threading
import detoken

def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

d = detoken.Detokenizer("zh")
lines = [f"{i} , \\" {i} \\"" for i in range(20000)]
expected = d.detokenize_lines(lines)
limit = address_space() + (256 << 20)  # room for a few thread stacks, not for 200
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
release, started = threading.Event(), []
try:
    for _ in range(200):
        started.append(threading.Thread(target=release.wait))
        started[-1].start()
except RuntimeError:
    started.pop()
release.set()
for thread in started:
    thread.join()
print("limited" if len(started) < 200 else "not limited")
try:
    print("same" if d.detokenize_lines(lines, threads=200) == expected else "different")
except (RuntimeError, MemoryError, OSError) as error:
    print(type(error).__name__)
print(d.detokenize_lines(["a , b"], threads=2))
"""


def test_threads_that_cannot_start_never_abort_the_interpreter(run_python):
    # It runs on the threads that started, or raises; it used to abort.
    run = run_python(THREADS_THAT_CANNOT_START)
    assert run.returncode == 0, run.stderr
    limited, outcome, after = run.stdout.splitlines()
    assert limited == "limited"
    assert outcome in {"same", "RuntimeError", "MemoryError", "OSError"}
    assert after == "['a, b']"


def test_a_dictionary_that_blocks_leaves_the_interpreter_free(tmp_path, run_python):
    # A FIFO that another Python thread feeds: read under the lock, the
    # feeder could never run.
    run = run_python("""
import os, sys, threading
import detoken

fifo = sys.argv[1]
os.mkfifo(fifo)

def feed():
    with open(fifo, "wb") as pipe:
        pipe.write(",\\t\\uff0c\\t\\uff0c\\n".encode())

threading.Thread(target=feed).start()
print(detoken.Detokenizer("zh", fifo, style="classic")("a , b"))
""", str(tmp_path / "dict.fifo"), timeout=30)
    assert (run.returncode, run.stdout, run.stderr) == (0, "a\uff0cb\n", "")


def test_dictionary_paths_follow_pythons_conventions(tmp_path):
    name = os.fsencode(tmp_path) + b"/caf\xe9.dict"  # not UTF-8
    with open(name, "wb") as f:
        f.write(",\t<c>\t<c>\n".encode())
    for path in [name, os.fsdecode(name), Path(os.fsdecode(name))]:
        d = detoken.Detokenizer("zh", path, style="classic")
        assert (d("a , b"), d.dictionary) == ("a<c>b", os.fsdecode(name))
        copy = pickle.loads(pickle.dumps(d))
        assert (copy("a , b"), copy.dictionary, repr(copy)) == ("a<c>b", d.dictionary, repr(d))
    for path in ["a\0b", b"a\0b", Path("a\0b")]:
        with pytest.raises(ValueError, match="^embedded null byte$"):
            detoken.Detokenizer("zh", path)
    with pytest.raises(TypeError, match="expected str, bytes or os.PathLike object, not int"):
        detoken.Detokenizer("zh", 3)
    with pytest.raises(FileNotFoundError) as error:
        detoken.Detokenizer("zh", name + b".missing")
    assert error.value.filename == os.fsdecode(name + b".missing")


@pytest.mark.parametrize("option, value", [
    ("lang", "x" * (1 << 20)), ("lang", "\u00e9" * (1 << 20)), ("lang", "en-" + "x" * (1 << 20)),
    ("style", "s" * (1 << 20)),
], ids=["code", "accented code", "tag", "style"])
def test_a_megabyte_value_is_echoed_cut_as_the_command_echoes_it(option, value, detoken_binary):
    # The whole value was in the message, a megabyte of it.
    options = {"lang": value} if option == "lang" else {"lang": "en", "style": value}
    with pytest.raises(ValueError) as error:
        detoken.Detokenizer(**options)
    message = str(error.value)
    assert len(message) < 200 and value[:32] + "...'" in message and value[:33] not in message
    # The command's words for the same value (an argument of a megabyte is
    # more than the system passes: the cut is the same for 50,000 characters).
    flags = {"lang": "-l", "style": "--style"}
    args = [word for name, given in options.items() for word in (flags[name], given[:50_000])]
    command = subprocess.run([detoken_binary, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert (command.returncode, command.stdout, command.stderr) == \
        (2, "", f"detoken: {message}; try 'detoken --help'\n")


def test_python_m_detoken_reads_a_file_name_that_is_not_utf8(detoken_binary, tmp_path):
    (tmp_path / os.fsdecode(b"caf\xe9.tok")).write_bytes("caf\u00e9 , ok\n\" x \"\n".encode())
    (tmp_path / os.fsdecode(b"caf\xe9.dict")).write_bytes(b",\t<c>\t<c>\n\"\t<\t>\n")
    for args in [[b"caf\xe9.tok"], [b"-d", b"caf\xe9.dict", b"caf\xe9.tok"], [b"caf\xe9.missing"]]:
        python = subprocess.run([sys.executable, "-m", "detoken", *args], capture_output=True, cwd=tmp_path)
        command = subprocess.run([detoken_binary, *args], capture_output=True, cwd=tmp_path)
        assert (python.returncode, python.stdout, python.stderr) == \
            (command.returncode, command.stdout, command.stderr), args
        assert python.returncode == (1 if b"caf\xe9.missing" in args else 0)


@pytest.mark.parametrize("content", [b"", b", \xef\xbc\x8c \xef\xbc\x8c\n", b"only\ttwo\n\n"],
                         ids=["empty", "spaces", "no-three-fields"])
def test_a_dictionary_without_entries_is_an_error_naming_it(content, tmp_path):
    dictionary = tmp_path / "none.dict"
    dictionary.write_bytes(content)
    with pytest.raises(ValueError) as error:
        detoken.Detokenizer("zh", dictionary)
    assert str(error.value) == \
        f"{dictionary}: no dictionary entries (lines of a token and its two forms, separated by tabs)"
    with pytest.raises(ValueError, match="^/dev/null: no dictionary entries"):
        detoken.Detokenizer("zh", "/dev/null")


def test_a_dictionary_read_error_raises_the_systems_reason():
    # /proc/self/mem cannot be read at its start: the read fails with EIO.
    with pytest.raises(OSError) as error:
        detoken.Detokenizer("zh", "/proc/self/mem")
    assert (error.value.errno, error.value.strerror, error.value.filename) == \
        (errno.EIO, os.strerror(errno.EIO), "/proc/self/mem")


def test_a_byte_order_mark_before_the_first_entry_is_skipped(tmp_path):
    dictionary = tmp_path / "bom.dict"
    dictionary.write_bytes(b"\xef\xbb\xbf,\t<c>\t<c>\n.\t<p>\t<p>\n")
    assert detoken.Detokenizer("zh", dictionary, style="classic")("a , b .") == "a<c>b<p>"


def test_one_run_used_from_two_threads_at_once_is_refused(run_python):
    # A generator refuses a second caller; the run under it, reached
    # through the generator's frame, refuses one too, and never crashes.
    run = run_python("""
import threading
import detoken

d = detoken.Detokenizer("zh", style="classic")
line = "a , " * 20_000_000  # long: the call works on it without the lock for a while
reading = threading.Event()

def source():
    reading.set()  # the call has begun: it ends only after this line's work
    yield line
    yield "b , c"

results = d.detokenize_iter(source(), threads=1)
blocks = results.gi_frame.f_locals["blocks"]
outcomes = []

def other():
    reading.wait()
    for call in [lambda: next(blocks), blocks.close, lambda: next(results)]:
        try:
            call()
            outcomes.append("returned")
        except ValueError as error:
            outcomes.append(str(error))

thread = threading.Thread(target=other)
thread.start()
first = next(results)
thread.join()
print(outcomes)
print(len(first), list(results))
""", timeout=120)
    assert run.returncode == 0, run.stderr
    outcomes, results = run.stdout.splitlines()
    refused = "'detokenize_iter() is already running in another thread'"
    assert outcomes == f"[{refused}, {refused}, 'generator already executing']"
    assert results == "40000000 ['b\uff0cc']"


@pytest.mark.parametrize("method", ["detokenize_lines", "detokenize_iter"])
def test_a_list_that_another_thread_changes_gives_its_own_lines_and_never_crashes(method):
    # A list is read by index, as its iterator reads it, while the lock is
    # given up between blocks: another thread that shortens and lengthens it
    # meanwhile leaves each result one of its lines' and no line read freed.
    d = detoken.Detokenizer("en")
    words = [f"w{i} , x &apos;s ." for i in range(50)]
    expected = {d(word) for word in words}
    lines = words * 400
    stop = threading.Event()

    def change():
        while not stop.wait(0.0005):  # gives the lock back between changes
            del lines[len(lines) // 3:]
            lines.extend(words * 200)

    changer = threading.Thread(target=change)
    changer.start()
    try:
        for _ in range(3):
            if method == "detokenize_lines":
                results = d.detokenize_lines(lines, threads=4)
            else:
                results = [text for text in d.detokenize_iter(lines, threads=4)]
            assert results and set(results) <= expected
    finally:
        stop.set()
        changer.join()


def test_a_results_list_is_never_seen_half_made(run_python):
    # The list of a list's results is made its full length at once and is
    # out of the collector's sight until it is given: another thread that
    # walks gc.get_objects() meanwhile and reads every long list never
    # meets an empty item.
    run = run_python("""
import gc
import threading
import detoken

d = detoken.Detokenizer("en")
lines = ["a , b"] * 300000
stop = threading.Event()
seen = 0

def look():
    global seen
    while not stop.is_set():
        for item in gc.get_objects():
            if type(item) is list and len(item) > 1000:
                item[-1:]
                seen += 1

looker = threading.Thread(target=look)
looker.start()
try:
    for _ in range(6):
        results = d.detokenize_lines(lines, threads=4)
        assert len(results) == len(lines) and results[0] == results[-1] == "a, b"
finally:
    stop.set()
    looker.join()
print(seen > 0)
""", timeout=120)
    assert (run.returncode, run.stdout, run.stderr) == (0, "True\n", "")


STARVED = """
import itertools, sys, threading, time
import detoken

method, source, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
d = detoken.Detokenizer("en")
lines = ["a , b .", "c , &quot; d &quot; ."]

def endless():
    while True:
        yield from lines

def work():
    if method == "iter":
        for _ in d.detokenize_iter(endless() if source == "generator" else itertools.cycle(lines), threads=threads):
            pass
    big = lines * 500_000
    while True:  # endless too, one call after another
        d.detokenize_lines(big if source == "list" else itertools.islice(itertools.cycle(lines), 10**6),
                           threads=threads)

threading.Thread(target=work, daemon=True).start()
time.sleep(0.2)  # well into the run
waits = []
for _ in range(10):
    start = time.monotonic()
    time.sleep(0.01)
    waits.append(time.monotonic() - start)
print(max(waits), sorted(waits)[5])
"""


@pytest.mark.skipif(bool(os.environ.get("DETOKEN_SANITIZED")), reason="a sanitizer's slowness is its own")
@pytest.mark.parametrize("method, source", [("iter", "generator"), ("iter", "cycle"), ("lines", "list"),
                                            ("lines", "islice")])
@pytest.mark.parametrize("threads", [1, 2, 8])
def test_a_call_leaves_the_other_python_threads_their_turns(method, source, threads, run_python):
    # While a call runs over an endless or long input, another thread's
    # 10 ms sleeps come back within a few switch intervals (5 ms each),
    # with room for a loaded machine. The call used to drop and take back
    # the lock too often for a waiting thread ever to get it: at 2 threads
    # over a generator, ten sleeps took 20 to 70 s.
    run = run_python(STARVED, method, source, str(threads), timeout=120)
    assert run.returncode == 0, run.stderr
    worst, median = map(float, run.stdout.split())
    assert worst < 0.2 and median < 0.05, \
        f"of ten 10 ms sleeps the longest took {worst * 1000:.0f} ms, the median {median * 1000:.0f} ms"


FORKED = """
import os, signal, sys, time
import detoken

threads, use = int(sys.argv[1]), sys.argv[2]
d = detoken.Detokenizer("en")
results = d.detokenize_iter((f"{i} , x ." for i in range(100_000)), threads=threads)
first = next(results)
sys.stdout.flush()
child = os.fork()
if child == 0:
    try:
        if use == "next":
            print("child went on:", list(results) == [f"{i}, x." for i in range(1, 100_000)])
        elif use == "close":
            results.close()
            print("child closed")
    except RuntimeError as error:
        print("child:", error)
    print("child's own:", list(d.detokenize_iter(["a , b"], threads=threads)), flush=True)
    sys.exit(0)  # the interpreter's end drops what is left of the run
for _ in range(400):  # 20 s
    if os.waitpid(child, os.WNOHANG) != (0, 0):
        break
    time.sleep(0.05)
else:
    os.kill(child, signal.SIGKILL)
    os.waitpid(child, 0)
    print("the child hung")
print("parent:", first, sum(1 for _ in results))
"""


@pytest.mark.parametrize("use", ["next", "close", "leave"])
@pytest.mark.parametrize("threads", [1, 4])
def test_a_forked_child_cannot_hang_on_its_parents_iterator(threads, use, run_python):
    # The run's threads are in the parent: next() in the child waited for
    # them for ever, without the lock, deaf to Ctrl-C. Now it raises; with
    # one thread there is none, and the child goes on. Either way the child
    # can start its own, and the parent goes on.
    run = run_python(FORKED, str(threads), use, timeout=60)
    assert run.returncode == 0, run.stderr
    if use == "leave":
        child = []
    elif use == "close":
        child = ["child closed"]
    elif threads == 1:
        child = ["child went on: True"]
    else:
        child = ["child: detokenize_iter() cannot go on after os.fork(): its threads are in the process that "
                 "started it; start another one in this process"]
    assert run.stdout.splitlines() == [*child, "child's own: ['a, b']", "parent: 0, x. 99999"]
    assert run.stderr == ""
