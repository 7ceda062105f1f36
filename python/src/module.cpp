// The C++ core of the Python package (detoken._detoken): a pass object that
// detokenizes one text, or an iterable of lines into a list or block by
// block, the dictionary load and search, and the command's filter. What
// the arguments mean, their defaults, repr and pickling are the package's
// Python code (detoken/__init__.py); this holds only what must run without
// the interpreter lock.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "detoken/detokenizer.h"
#include "registry/dictionary.h"
#include "io/file_io.h"
#include "cli/filter.h"
#include "passes/line_pass.h"
#include "pipeline/ordered_pipeline.h"
#include "registry/registry.h"
#include "python/src/text_codec.h"
#include "pipeline/threads.h"

namespace py = pybind11;

namespace {

using decoder_detokenizer::LinePass;
using decoder_detokenizer::PunctuationMap;
using detoken_python::Buffer;

// Texts longer than this are converted and detokenized with the
// interpreter lock released.
constexpr std::size_t kReleaseLockAbove = 1 << 16;

// The calling thread's hold of the interpreter lock, given up and taken
// back by explicit calls, never by a destructor: a thread that takes the
// lock back while the interpreter exits is ended there (pthread_exit), and
// the unwinding must then meet no destructor that takes the lock or
// touches a Python object. held() tells the destructors which case it is.
class InterpreterLock {
 public:
  void Release() { saved_ = PyEval_SaveThread(); }
  void Take() {
    PyEval_RestoreThread(saved_);
    saved_ = nullptr;
  }
  bool held() const { return saved_ == nullptr; }

 private:
  PyThreadState* saved_ = nullptr;
};

using Clock = std::chrono::steady_clock;

// The calling thread's turns with the interpreter lock during a run, so
// that the other Python threads get theirs. A thread that waits for the
// lock gets it when the holder lets it go long enough for it to wake, or
// else asks for it once it has waited a switch interval; the holder's next
// release then hands it over. A holder that lets it go briefly and often
// wakes the waiter each time before it asks, and takes it back first: the
// waiter never gets it. So after a brief release the run keeps the lock
// for two switch intervals, waiting with it if it must, before it lets it
// go again; and however it ran, once it has held the lock that long it
// lets it go between blocks.
class LockTurns {
 public:
  // Made with the lock held.
  LockTurns() : taken_(Clock::now()) {}
  void Release() {
    lock_.Release();
    released_ = Clock::now();
  }
  void Take() {
    const Clock::time_point asked = Clock::now();
    lock_.Take();
    taken_ = Clock::now();
    last_was_brief_ = asked - released_ < Interval() / 5;
  }
  bool held() const { return lock_.held(); }
  // With the lock: from when letting it go lets a waiting thread in.
  Clock::time_point ReleaseFrom() { return last_was_brief_ ? taken_ + 2 * Interval() : Clock::time_point(); }
  // With the lock, between blocks: lets it go and takes it back, once held
  // long enough that a waiting thread has asked for it.
  void Turn() {
    if (Clock::now() - taken_ < 2 * Interval()) return;
    Release();
    Take();
  }

 private:
  // With the lock: sys.getswitchinterval(), read once a run, when first
  // needed.
  Clock::duration Interval() {
    if (interval_ == Clock::duration::zero()) {
      double seconds = 0.005;  // the interpreter's default, should sys not say
      PyObject* const get = PySys_GetObject("getswitchinterval");  // borrowed
      PyObject* const value = get != nullptr ? PyObject_CallNoArgs(get) : nullptr;
      if (value == nullptr) PyErr_Clear();
      if (value != nullptr && PyFloat_Check(value)) seconds = PyFloat_AS_DOUBLE(value);
      Py_XDECREF(value);
      interval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    return interval_;
  }

  InterpreterLock lock_;
  Clock::duration interval_ = Clock::duration::zero();
  Clock::time_point taken_;
  Clock::time_point released_;
  bool last_was_brief_ = false;
};

// Runs f, which touches nothing of Python, with the lock released; its
// exception is rethrown once the lock is back.
template <typename Lock, typename F>
void WithoutLock(Lock& lock, F&& f) {
  std::exception_ptr failure;
  lock.Release();
  try {
    f();
  } catch (...) {
    failure = std::current_exception();
  }
  lock.Take();
  if (failure) std::rethrow_exception(failure);
}

// A str or bytes item as its code units: for a str the units Python holds
// (kind 1, 2 or 4 bytes each), for bytes the bytes (kind 0). Read without
// the lock while the item is held.
struct Item {
  const void* data = nullptr;
  std::size_t length = 0;
  int kind = 0;
};

// With the lock: the code units of object into item; false, with a
// TypeError set ("<takes>, not int"), for anything but str or bytes.
bool ReadItem(PyObject* object, const char* takes, Item& item) {
  if (PyUnicode_Check(object)) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(object) != 0) return false;
#endif
    item.data = PyUnicode_DATA(object);
    item.length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(object));
    item.kind = PyUnicode_KIND(object);
    return true;
  }
  if (PyBytes_Check(object)) {
    item.data = PyBytes_AS_STRING(object);
    item.length = static_cast<std::size_t>(PyBytes_GET_SIZE(object));
    item.kind = 0;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s, not %.200s", takes, Py_TYPE(object)->tp_name);
  return false;
}

// The UTF-8 of an item into text (bytes as they are); false at a surrogate.
bool Utf8Of(const Item& item, Buffer& text) {
  text.clear();
  if (item.kind == 0) {
    std::memcpy(text.Extend(item.length), item.data, item.length);
    text.Shrink(text.data() + item.length);
    return true;
  }
  return detoken_python::AppendUtf8(item.data, item.length, item.kind, text);
}

// Sets the UnicodeEncodeError that Python gives for a str with a lone
// surrogate.
void SetEncodeError(PyObject* object) {
  Py_ssize_t size;
  PyUnicode_AsUTF8AndSize(object, &size);
}

// Appends the running text of the lines of [begin, end) to output, each
// line on its own, with its line end ("\n" or "\r\n") as it was. The pass
// may rewrite the bytes of a line.
void AppendLines(const LinePass& pass, char* begin, char* end, std::string& output) {
  for (;;) {
    auto* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (feed == nullptr) {
      pass.AppendLine(begin, end, output);
      return;
    }
    char* line_end = feed > begin && feed[-1] == '\r' ? feed - 1 : feed;
    pass.AppendLine(begin, line_end, output);
    output.append(line_end, feed + 1);
    begin = feed + 1;
  }
}

// Appends the running text of one item of an iterable of lines: the lines
// of the text without its own line end, as a file's lines have one; a line
// break inside it stays.
void AppendItem(const LinePass& pass, char* begin, char* end, std::string& output) {
  if (end > begin && end[-1] == '\n') {
    --end;
    if (end > begin && end[-1] == '\r') --end;
  }
  AppendLines(pass, begin, end, output);
}

// A block of lines. The workers read the items' code units and write each
// result's: UTF-8 bytes for bytes, code units for str, so that under the
// lock a result is one allocation and one copy.
struct LineBlock {
  // A line's result, written by a worker; kept apart from the items, so
  // that the calling thread, which fills a block, writes little.
  struct Line {
    int kind = 0;            // the item's
    bool surrogate = false;  // the str cannot be encoded
    bool invalid = false;    // the result is not valid UTF-8 (a dictionary form is not)
    std::size_t begin = 0;   // of the result in output
    std::size_t end = 0;
    detoken_python::CodeUnits units;
  };
  std::vector<PyObject*> items;  // references that the run owns; dropped with the lock held
  std::vector<Item> texts;       // the items' code units
  std::vector<Line> lines;       // one for each text, once worked on
  Buffer scratch;      // the UTF-8 of one line
  std::string output;  // results in UTF-8
  Buffer units;        // results in code units
};

// Between the pipeline, which runs on a thread of its own, and the calling
// thread: the blocks that the calling thread filled, and those that the
// pipeline finished, each in order. Only the calling thread takes the
// interpreter lock, in frames of this file; it fills a few blocks ahead,
// so that neither side waits for the other while there is work. The
// pipeline runs in sessions: one ends, every block it took given back,
// when the input ends or when the calling thread asks for its blocks
// without giving more (the pipeline drains only once its blocks in flight
// are all filled); the next starts with the next filled block.
class Exchange {
 public:
  static constexpr std::size_t kAhead = 2;  // filled blocks waiting for the pipeline, at most
  struct Slot {
    LineBlock* block = nullptr;
  };
  struct Stopped {};  // the calling thread gave up; the pipeline ends

  // The pipeline's side. Waits for a session's first block; false at the
  // end of the input.
  bool AwaitSession() {
    std::unique_lock<std::mutex> lock(mutex_);
    pipeline_.wait(lock, [&] { return stopped_ || !filled_.empty() || input_ended_; });
    if (stopped_) throw Stopped();
    return !filled_.empty();
  }
  // The next filled block, or nullptr at the end of the session.
  LineBlock* TakeFilled() {
    std::unique_lock<std::mutex> lock(mutex_);
    pipeline_.wait(lock, [&] { return stopped_ || !filled_.empty() || input_ended_ || flush_; });
    if (stopped_) throw Stopped();
    if (filled_.empty()) {
      flush_ = false;
      return nullptr;
    }
    LineBlock* block = filled_.front();
    filled_.pop_front();
    caller_.notify_one();  // room for one more
    return block;
  }
  void PutDone(LineBlock* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) throw Stopped();
    done_.push_back(block);
    caller_.notify_one();
  }
  // The pipeline ended, with failure if it failed.
  void Finish(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    failure_ = std::move(failure);
    caller_.notify_one();
  }
  // Last: waits for Stop(), so that the pipeline's thread ends only when
  // the calling thread is there to join it.
  void WaitForStop() {
    std::unique_lock<std::mutex> lock(mutex_);
    pipeline_.wait(lock, [&] { return stopped_; });
  }

  // The calling thread's side.
  bool HasRoom() {
    std::lock_guard<std::mutex> lock(mutex_);
    return filled_.size() < kAhead;
  }
  void PutFilled(LineBlock* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    filled_.push_back(block);
    flush_ = false;
    pipeline_.notify_one();
  }
  // Ends the session once the blocks filled so far are taken: the calling
  // thread waits for them and fills no more meanwhile.
  void Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    flush_ = true;
    pipeline_.notify_one();
  }
  void EndInput() {
    std::lock_guard<std::mutex> lock(mutex_);
    input_ended_ = true;
    pipeline_.notify_one();
  }
  // Without the interpreter lock: waits for a finished block and returns
  // it, or returns nullptr once the pipeline has ended (finished()) or,
  // when can_fill, once there is room for a filled block.
  LineBlock* Wait(bool can_fill) {
    std::unique_lock<std::mutex> lock(mutex_);
    caller_.wait(lock, [&] { return Ready(can_fill); });
    return TakeDone();
  }
  // The same, until deadline at the latest (a past one: no wait); false
  // when there was nothing to wait for by then.
  bool WaitUntil(bool can_fill, Clock::time_point deadline, LineBlock*& block) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Ready(can_fill) &&
        (deadline <= Clock::now() || !caller_.wait_until(lock, deadline, [&] { return Ready(can_fill); }))) {
      return false;
    }
    block = TakeDone();
    return true;
  }
  bool finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }
  // No more blocks either way; the pipeline stops.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    pipeline_.notify_one();
  }
  // Once the pipeline's thread has ended.
  std::exception_ptr failure() const { return failure_; }

 private:
  // With mutex_.
  bool Ready(bool can_fill) const { return !done_.empty() || finished_ || (can_fill && filled_.size() < kAhead); }
  LineBlock* TakeDone() {
    if (done_.empty()) return nullptr;
    LineBlock* block = done_.front();
    done_.pop_front();
    return block;
  }

  std::mutex mutex_;
  std::condition_variable pipeline_;  // the pipeline's thread waits on it
  std::condition_variable caller_;    // the calling thread waits on it
  std::deque<LineBlock*> filled_;
  std::deque<LineBlock*> done_;
  bool input_ended_ = false;
  bool flush_ = false;
  bool stopped_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
};

// Raises KeyboardInterrupt (or what a signal handler raised) between blocks.
void CheckSignals() {
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// A Python exception taken out of the interpreter's error state, to be
// raised later: after the results of the lines before it.
class PendingError {
 public:
  bool set() const { return type_ != nullptr; }
  // With the lock and an error set: takes it.
  void Take() {
    Drop();
    PyErr_Fetch(&type_, &value_, &traceback_);
  }
  // With the lock: raises it.
  [[noreturn]] void Raise() {
    PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr), std::exchange(traceback_, nullptr));
    throw py::error_already_set();
  }
  // With the lock.
  void Drop() {
    Py_CLEAR(type_);
    Py_CLEAR(value_);
    Py_CLEAR(traceback_);
  }

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// One run over an iterable of lines, for detokenize_lines and
// detokenize_iter: blocks of lines are taken from the iterable and their
// results made into Python objects on the calling thread, with the
// interpreter lock; the blocks are worked on without it, by `threads`
// workers of the pipeline when there are several. A fixed number of blocks
// exists, so what the run holds does not grow with the input. A failure of
// the iterable, or of a line, is raised after the results of the lines
// before it. The Python references are dropped only while the lock is held
// (when the interpreter ended the thread instead, they are left to the
// exiting process).
//
// Of an iterable that does not say how many lines it has, the first block
// is one line, so that the first result comes as soon as the iterable
// gives its first line; each block that the iterable gave at once is
// followed by one twice as long, up to the largest, and one it was slow to
// give by one half as long. Lines that come slowly (fewer than a thousand
// a second) are not read ahead either: each block's results come before
// the next line is asked for.
class LinesRun {
 public:
  // Large blocks, for few turns of the lock, but at least four for each
  // thread when the number of lines is known.
  static constexpr std::size_t kLinesPerBlock = 32768;
  static constexpr std::size_t kUnitsPerBlock = 1 << 20;
  // A block that took longer than this to fill came slowly.
  static constexpr Clock::duration kSlowFill = std::chrono::milliseconds(5);
  // Lines that came slower than one in this long are slow lines.
  static constexpr Clock::duration kSlowLine = std::chrono::milliseconds(1);
  // How far ahead the items' headers are fetched into cache.
  static constexpr std::size_t kFetchAhead = 16;

  // takes: the start of the TypeError for an item that is not a line.
  LinesRun(std::shared_ptr<const LinePass> pass, py::handle lines, unsigned threads, const char* takes)
      : pass_(std::move(pass)),
        takes_(takes),
        threads_(threads),
        length_(LengthHint(lines)),
        pid_(::getpid()) {
    max_block_lines_ = length_ == 0 ? kLinesPerBlock
                                    : std::clamp<std::size_t>(length_ / (4 * threads), 256, kLinesPerBlock);
    // Lines of a known number are in memory: they come at once.
    block_lines_ = length_ == 0 ? 1 : max_block_lines_;
    first_block_ = length_ == 0;
    // The pass runs on threads of its own when there are several, or when
    // the lines are known to fill more than one block: the calling thread
    // then makes the next block's lines and the last block's results while
    // one worker runs the pass.
    on_threads_ = threads > 1 || length_ > max_block_lines_;
    max_blocks_ = on_threads_ ? detoken_pipeline::InFlightBlocks(threads) + Exchange::kAhead : 1;
    iterator_ = PyObject_GetIter(lines.ptr());
    if (iterator_ == nullptr) throw py::error_already_set();
    if (PyList_CheckExact(lines.ptr())) list_ = py::reinterpret_borrow<py::object>(lines).release().ptr();
  }
  LinesRun(const LinesRun&) = delete;
  LinesRun& operator=(const LinesRun&) = delete;
  ~LinesRun() {
    // The pipeline's threads end before the blocks they use go.
    StopPipeline();
    if (!turns_.held()) return;
    for (const std::unique_ptr<LineBlock>& block : blocks_) DropItems(*block);
    Py_XDECREF(iterator_);
    Py_XDECREF(list_);
    Py_XDECREF(results_);
    failure_.Drop();
    input_failure_.Drop();
  }

  // With the lock: every result, in a list.
  py::list All() {
    // A list's length is known: its results' list is made that long at
    // once, not grown by copies.
    NewResults(list_ != nullptr ? length_ : 0);
    while (Next()) {
    }
    return TakeResults();
  }

  // With the lock: the results of the next block of lines, in a list, or
  // None once every line has been given.
  py::object NextBlock() {
    NewResults(0);
    if (!Next()) {
      Py_CLEAR(results_);
      return py::none();
    }
    return TakeResults();
  }

  // Whether this process is a child forked after the run's threads
  // started: they are in the parent, and the run cannot go on.
  bool ThreadsAreElsewhere() const { return pipeline_.joinable() && MadeElsewhere(); }
  bool MadeElsewhere() const { return ::getpid() != pid_; }

 private:
  // A list of room results, none given yet (its items are empty until
  // given, and it is seen by no one until taken).
  void NewResults(std::size_t room) {
    Py_CLEAR(results_);
    given_ = 0;
    results_ = PyList_New(static_cast<Py_ssize_t>(room));
    if (results_ == nullptr) throw py::error_already_set();
    // Out of the collector's sight while items are empty: another thread
    // could reach it through gc.get_objects() while the lock is released.
    results_untracked_ = room > 0;
    if (results_untracked_) PyObject_GC_UnTrack(results_);
  }
  // With the lock: adds result (a new reference, which it takes) to the
  // results; false, with the error set, when it cannot.
  bool Give(PyObject* result) {
    if (given_ < PyList_GET_SIZE(results_)) {
      PyList_SET_ITEM(results_, given_++, result);
      return true;
    }
    const bool appended = PyList_Append(results_, result) == 0;
    Py_DECREF(result);
    given_ += appended;
    return appended;
  }
  // The results given, as a list: room that was not used is cut off.
  py::list TakeResults() {
    if (given_ < PyList_GET_SIZE(results_)) {
#if PY_VERSION_HEX < 0x03090000
      Py_SIZE(results_) = given_;
#else
      Py_SET_SIZE(results_, given_);
#endif
    }
    if (results_untracked_) PyObject_GC_Track(results_);
    results_untracked_ = false;
    return py::reinterpret_steal<py::list>(std::exchange(results_, nullptr));
  }

  // With the lock: appends the results of the next block to results_;
  // false once every line has been given. After an exception, the run has
  // ended.
  bool Next() {
    try {
      for (;;) {
        if (failure_.set()) {
          ended_ = true;
          StopPipeline();
          failure_.Raise();
        }
        if (ended_) return false;
        // The first block is worked on here, so that its result waits for
        // no other block; so are slow lines, once the pipeline has none.
        const bool here = !on_threads_ || first_block_ || (slow_input_ && !InPipeline());
        if (!here && !started_) {
          started_ = true;
          StartPipeline();
        }
        first_block_ = false;
        LineBlock* block = here || !pipeline_.joinable() ? NextHere() : NextOnThreads();
        if (block == nullptr) {
          // Every line before the iterable's failure is given; now it.
          ended_ = true;
          if (input_failure_.set()) input_failure_.Raise();
          return false;
        }
        Drain(*block);
        Free(block);
        turns_.Turn();
        return true;
      }
    } catch (...) {
      ended_ = true;
      throw;
    }
  }

  // The block of the run on the calling thread alone.
  LineBlock* NextHere() {
    LineBlock* block = FreeBlock();
    CheckSignals();
    if (!Fill(*block)) {
      Free(block);
      StopPipeline();  // it holds no block
      return nullptr;
    }
    // With the lock only when letting it go would not let another thread
    // in (a short block, after a short one).
    if (Clock::now() >= turns_.ReleaseFrom()) {
      WithoutLock(turns_, [&] { Work(*block); });
    } else {
      Work(*block);
    }
    return block;
  }

  // The next block the pipeline finished, having given it the blocks that
  // there is room for; nullptr once it has ended.
  LineBlock* NextOnThreads() {
    for (;;) {
      // Slow lines wait for no line after them.
      while (!input_ended_ && !slow_input_ && exchange_.HasRoom()) {
        LineBlock* block = FreeBlock();
        if (block == nullptr) break;  // every block is in the pipeline
        CheckSignals();
        if (Fill(*block)) {
          exchange_.PutFilled(block);
        } else {
          Free(block);
        }
        if (input_ended_) exchange_.EndInput();
      }
      const bool can_fill = !input_ended_ && !slow_input_ && HasFreeBlock();
      if (slow_input_) exchange_.Flush();
      // A wait lets the lock go only when that lets another thread in
      // (see LockTurns); until then it waits with it.
      LineBlock* done = nullptr;
      if (!exchange_.WaitUntil(can_fill, turns_.ReleaseFrom(), done)) {
        turns_.Release();
        done = exchange_.Wait(can_fill);
        turns_.Take();
      }
      if (done != nullptr) {
        CheckSignals();
        return done;
      }
      if (exchange_.finished()) {
        StopPipeline();
        if (exchange_.failure()) std::rethrow_exception(exchange_.failure());
        return nullptr;
      }
    }
  }

  // The pipeline on a thread of its own, or nothing when that thread cannot
  // start: the run is then the calling thread's alone. The thread ends only
  // when StopPipeline() stops it: a run that the interpreter abandoned (it
  // ended the calling thread at its exit) leaves a waiting thread, never a
  // finished one that no one joins.
  void StartPipeline() {
    try {
      pipeline_ = std::thread([this] { RunPipeline(); });
    } catch (const std::system_error&) {
    }
  }
  void RunPipeline() {
    std::exception_ptr failure;
    try {
      while (exchange_.AwaitSession()) {
        detoken_pipeline::RunInOrder<Exchange::Slot>(
            threads_, detoken_pipeline::InFlightBlocks(threads_), detoken_pipeline::Filler::kCallingThread,
            [&](Exchange::Slot& slot) {
              slot.block = exchange_.TakeFilled();
              return slot.block != nullptr;
            },
            [&](Exchange::Slot& slot) { Work(*slot.block); },
            [&](Exchange::Slot& slot) { exchange_.PutDone(std::exchange(slot.block, nullptr)); });
      }
    } catch (const Exchange::Stopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    exchange_.Finish(failure);
    exchange_.WaitForStop();
  }
  // Ends the pipeline, whatever it was doing; touches nothing of Python.
  void StopPipeline() {
    if (!pipeline_.joinable()) return;
    exchange_.Stop();
    pipeline_.join();
  }

  // A block that no one uses, or nullptr when all max_blocks_ are in use.
  LineBlock* FreeBlock() {
    if (!free_.empty()) {
      LineBlock* block = free_.back();
      free_.pop_back();
      return block;
    }
    if (blocks_.size() == max_blocks_) return nullptr;
    return blocks_.emplace_back(std::make_unique<LineBlock>()).get();
  }
  bool HasFreeBlock() const { return !free_.empty() || blocks_.size() < max_blocks_; }
  // Whether a block is with the pipeline (filled, worked on or done).
  bool InPipeline() const { return free_.size() < blocks_.size(); }
  void Free(LineBlock* block) { free_.push_back(block); }

  // With the lock: takes the next lines into block; false when there are
  // none. The input ends at the iterable's end or failure, or at an item
  // that is not a line.
  bool Fill(LineBlock& block) {
    DropItems(block);
    block.texts.clear();
    block.lines.clear();
    if (input_ended_) return false;
    // Room first, so that no reference taken below is lost to a failed push.
    block.items.reserve(block_lines_);
    block.texts.reserve(block_lines_);
    block.lines.reserve(block_lines_);
    const Clock::time_point start = Clock::now();
    std::size_t units = 0;
    while (block.texts.size() < block_lines_ && units < kUnitsPerBlock) {
      PyObject* next = list_ != nullptr ? NextOfList() : PyIter_Next(iterator_);
      if (next == nullptr) {
        if (PyErr_Occurred() != nullptr) input_failure_.Take();
        input_ended_ = true;
        break;
      }
      block.items.push_back(next);
      Item text;
      if (!ReadItem(next, takes_, text)) {
        input_failure_.Take();
        input_ended_ = true;
        break;
      }
      units += text.length;
      block.texts.push_back(text);
      // Lines that began to come slowly end the block (a list never
      // waits); looked at after 1, 2, 4, ... lines.
      const std::size_t lines = block.texts.size();
      if (list_ == nullptr && (lines & (lines - 1)) == 0 && SlowLines(Clock::now() - start, lines)) break;
    }
    const Clock::duration took = Clock::now() - start;
    const bool slow = took >= kSlowFill;
    slow_input_ = SlowLines(took, block.texts.size());
    block_lines_ = slow ? std::max<std::size_t>(block_lines_ / 2, 1) : std::min(2 * block_lines_, max_block_lines_);
    return !block.texts.empty();
  }

  // With the lock: the next item of list_ as a new reference, or nullptr
  // after its last, read by index as its iterator reads it (a list changed
  // meanwhile goes on from the same index). Items a few ahead are fetched
  // into cache.
  PyObject* NextOfList() {
    const Py_ssize_t size = PyList_GET_SIZE(list_);
    if (static_cast<Py_ssize_t>(taken_) >= size) return nullptr;
    const auto ahead = static_cast<Py_ssize_t>(taken_ + kFetchAhead);
    if (ahead < size) {
      // Both lines that the header may span: a str's state byte is 32
      // bytes on.
      const char* const header = reinterpret_cast<const char*>(PyList_GET_ITEM(list_, ahead));
      __builtin_prefetch(header);
      __builtin_prefetch(header + 32);
    }
    PyObject* item = PyList_GET_ITEM(list_, static_cast<Py_ssize_t>(taken_++));
    Py_INCREF(item);
    return item;
  }

  static bool SlowLines(Clock::duration took, std::size_t lines) {
    return took >= static_cast<Clock::rep>(lines) * kSlowLine;
  }

  // Without the lock: the results of block's lines.
  void Work(LineBlock& block) const {
    block.output.clear();
    block.units.clear();
    // Room was made when the block was filled: no allocation here.
    block.lines.resize(block.texts.size());
    for (std::size_t i = 0; i < block.texts.size(); ++i) {
      const Item& text = block.texts[i];
      LineBlock::Line& line = block.lines[i];
      line.kind = text.kind;
      line.surrogate = !Utf8Of(text, block.scratch);
      if (line.surrogate) continue;
      line.begin = block.output.size();
      AppendItem(*pass_, block.scratch.data(), block.scratch.data() + block.scratch.size(), block.output);
      line.end = block.output.size();
      if (text.kind == 0) continue;
      line.invalid = !detoken_python::AppendCodeUnits(block.output.data() + line.begin,
                                                      block.output.data() + line.end, block.units,
                                                      line.units);
    }
  }

  // With the lock: appends block's results to results_, up to a line that
  // cannot be given, whose error is then raised by the next call.
  void Drain(LineBlock& block) {
    std::size_t i = 0;
    while (i < block.lines.size()) {
      // Each item is dropped beside its result: fetched a few lines ahead,
      // its header, last read when the block was filled, is in cache by
      // then.
      if (i + kFetchAhead < block.items.size()) __builtin_prefetch(block.items[i + kFetchAhead], 1);
      PyObject* result = Result(block, i);
      const bool appended = result != nullptr && Give(result);
      if (!appended) failure_.Take();
      Py_DECREF(block.items[i++]);
      if (!appended) break;
    }
    DropItems(block, i);
    // A block that held a very long line gives its memory back.
    constexpr std::size_t kKeep = 16 * kUnitsPerBlock;
    if (block.output.capacity() > kKeep) std::string().swap(block.output);
    if (block.units.capacity() > kKeep) block.units = Buffer();
    if (block.scratch.capacity() > kKeep) block.scratch = Buffer();
  }

  // With the lock: the result of block's line i, or nullptr with the error
  // set.
  static PyObject* Result(const LineBlock& block, std::size_t i) {
    const LineBlock::Line& line = block.lines[i];
    if (line.surrogate) {
      SetEncodeError(block.items[i]);
      return nullptr;
    }
    if (line.kind == 0 || line.invalid) {
      const char* text = block.output.data() + line.begin;
      const auto size = static_cast<Py_ssize_t>(line.end - line.begin);
      // An invalid result raises the decoder's own error.
      return line.kind == 0 ? PyBytes_FromStringAndSize(text, size)
                            : PyUnicode_DecodeUTF8(text, size, "strict");
    }
    PyObject* result =
        PyUnicode_New(static_cast<Py_ssize_t>(line.units.count), static_cast<Py_UCS4>(line.units.max_char));
    if (result != nullptr) {
      std::memcpy(PyUnicode_DATA(result), block.units.data() + line.units.offset,
                  line.units.count * static_cast<std::size_t>(line.units.kind));
    }
    return result;
  }

  static std::size_t LengthHint(py::handle lines) {
    const Py_ssize_t hint = PyObject_LengthHint(lines.ptr(), 0);
    if (hint < 0) throw py::error_already_set();
    return static_cast<std::size_t>(hint);
  }

  // Drops the items of block from the first-th on, and forgets them all.
  static void DropItems(LineBlock& block, std::size_t first = 0) {
    for (std::size_t i = first; i < block.items.size(); ++i) Py_DECREF(block.items[i]);
    block.items.clear();
  }

  std::shared_ptr<const LinePass> pass_;  // held, so that it outlives the Python object if it must
  const char* const takes_;
  const unsigned threads_;
  const std::size_t length_;  // the number of lines the iterable says it has, 0 when unknown
  bool on_threads_ = false;
  std::size_t max_blocks_ = 1;
  std::size_t max_block_lines_ = kLinesPerBlock;
  std::size_t block_lines_ = 1;  // lines of the next block, at most
  bool slow_input_ = false;      // the last block was of slow lines
  LockTurns turns_;
  const pid_t pid_;  // of the process that made the run
  PyObject* iterator_ = nullptr;
  PyObject* list_ = nullptr;  // the lines, when they are a list
  std::size_t taken_ = 0;     // items taken from list_
  PyObject* results_ = nullptr;  // the list being filled
  Py_ssize_t given_ = 0;         // its items set so far
  bool results_untracked_ = false;  // kept from the collector until taken
  PendingError failure_;         // of a line, raised by the next call
  PendingError input_failure_;   // of the iterable, raised after every line before it
  bool first_block_ = false;  // the next block is the first of lines of no known number
  bool started_ = false;  // the pipeline's thread, or the attempt to start it
  bool input_ended_ = false;
  bool ended_ = false;
  std::vector<std::unique_ptr<LineBlock>> blocks_;  // every block, for the items they hold
  std::vector<LineBlock*> free_;
  Exchange exchange_;
  std::thread pipeline_;  // last: it ends before any member it uses goes
};

// The iterator under detokenize_iter(): a list of results for each block
// of lines, in order. Only Pass.line_blocks() makes one.
class LineBlocks {
 public:
  LineBlocks(std::shared_ptr<const LinePass> pass, py::handle lines, unsigned threads)
      : run_(std::make_unique<LinesRun>(std::move(pass), lines, threads, "detokenize_iter() takes str or bytes")) {}
  LineBlocks(LineBlocks&&) = default;
  LineBlocks& operator=(LineBlocks&&) = delete;
  ~LineBlocks() { AbandonedByFork(); }

  py::object Next() {
    if (AbandonedByFork()) {
      throw std::runtime_error(
          "detokenize_iter() cannot go on after os.fork(): its threads are in the process that started it; "
          "start another one in this process");
    }
    if (busy_) throw py::value_error("detokenize_iter() is already running in another thread");
    if (!run_) throw py::stop_iteration();
    busy_ = true;
    py::object block;
    try {
      block = run_->NextBlock();
    } catch (...) {
      busy_ = false;
      throw;
    }
    busy_ = false;
    if (block.is_none()) {
      run_.reset();
      throw py::stop_iteration();
    }
    return block;
  }

  // Stops the run: its threads end, its references are given back.
  void Close() {
    if (AbandonedByFork()) return;
    if (busy_) throw py::value_error("detokenize_iter() is already running in another thread");
    run_.reset();
  }

 private:
  // In a process forked while the run had threads, or while a thread was
  // inside it: the run is left as it is, never touched again (its threads
  // and that thread are not in this process, and the locks they held stay
  // held), and true.
  bool AbandonedByFork() {
    if (!run_ || !(run_->ThreadsAreElsewhere() || (busy_ && run_->MadeElsewhere()))) return false;
    static_cast<void>(run_.release());  // its memory and references stay with the process
    busy_ = false;
    return true;
  }

  std::unique_ptr<LinesRun> run_;  // null once ended or closed
  bool busy_ = false;              // a call is inside run_, with the lock released
};

// The workers for a thread count, by the command's rule.
unsigned Threads(long long requested) {
  const std::optional<unsigned> threads = detoken_pipeline::ResolveThreads(requested);
  if (!threads) throw py::value_error("threads must be " + detoken_pipeline::ThreadCountRange());
  return *threads;
}

// One pass, made by make_pass() only; it never changes, so any number of
// threads may use it at once.
class Pass {
 public:
  explicit Pass(LinePass pass) : pass_(std::make_shared<const LinePass>(std::move(pass))) {}

  // Each line of the text on its own, its line end kept.
  py::object Detokenize(py::handle object) const {
    Item item;
    if (!ReadItem(object.ptr(), "detokenize() takes str, bytes or a list or tuple of tokens", item)) {
      throw py::error_already_set();
    }
    Buffer text;
    std::string output;
    bool encoded = true;
    const auto run = [&] {
      encoded = Utf8Of(item, text);
      if (!encoded) return;
      output.reserve(text.size() + text.size() / 8 + 16);
      AppendLines(*pass_, text.data(), text.data() + text.size(), output);
    };
    if (item.length > kReleaseLockAbove) {
      InterpreterLock lock;
      WithoutLock(lock, run);
    } else {
      run();
    }
    if (!encoded) {
      SetEncodeError(object.ptr());
      throw py::error_already_set();
    }
    PyObject* result = item.kind == 0 ? PyBytes_FromStringAndSize(output.data(), static_cast<Py_ssize_t>(output.size()))
                                      : PyUnicode_DecodeUTF8(output.data(), static_cast<Py_ssize_t>(output.size()), "strict");
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
  }

  // Only taking the items and making the results hold the lock; the
  // conversions and the passes run on `threads` workers without it.
  py::list DetokenizeLines(py::handle lines, long long requested) const {
    LinesRun run(pass_, lines, Threads(requested), "detokenize_lines() takes str or bytes");
    return run.All();
  }

  LineBlocks Blocks(py::handle lines, long long requested) const {
    return LineBlocks(pass_, lines, Threads(requested));
  }

 private:
  std::shared_ptr<const LinePass> pass_;
};

// The registry's choice for language and style (empty: the language's
// default): (entry_language, style, is_default, takes_dictionary,
// takes_cjk_latin_space, note, error), where entry_language is the
// language of the chosen entry as passes() names it ("" for the rules most
// languages share), note says that a language without rules of its own
// gets those and error, when not empty, why there is no such pass.
py::tuple ChoosePass(const std::string& language, const std::string& style) {
  const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(language, style);
  if (choice.entry == nullptr) return py::make_tuple("", "", false, false, false, "", choice.error);
  return py::make_tuple(choice.generic ? std::string() : std::string(choice.entry->language),
                        std::string(choice.entry->style), choice.entry->is_default, choice.entry->takes_dictionary,
                        choice.entry->takes_cjk_latin_space,
                        choice.generic ? decoder_detokenizer::GenericNote(language) : std::string(), "");
}

// The pass of language and style; entries, (key, first form, second form)
// byte strings, are its dictionary when it takes one.
Pass MakePass(const std::string& language, const std::string& style, const py::object& entries,
              bool cjk_latin_space) {
  const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(language, style);
  if (choice.entry == nullptr) throw py::value_error(choice.error);
  if (cjk_latin_space && !choice.entry->takes_cjk_latin_space) {
    throw py::value_error(language + " style " + std::string(choice.entry->style) + " does not take cjk_latin_space");
  }
  decoder_detokenizer::PassOptions options;
  options.cjk_latin_space = cjk_latin_space;
  if (!choice.entry->takes_dictionary) return Pass(decoder_detokenizer::MakePass(*choice.entry, nullptr, options));
  if (entries.is_none()) throw py::value_error(language + " takes a dictionary");
  PunctuationMap dictionary;
  for (const py::handle entry : entries) {
    const auto [key, first, second] = entry.cast<std::tuple<std::string, std::string, std::string>>();
    dictionary.punct_map_.emplace(key, std::make_pair(first, second));
    dictionary.punct_set_.insert(key);
  }
  return Pass(decoder_detokenizer::MakePass(*choice.entry, &dictionary, options));
}

// Reads the dictionary at path without the lock (it may be a pipe that
// another Python thread feeds). Returns (errno, error, entries, warnings):
// errno when the file could not be opened or read, error for other
// failures, both as the loader words them, the entries as (key, first,
// second) byte strings.
py::tuple LoadDictionary(const py::bytes& path_bytes) {
  const std::string path = path_bytes;
  PunctuationMap map;
  decoder_detokenizer::DictionaryLoad load;
  InterpreterLock lock;
  WithoutLock(lock, [&] { load = decoder_detokenizer::LoadPunctuationQuietly(path, map); });
  py::list entries;
  for (const auto& [key, forms] : map.punct_map_) {
    entries.append(py::make_tuple(py::bytes(key), py::bytes(forms.first), py::bytes(forms.second)));
  }
  py::list warnings;
  for (const std::string& warning : load.warnings) warnings.append(py::bytes(warning));
  return py::make_tuple(load.system_error, py::bytes(load.error), entries, warnings);
}

// The first of candidates that is there: (path, b"") or (b"", the message
// naming every place looked).
py::tuple FindDictionary(const std::vector<std::string>& candidates) {
  const decoder_detokenizer::DictionarySearch search = decoder_detokenizer::FindDictionary(candidates);
  return py::make_tuple(py::bytes(search.path), py::bytes(search.error));
}

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// The command's filter over argv (argv[0] the program's name), with the
// shipped dictionary among dictionaries, as the program of this process;
// returns its exit status. input_closed, output_closed: the standard
// stream was closed when the interpreter started (its sys.__stdin__ or
// sys.__stdout__ is None), so that a file that took its number since is
// not taken for it.
int RunFilter(std::vector<std::string> argv, std::vector<std::string> dictionaries, bool input_closed,
              bool output_closed) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  detoken_cli::Setting setting;
  setting.dictionaries = std::move(dictionaries);
  // As the command starts: no file of the run may take a standard stream's
  // number, and one that was closed stays an error to use.
  setting.standard_input_closed = input_closed || IsClosed(0);
  setting.standard_output_closed = output_closed || IsClosed(1);
  basic_method::OpenStandardDescriptors();
  int status = 1;
  InterpreterLock lock;
  WithoutLock(lock, [&] { status = detoken_cli::RunFilter(static_cast<int>(argv.size()), pointers.data(), setting); });
  return status;
}

// Refuses to make an object: a pass that Python made itself, without
// make_pass(), would be uninitialised memory.
PyObject* RefuseNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "cannot create '%s' objects: detoken.Detokenizer makes them", type->tp_name);
  return nullptr;
}

}  // namespace

PYBIND11_MODULE(_detoken, m) {
  m.doc() = "The C++ core of the detoken package; use detoken.Detokenizer.";
  m.attr("__version__") = DETOKEN_VERSION;
  m.attr("MAX_THREADS") = detoken_pipeline::kMaxThreads;
  m.attr("THREAD_COUNT_RANGE") = detoken_pipeline::ThreadCountRange();

  py::class_<Pass> pass(m, "Pass", py::is_final(), "A line pass; made by make_pass().");
  reinterpret_cast<PyTypeObject*>(pass.ptr())->tp_new = RefuseNew;
  pass.def("detokenize", &Pass::Detokenize,
           "detokenize(text: str | bytes) -> str | bytes\n\nEach line on its own, its line end kept.")
      .def("detokenize_lines", &Pass::DetokenizeLines,
           "detokenize_lines(lines: Iterable[str | bytes], threads: int) -> list[str | bytes]\n\n"
           "threads as the command's -j takes it (0: one per core).")
      .def("line_blocks", &Pass::Blocks,
           "line_blocks(lines: Iterable[str | bytes], threads: int) -> LineBlocks\n\n"
           "The results of detokenize_lines, a list for each block of lines.");

  py::class_<LineBlocks> blocks(m, "LineBlocks", py::is_final(),
                                "The results of Pass.line_blocks(), a list for each block of lines.");
  reinterpret_cast<PyTypeObject*>(blocks.ptr())->tp_new = RefuseNew;
  blocks.def("__iter__", [](py::object self) { return self; })
      .def("__next__", &LineBlocks::Next)
      .def("close", &LineBlocks::Close, "Stops the run: its threads end, its references are given back.");

  m.def("choose_pass", &ChoosePass,
        "choose_pass(language: str, style: str) -> (entry_language, style, is_default, takes_dictionary, "
        "takes_cjk_latin_space, note, error)");
  m.def("make_pass", &MakePass, py::arg("language"), py::arg("style"), py::arg("entries"),
        py::arg("cjk_latin_space") = false,
        "make_pass(language: str, style: str, entries, cjk_latin_space: bool = False) -> Pass");
  m.def(
      "passes",
      [] {
        py::list passes;
        for (const decoder_detokenizer::PassEntry& entry : decoder_detokenizer::PassEntries()) {
          passes.append(py::make_tuple(std::string(entry.language), std::string(entry.name), std::string(entry.style),
                                       entry.is_default, entry.takes_dictionary, entry.takes_cjk_latin_space,
                                       std::string(entry.help), std::string(entry.example_in),
                                       std::string(entry.example_out)));
        }
        return passes;
      },
      "The passes with rules of their own: (language, name, style, is_default, takes_dictionary,\n"
      "takes_cjk_latin_space, help, example_in, example_out).");
  m.def("load_dictionary", &LoadDictionary, "load_dictionary(path: bytes) -> (errno, error, entries, warnings)");
  m.def("find_dictionary", &FindDictionary, "find_dictionary(candidates: list[bytes]) -> (path, error)");
  m.def("run_filter", &RunFilter,
        "run_filter(argv: list[bytes], dictionaries: list[bytes], input_closed: bool, output_closed: bool) -> int");
}
