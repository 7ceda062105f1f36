// One ordered block pipeline, for every door of the detokenizer that runs
// on several threads: blocks of input are filled one after another, worker
// threads turn each into its output, and the blocks are drained in the
// order they were filled. A fixed number of blocks is in flight, so memory
// does not grow with the input.
#ifndef DETOKEN_PIPELINE_ORDERED_PIPELINE_H_
#define DETOKEN_PIPELINE_ORDERED_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace detoken_pipeline {

// Where fill runs when there are workers.
enum class Filler {
  kOwnThread,      // a thread of its own, so that reading and writing overlap
  kCallingThread,  // the calling thread, between drains: when fill and drain
                   // share a lock (the Python interpreter's) they would only
                   // wait for each other
};

// Runs fill(block) -> work(block) -> drain(block) over a stream of blocks.
// fill returns false when there is no more input. With threads of 1 or
// less and fill on the calling thread, all three run there, one block at a
// time: there is nothing to overlap. Otherwise work runs on `threads`
// workers, fill where `filler` says (one call at a time, in order) and
// drain on the calling thread, in fill order: even one worker then works
// while the next block is read and the one before is written. At most
// in_flight blocks (at least 2) exist at once and each is reused, so a
// block type that keeps its buffers allocates only while they grow. An
// exception from any of the three stops the pipeline and is rethrown here
// once every thread has ended.
//
// A thread that cannot be started (the system is out of threads or of
// address space) is done without: the work runs on the workers that did
// start, with as many fewer blocks in flight; a filler thread that cannot
// start fills on the calling thread; with no worker at all everything runs
// on the calling thread. The result is the same bytes.
//
// start_thread(body) returns a std::thread running body, or throws as the
// std::thread constructor does; the overload below uses std::thread itself,
// a test one that refuses.
template <typename Block, typename Fill, typename Work, typename Drain, typename StartThread>
void RunInOrder(unsigned threads, std::size_t in_flight, Filler filler, Fill&& fill, Work&& work,
                Drain&& drain, StartThread&& start_thread) {
  const auto run_alone = [&] {
    Block block;
    while (fill(block)) {
      work(block);
      drain(block);
    }
  };
  if (threads <= 1 && filler == Filler::kCallingThread) {
    run_alone();
    return;
  }
  if (threads < 1) threads = 1;
  if (in_flight < 2) in_flight = 2;
  enum class State { kFree, kReady, kDone };
  struct Slot {
    Block block;
    State state = State::kFree;
  };
  std::vector<Slot> slots(in_flight);
  std::mutex mutex;
  // Each waiter has its own condition, so that a change wakes only the
  // thread it concerns: workers wait for a filled block, the filler for a
  // free slot, the drainer for the oldest block to be done.
  std::condition_variable work_ready;
  std::condition_variable slot_free;
  std::condition_variable block_done;
  std::size_t filled = 0;           // blocks filled so far; block n is in slot n % in_flight
  std::size_t taken = 0;            // blocks a worker has taken
  std::size_t drained = 0;          // blocks drained
  bool input_done = false;
  bool stop = false;
  std::exception_ptr failure;
  const auto fail = [&](std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = error;
    stop = true;
    work_ready.notify_all();
    slot_free.notify_all();
    block_done.notify_all();
  };

  const auto worker = [&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      work_ready.wait(lock, [&] { return stop || taken < filled; });
      if (stop) return;
      Slot& slot = slots[taken++ % in_flight];
      lock.unlock();
      try {
        work(slot.block);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      lock.lock();
      slot.state = State::kDone;
      if (&slot == &slots[drained % in_flight]) block_done.notify_one();
    }
  };
  // Fills the oldest free slot; false when the input has ended or failed.
  // Drained in order, so the slot after the newest is the oldest free.
  const auto fill_one = [&](std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots[filled % in_flight];
    lock.unlock();
    bool more;
    try {
      more = fill(slot.block);
    } catch (...) {
      lock.lock();
      if (!failure) failure = std::current_exception();
      stop = true;
      work_ready.notify_all();
      slot_free.notify_all();
      block_done.notify_all();
      return false;
    }
    lock.lock();
    if (!more) {
      input_done = true;
      block_done.notify_one();
      return false;
    }
    slot.state = State::kReady;
    ++filled;
    work_ready.notify_one();
    return true;
  };
  // A filler that has filled every slot sleeps until several are free, not
  // one: when drain is the slowest step, waking it for each block would put
  // a wake-up (a system call) on the drainer's path every block.
  const auto refill_at = [&] { return in_flight / 2 > 1 ? in_flight / 2 : std::size_t{1}; };
  const auto fill_thread = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (filled - drained == in_flight) {
        slot_free.wait(lock, [&] { return stop || in_flight - (filled - drained) >= refill_at(); });
      }
      if (stop || !fill_one(lock)) return;
    }
  };
  // Started one by one; the first that fails to start ends the starting.
  std::vector<std::thread> helpers;
  const auto start = [&](auto&& body) {
    try {
      helpers.push_back(start_thread(body));
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
  };
  helpers.reserve(threads + 1);
  unsigned workers = 0;
  while (workers < threads && start(worker)) ++workers;
  if (workers == 0) {
    run_alone();
    return;
  }
  if (workers < threads) {
    // The blocks the missing workers would have kept busy are not needed.
    // Set before anything is filled: slot n % in_flight must stay block n's.
    std::lock_guard<std::mutex> lock(mutex);
    const std::size_t missing = threads - workers;
    in_flight = in_flight - 2 >= missing ? in_flight - missing : 2;
  }
  const bool fill_here = filler == Filler::kCallingThread || !start(fill_thread);

  for (;;) {
    Slot* slot;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (fill_here) {
        while (!stop && !input_done && filled - drained < in_flight && fill_one(lock)) {
        }
      }
      block_done.wait(lock, [&] {
        return stop || (drained < filled && slots[drained % in_flight].state == State::kDone) ||
               (input_done && drained == filled);
      });
      if (stop || drained == filled) break;
      slot = &slots[drained % in_flight];
    }
    try {
      drain(slot->block);
    } catch (...) {
      fail(std::current_exception());
      break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    slot->state = State::kFree;
    ++drained;
    if (in_flight - (filled - drained) >= refill_at()) slot_free.notify_one();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  work_ready.notify_all();
  slot_free.notify_all();
  for (std::thread& thread : helpers) thread.join();
  if (failure) std::rethrow_exception(failure);
}

template <typename Block, typename Fill, typename Work, typename Drain>
void RunInOrder(unsigned threads, std::size_t in_flight, Filler filler, Fill&& fill, Work&& work,
                Drain&& drain) {
  RunInOrder<Block>(threads, in_flight, filler, std::forward<Fill>(fill), std::forward<Work>(work),
                    std::forward<Drain>(drain), [](const auto& body) { return std::thread(body); });
}

}  // namespace detoken_pipeline

#endif  // DETOKEN_PIPELINE_ORDERED_PIPELINE_H_
