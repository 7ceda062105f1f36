"""detokenize_iter: the results of detokenize_lines one by one, in order,
while the lines are read; what it holds bounded by the blocks in flight;
leaving the loop early, failures of the input, and files as input."""
import itertools
import os
import time

import pytest

import detoken


def corpus_lines(corpora, name):
    return (corpora / name).read_text(encoding="utf-8").split("\n")[:-1]


def tasks():
    """The threads of this process, the pipeline's among them."""
    return len(os.listdir("/proc/self/task"))


@pytest.mark.parametrize("lang, style, corpus", [("zh", "classic", "zh.tok"), ("en", "classic", "en.tok"),
                                                 ("en", "original", "en.tok")])
@pytest.mark.parametrize("threads", [1, 4, 0])
def test_gives_what_detokenize_lines_gives(lang, style, corpus, threads, corpora):
    lines = corpus_lines(corpora, corpus)
    d = detoken.Detokenizer(lang, style=style)
    expected = d.detokenize_lines(lines)
    assert list(d.detokenize_iter(lines, threads=threads)) == expected
    assert list(d.detokenize_iter(iter(lines), threads=threads)) == expected  # no length to go by
    encoded = [line.encode() for line in lines]
    assert list(d.detokenize_iter(encoded, threads=threads)) == [line.encode() for line in expected]


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("line_end", [b"\n", b"\r\n"])
def test_a_file_object_gives_its_lines_without_their_ends(threads, line_end, corpora, tmp_path):
    lines = corpus_lines(corpora, "zh.tok")
    path = tmp_path / "in.tok"
    path.write_bytes(line_end.join(line.encode() for line in lines) + line_end)
    d = detoken.Detokenizer("zh")
    expected = d.detokenize_lines(lines)
    with open(path, encoding="utf-8") as text:  # the text layer turns \r\n into \n
        assert list(d.detokenize_iter(text, threads=threads)) == expected
    with open(path, "rb") as binary:  # the pass removes the \r\n
        assert list(d.detokenize_iter(binary, threads=threads)) == [line.encode() for line in expected]
    with open(path, "rb") as binary:
        assert d.detokenize_lines(binary, threads=threads) == [line.encode() for line in expected]


def test_mixed_items_keep_their_types_and_empty_input_gives_nothing():
    d = detoken.Detokenizer("zh")
    lines = [f"{i} , \" {i} \"" if i % 3 else b"b , c" for i in range(20000)]
    expected = d.detokenize_lines(lines)
    for threads in [1, 2, 8]:
        results = list(d.detokenize_iter(lines, threads=threads))
        assert results == expected
        assert [type(result) for result in results] == [type(line) for line in lines]
        assert list(d.detokenize_iter([], threads=threads)) == []
        assert list(d.detokenize_iter(iter(()), threads=threads)) == []


@pytest.mark.parametrize("threads", [1, 2])
def test_results_come_while_the_input_is_still_read(threads):
    # The first result is there long before the last line is taken: the
    # input is read a few blocks ahead (of about a million characters each),
    # not to its end.
    taken = 0
    pad = "a , " * 75

    def lines():
        nonlocal taken
        for i in range(60_000):
            taken += 1
            yield f"{i} {pad}."
    d = detoken.Detokenizer("zh")
    results = d.detokenize_iter(lines(), threads=threads)
    assert next(results) == d(f"0 {pad}.")
    assert taken < 30_000, taken
    assert sum(1 for _ in results) == 59_999
    assert taken == 60_000


@pytest.mark.parametrize("threads", [2, 8])
@pytest.mark.parametrize("leave", ["close", "drop", "return"])
def test_leaving_the_loop_early_ends_its_threads(leave, threads):
    # The input never ends: only the loop's end can stop the run.
    d = detoken.Detokenizer("zh")
    before = tasks()

    def first(count):
        for n, result in enumerate(d.detokenize_iter(itertools.repeat("a , b ."), threads=threads)):
            if n == count:
                return result
    if leave == "return":
        assert first(100_000) == "a, b。"
    else:
        results = d.detokenize_iter(itertools.repeat("a , b ."), threads=threads)
        assert list(itertools.islice(results, 100_000)) == ["a, b。"] * 100_000
        assert tasks() > before  # the pipeline waits for the loop to go on
        if leave == "close":
            results.close()
            assert list(results) == []
        else:
            del results
    assert tasks() == before
    assert d("a , b") == "a, b"


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("failure", ["raise", "not a line", "surrogate"])
def test_a_failure_comes_after_the_results_of_the_lines_before_it(failure, threads):
    d = detoken.Detokenizer("zh")
    good = [f"{i} , x ." for i in range(70000)]  # more than two blocks

    def lines():
        yield from good
        if failure == "raise":
            raise RuntimeError("the source failed")
        yield 3 if failure == "not a line" else "a \ud800 b"
        yield from good
    expected_error = {"raise": RuntimeError, "not a line": TypeError, "surrogate": UnicodeEncodeError}[failure]
    before = tasks()
    results = []
    with pytest.raises(expected_error) as error:
        for result in d.detokenize_iter(lines(), threads=threads):
            results.append(result)
    assert results == d.detokenize_lines(good)
    if failure == "not a line":
        assert str(error.value) == "detokenize_iter() takes str or bytes, not int"
    assert tasks() == before
    # detokenize_lines fails alike, with no list.
    with pytest.raises(expected_error):
        d.detokenize_lines(lines(), threads=threads)


def test_arguments_are_checked_at_the_call():
    d = detoken.Detokenizer("en", style="classic")
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        d.detokenize_iter(5)
    with pytest.raises(ValueError, match=r"^threads must be 0 to 1024 \(0: one per core\), not -1$"):
        d.detokenize_iter(["a"], threads=-1)
    with pytest.raises(TypeError, match="'float' object cannot be interpreted as an integer"):
        d.detokenize_iter(["a"], threads=2.0)


MEMORY = """
import sys
import detoken

def peak():
    # The process's own peak: getrusage's ru_maxrss starts at the parent's
    # peak, which it keeps across fork and exec.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

threads = int(sys.argv[1])
count = 2_000_000
pad = "word , ( other ) . " * 10

def line(i):
    return f"{i} {pad}{i} ."

d = detoken.Detokenizer("zh")
results = getattr(d, sys.argv[2])
before = peak()
size = 0
given = 0
for i, result in enumerate(results((line(i) for i in range(count)), threads=threads)):
    size += len(result.encode())
    given += 1
    if i % 99_991 == 0 and result != d(line(i)):
        sys.exit(f"line {i}: {result!r}")
after = peak()
print(given, size, after - before)
"""


@pytest.mark.skipif(bool(os.environ.get("DETOKEN_SANITIZED")), reason="a sanitizer's memory is its own")
@pytest.mark.parametrize("threads", [1, 8])
def test_memory_stays_bounded_whatever_the_input_length(threads, run_python):
    run = run_python(MEMORY, str(threads), "detokenize_iter", timeout=300)
    assert run.returncode == 0, run.stderr
    given, size, growth = map(int, run.stdout.split())
    assert given == 2_000_000
    assert size > 350_000_000
    # The blocks in flight (13 at 8 threads), each of about a million
    # characters at most, with their results: tens of megabytes, whatever
    # the length. A list of the results (detokenize_lines) grows by about
    # 800 MB here.
    assert growth < size // 4, f"peak grew by {growth / 1e6:.0f} MB for {size / 1e6:.0f} MB of output"
    print(f"threads={threads}: {size / 1e6:.0f} MB of output, peak RSS grew by {growth / 1e6:.1f} MB")


@pytest.mark.parametrize("threads", [1, 4])
def test_lines_that_come_slowly_give_their_results_as_they_come(threads):
    # Each result comes before the next line is asked for: the first at
    # once, each slow one as its line comes. They came after 32,768 lines
    # (294,912 at 4 threads), or at the input's end.
    asked = 0

    def slowly():
        nonlocal asked
        for i in range(6):
            if i:
                time.sleep(0.05)
            asked += 1
            yield f"{i} , x ."
    d = detoken.Detokenizer("en")
    seen = [(result, asked) for result in d.detokenize_iter(slowly(), threads=threads)]
    assert seen == [(f"{i}, x.", i + 1) for i in range(6)]


@pytest.mark.parametrize("threads", [1, 4])
def test_an_endless_input_gives_its_first_result_at_once_and_keeps_reading_ahead(threads):
    taken = 0

    def endless():
        nonlocal taken
        for line in itertools.cycle(["a , b .", "c , d ."]):
            taken += 1
            yield line
    d = detoken.Detokenizer("en")
    results = d.detokenize_iter(endless(), threads=threads)
    assert (next(results), taken) == ("a, b.", 1)
    # Lines that come quickly fill blocks that grow to their full size.
    assert list(itertools.islice(results, 199_999)) == ["c, d.", "a, b."] * 99_999 + ["c, d."]
    assert 200_000 <= taken < 200_000 + 20 * 32768
    results.close()
