// The runs over Python's lines: each block of lines taken and its results
// made with the interpreter lock, on the calling thread; the blocks worked
// on without it, by the pipeline's workers on a thread of their own when
// there are several. Apart from the module, so that the lock's rules (who
// holds it, when it is given away) read in one place.
#include "python/src/runs.h"

#include <pybind11/pybind11.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "registry/registry.h"
#include "pipeline/ordered_pipeline.h"
#include "pipeline/threads.h"
#include "python/src/conversions.h"
#include "python/src/text_codec.h"

namespace detoken_python {

namespace {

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
    bool line_feed = false;  // with ranges: the item is more than one line
    std::size_t begin = 0;   // of the result in output
    std::size_t end = 0;
    std::size_t first_range = 0;  // with ranges: the line's, ranges[first_range, first_range + range_count)
    std::size_t range_count = 0;
    detoken_python::CodeUnits units;
  };
  std::vector<PyObject*> items;  // references that the run owns; dropped with the lock held
  std::vector<Item> texts;       // the items' code units
  std::vector<Line> lines;       // one for each text, once worked on
  Buffer scratch;      // the UTF-8 of one line
  std::string output;  // results in UTF-8
  Buffer units;        // results in code units
  // With ranges: every line's, one line's after the other's, and what a
  // line takes to find them.
  std::vector<decoder_detokenizer::TextRange> ranges;
  std::vector<decoder_detokenizer::TextRange> line_ranges;
  RangesWork work;
};

// Between the pipeline, which runs on a thread of its own, and the calling
// thread: the blocks that the calling thread filled, and those that the
// pipeline finished, each in order. Only the calling thread takes the
// interpreter lock, in frames of this file and module.cpp; it fills a few
// blocks ahead, so that neither side waits for the other while there is
// work. The pipeline runs in sessions: one ends, every block it took given
// back, when the input ends or when the calling thread asks for its blocks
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

}  // namespace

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

  // takes: the start of the TypeError for an item that is not a line;
  // ranges: with ranges, the method's name, else null.
  LinesRun(std::shared_ptr<const LinePass> pass, py::handle lines, unsigned threads, const char* takes,
           const char* ranges = nullptr)
      : pass_(std::move(pass)),
        takes_(takes),
        ranges_(ranges),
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
    if (ranges_ != nullptr) {
      // The results with ranges were kept from the collector while they
      // were made (Result): back in its sight once given.
      for (Py_ssize_t i = 0; i < given_; ++i) {
        PyObject* const result = PyList_GET_ITEM(results_, i);
        PyObject_GC_Track(PyTuple_GET_ITEM(result, 1));
        PyObject_GC_Track(result);
      }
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
    block.ranges.clear();
    // Room was made when the block was filled: no allocation here.
    block.lines.resize(block.texts.size());
    for (std::size_t i = 0; i < block.texts.size(); ++i) {
      const Item& text = block.texts[i];
      LineBlock::Line& line = block.lines[i];
      line.kind = text.kind;
      line.surrogate = !Utf8Of(text, block.scratch);
      if (line.surrogate) continue;
      line.begin = block.output.size();
      if (ranges_ == nullptr) {
        AppendItem(*pass_, block.scratch.data(), block.scratch.data() + block.scratch.size(), block.output);
      } else {
        line.line_feed = !AppendLineWithRanges(*pass_, block.scratch.data(), block.scratch.data() + block.scratch.size(),
                                               text.kind != 0, block.output, block.line_ranges, block.work);
        if (line.line_feed) continue;
        line.first_range = block.ranges.size();
        line.range_count = block.line_ranges.size();
        block.ranges.insert(block.ranges.end(), block.line_ranges.begin(), block.line_ranges.end());
      }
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
      PyObject* result = Result(block, i, ranges_);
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
    if (block.ranges.capacity() > kKeep / sizeof(decoder_detokenizer::TextRange)) {
      std::vector<decoder_detokenizer::TextRange>().swap(block.ranges);
    }
    if (block.work.scratch.capacity() > kKeep ||
        block.line_ranges.capacity() > kKeep / sizeof(decoder_detokenizer::TextRange)) {
      block.work = RangesWork();
      std::vector<decoder_detokenizer::TextRange>().swap(block.line_ranges);
    }
  }

  // With the lock: the result of block's line i, or nullptr with the error
  // set; ranges as for the run.
  static PyObject* Result(const LineBlock& block, std::size_t i, const char* ranges) {
    const LineBlock::Line& line = block.lines[i];
    if (line.surrogate) {
      SetEncodeError(block.items[i]);
      return nullptr;
    }
    if (line.line_feed) {
      PyErr_SetString(PyExc_ValueError, LineFeedInside(ranges).c_str());
      return nullptr;
    }
    PyObject* result;
    if (line.kind == 0 || line.invalid) {
      const char* text = block.output.data() + line.begin;
      const auto size = static_cast<Py_ssize_t>(line.end - line.begin);
      // An invalid result raises the decoder's own error.
      result = line.kind == 0 ? PyBytes_FromStringAndSize(text, size) : PyUnicode_DecodeUTF8(text, size, "strict");
    } else {
      result = PyUnicode_New(static_cast<Py_ssize_t>(line.units.count), static_cast<Py_UCS4>(line.units.max_char));
      if (result != nullptr) {
        std::memcpy(PyUnicode_DATA(result), block.units.data() + line.units.offset,
                    line.units.count * static_cast<std::size_t>(line.units.kind));
      }
    }
    if (ranges == nullptr || result == nullptr) return result;
    // Out of the collector's sight until the run gives the results
    // (TakeResults): they are alive as long as the run holds them, so a
    // collection while they are made, which a run of many lines would set
    // off again and again as its results grow, has nothing of them to
    // free.
    result = RangesResult(result, block.ranges.data() + line.first_range, line.range_count);
    if (result != nullptr) {
      PyObject_GC_UnTrack(PyTuple_GET_ITEM(result, 1));
      PyObject_GC_UnTrack(result);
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
  const char* const ranges_;  // with ranges: the method's name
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

py::list AllLines(std::shared_ptr<const LinePass> pass, py::handle lines, unsigned threads, const char* takes,
                  const char* ranges) {
  LinesRun run(std::move(pass), lines, threads, takes, ranges);
  return run.All();
}

namespace {

// With the lock: the tuple (begin, end) of a range, as a new reference.
// Those of short ranges near a line's start, which most tokens of most
// lines have, are made once and shared by every result: a tuple never
// changes, so a token costs a reference, not a tuple and its two numbers.
PyObject* RangeTuple(const decoder_detokenizer::TextRange& range) {
  constexpr std::size_t kBegins = 1024;
  constexpr std::size_t kLengths = 32;
  static PyObject* shared[kBegins * kLengths] = {};  // kept for the life of the process
  const std::size_t length = range.second - range.first;
  if (range.first >= kBegins || length >= kLengths) {
    return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(range.first), static_cast<Py_ssize_t>(range.second));
  }
  PyObject*& slot = shared[range.first * kLengths + length];
  if (slot == nullptr) {
    slot = Py_BuildValue("(nn)", static_cast<Py_ssize_t>(range.first), static_cast<Py_ssize_t>(range.second));
    if (slot == nullptr) return nullptr;
    // Two numbers hold no cycle: the collector need not look at it.
    PyObject_GC_UnTrack(slot);
  }
  Py_INCREF(slot);
  return slot;
}

}  // namespace

PyObject* RangesResult(PyObject* text, const decoder_detokenizer::TextRange* ranges, std::size_t count) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  PyObject* result = list != nullptr ? PyTuple_New(2) : nullptr;
  if (result == nullptr) {
    Py_XDECREF(list);
    Py_DECREF(text);
    return nullptr;
  }
  PyTuple_SET_ITEM(result, 0, text);
  PyTuple_SET_ITEM(result, 1, list);
  for (std::size_t k = 0; k < count; ++k) {
    PyObject* pair = RangeTuple(ranges[k]);
    if (pair == nullptr) {
      Py_DECREF(result);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), pair);
  }
  return result;
}

LineBlocks::LineBlocks(std::shared_ptr<const LinePass> pass, py::handle lines, unsigned threads)
    : run_(std::make_unique<LinesRun>(std::move(pass), lines, threads, "detokenize_iter() takes str or bytes")) {}
LineBlocks::LineBlocks(LineBlocks&&) = default;
LineBlocks::~LineBlocks() { AbandonedByFork(); }

py::object LineBlocks::Next() {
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

void LineBlocks::Close() {
  if (AbandonedByFork()) return;
  if (busy_) throw py::value_error("detokenize_iter() is already running in another thread");
  run_.reset();
}

bool LineBlocks::AbandonedByFork() {
  if (!run_ || !(run_->ThreadsAreElsewhere() || (busy_ && run_->MadeElsewhere()))) return false;
  static_cast<void>(run_.release());  // its memory and references stay with the process
  busy_ = false;
  return true;
}

}  // namespace detoken_python
