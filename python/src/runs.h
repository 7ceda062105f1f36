// The runs of the module that work without the interpreter lock: the
// calling thread's hold of the lock, and a run over an iterable of lines,
// whole (detokenize_lines) or block by block (detokenize_iter). Internal to
// the module.
#ifndef DETOKEN_PYTHON_RUNS_H_
#define DETOKEN_PYTHON_RUNS_H_

#include <pybind11/pybind11.h>

#include <exception>
#include <memory>
#include <utility>

#include "registry/registry.h"

namespace detoken_python {

namespace py = pybind11;
using decoder_detokenizer::LinePass;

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

// With the lock: the results of every line of lines, in a list, worked on
// by `threads` workers; takes: the start of the TypeError for an item that
// is not a line. With ranges, each result is (text, ranges), as
// RangesResult makes it, and ranges names the method in errors.
py::list AllLines(std::shared_ptr<const LinePass> pass, py::handle lines, unsigned threads, const char* takes,
                  const char* ranges = nullptr);

// With the lock: the tuple (text, ranges) of a line's result, ranges a
// list of (begin, end) tuples; takes the reference to text. nullptr, with
// the error set, when it cannot be made.
PyObject* RangesResult(PyObject* text, const decoder_detokenizer::TextRange* ranges, std::size_t count);

class LinesRun;

// The iterator under detokenize_iter(): a list of results for each block
// of lines, in order. Only Pass.line_blocks() makes one.
class LineBlocks {
 public:
  LineBlocks(std::shared_ptr<const LinePass> pass, py::handle lines, unsigned threads);
  LineBlocks(LineBlocks&&);
  LineBlocks& operator=(LineBlocks&&) = delete;
  ~LineBlocks();

  py::object Next();

  // Stops the run: its threads end, its references are given back.
  void Close();

 private:
  // In a process forked while the run had threads, or while a thread was
  // inside it: the run is left as it is, never touched again (its threads
  // and that thread are not in this process, and the locks they held stay
  // held), and true.
  bool AbandonedByFork();

  std::unique_ptr<LinesRun> run_;  // null once ended or closed
  bool busy_ = false;              // a call is inside run_, with the lock released
};

}  // namespace detoken_python

#endif  // DETOKEN_PYTHON_RUNS_H_
