// The ordered block pipeline and the block reader under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pipeline/block_io.h"
#include "pipeline/ordered_pipeline.h"
#include "support/test_support.h"

namespace {

using detoken_pipeline::BlockReader;
using detoken_pipeline::Input;
using detoken_pipeline::Filler;
using detoken_pipeline::RunInOrder;
using detoken_pipeline::TextBlock;
using detoken_testing::TempDir;

struct Numbered {
  int in = 0;
  std::string out;
};

// Blocks 0..count-1, each worked for a random while; what drain sees.
std::vector<std::string> RunNumbers(unsigned threads, std::size_t in_flight, int count,
                                    Filler filler = Filler::kOwnThread) {
  int next = 0;
  std::vector<std::string> drained;
  std::mt19937 seed_source(threads * 100 + static_cast<unsigned>(in_flight));
  const unsigned seed = seed_source();
  RunInOrder<Numbered>(
      threads, in_flight, filler,
      [&](Numbered& block) {
        if (next == count) return false;
        block.in = next++;
        return true;
      },
      [&](Numbered& block) {
        std::mt19937 random(seed + static_cast<unsigned>(block.in));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        block.out = std::to_string(block.in * block.in);
      },
      [&](Numbered& block) { drained.push_back(block.out); });
  return drained;
}

TEST(Concurrency, PipelineGivesTheOneThreadResultInOrderOnAnyThreads) {
  const std::vector<std::string> one = RunNumbers(1, 1, 300, Filler::kCallingThread);  // all on this thread
  ASSERT_EQ(one.size(), 300u);
  EXPECT_EQ(one[17], "289");
  for (const Filler filler : {Filler::kOwnThread, Filler::kCallingThread}) {
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      for (const std::size_t in_flight : {0u, 2u, 5u, 40u}) {
        EXPECT_EQ(RunNumbers(threads, in_flight, 300, filler), one) << threads << " threads, " << in_flight;
      }
    }
    EXPECT_TRUE(RunNumbers(4, 4, 0, filler).empty());
  }
}

TEST(Concurrency, PipelineRethrowsAFailureOfAnyStageAndStops) {
  for (const char* stage : {"fill", "work", "drain"}) {
    for (const auto& [threads, filler] : {std::pair{1u, Filler::kOwnThread}, std::pair{4u, Filler::kOwnThread},
                                          std::pair{4u, Filler::kCallingThread}}) {
      int filled = 0;
      int drained = 0;
      const auto fail_at = [&](const char* here, int n) {
        if (std::string(stage) == here && n == 20) throw std::runtime_error(here);
      };
      try {
        RunInOrder<Numbered>(
            threads, 6, filler,
            [&](Numbered& block) {
              fail_at("fill", filled);
              block.in = filled++;
              return filled < 1000;
            },
            [&](Numbered& block) { fail_at("work", block.in); },
            [&](Numbered& block) {
              fail_at("drain", block.in);
              ++drained;
            });
        ADD_FAILURE() << stage << ": no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), stage);
      }
      EXPECT_LE(drained, 20) << stage;  // nothing after the failed block is drained
      EXPECT_LE(filled, 20 + 6) << stage;  // and no more than in flight is read on
    }
  }
}

// Starts a thread for each call but those that refuse(call number) names;
// those fail as std::thread does when the system has no more threads or
// address space to give.
struct RefusingStarter {
  std::function<bool(unsigned)> refuse;
  unsigned* calls;
  unsigned* started;
  std::thread operator()(const std::function<void()>& body) const {
    if (refuse((*calls)++)) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++*started;
    return std::thread(body);
  }
};

TEST(Concurrency, PipelineRunsOnTheThreadsThatStartedWhenOthersCannot) {
  const std::vector<std::string> one = RunNumbers(1, 1, 300, Filler::kCallingThread);
  struct Case {
    const char* name;
    std::function<bool(unsigned)> refuse;  // of the starts: 8 workers, then the filler
    unsigned workers;                      // that start
  };
  const std::vector<Case> cases = {
      {"no thread", [](unsigned) { return true; }, 0},
      {"3 workers, then none", [](unsigned call) { return call >= 3; }, 3},
      {"3 workers and the filler", [](unsigned call) { return call == 3; }, 3},
      {"8 workers, no filler", [](unsigned call) { return call == 8; }, 8},
  };
  for (const Filler filler : {Filler::kOwnThread, Filler::kCallingThread}) {
    for (const Case& c : cases) {
      unsigned calls = 0;
      unsigned started = 0;
      int next = 0;
      std::vector<std::string> drained;
      std::mutex mutex;
      std::set<std::thread::id> working;
      RunInOrder<Numbered>(
          8, 11, filler,
          [&](Numbered& block) {
            if (next == 300) return false;
            block.in = next++;
            return true;
          },
          [&](Numbered& block) {
            {
              std::lock_guard<std::mutex> lock(mutex);
              working.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(block.in % 7 * 40));
            block.out = std::to_string(block.in * block.in);
          },
          [&](Numbered& block) { drained.push_back(block.out); }, RefusingStarter{c.refuse, &calls, &started});
      EXPECT_EQ(drained, one) << c.name;
      // A refused worker ends the workers' starts; the filler's is the next.
      const unsigned filler_call = c.workers < 8 ? c.workers + 1 : c.workers;
      const bool filler_started = c.workers > 0 && filler == Filler::kOwnThread && !c.refuse(filler_call);
      EXPECT_EQ(started, c.workers + (filler_started ? 1 : 0)) << c.name;
      if (c.workers == 0) {
        EXPECT_EQ(working, std::set<std::thread::id>{std::this_thread::get_id()});
      } else {
        EXPECT_LE(working.size(), c.workers) << c.name;
        EXPECT_EQ(working.count(std::this_thread::get_id()), 0u) << c.name;
      }
    }
  }
}

// The blocks a reader gives for the inputs, each checked to be whole lines.
std::vector<std::string> Blocks(const std::vector<std::string>& inputs, std::size_t block_size, bool eager) {
  BlockReader reader(inputs, block_size, eager);
  TextBlock block;
  std::vector<std::string> blocks;
  while (reader.Fill(block)) {
    const std::string text = block.input.substr(0, block.input_size);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    blocks.push_back(text);
  }
  EXPECT_EQ(reader.error(), "");
  return blocks;
}

// A pipe grows to a megabyte as far as the system allows (an unprivileged
// process up to /proc/sys/fs/pipe-max-size); a file is left alone.
TEST(BlockReader, WidensPipesOnly) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int before = ::fcntl(ends[0], F_GETPIPE_SZ);
  detoken_pipeline::WidenPipe(ends[1]);
  const int after = ::fcntl(ends[0], F_GETPIPE_SZ);
  int allowed = 1 << 20;
  if (FILE* max = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
    if (std::fscanf(max, "%d", &allowed) != 1) allowed = 1 << 20;
    std::fclose(max);
  }
  EXPECT_EQ(after, ::geteuid() == 0 || allowed >= (1 << 20) ? 1 << 20 : before);
  ::close(ends[0]);
  ::close(ends[1]);
  TempDir dir;
  const int file = ::open(dir.Write("f", "x\n").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  detoken_pipeline::WidenPipe(file);  // no pipe: nothing to do, and no failure
  EXPECT_EQ(::fcntl(file, F_GETPIPE_SZ), -1);
  ::close(file);
}

TEST(BlockReader, CutsInputsIntoBlocksOfWholeLines) {
  TempDir dir;
  const std::string a = dir.Write("a", "one\ntwo\nthree without end");
  const std::string b = dir.Write("b", "");
  const std::string c = dir.Write("c", std::string(100, 'x') + "\nshort\n\n");
  const std::string all = "one\ntwo\nthree without end\n" + std::string(100, 'x') + "\nshort\n\n";
  for (const std::size_t block_size : {1u, 4u, 16u, 1024u}) {
    for (const bool eager : {false, true}) {
      const std::vector<std::string> blocks = Blocks({a, b, c}, block_size, eager);
      std::string joined;
      for (const std::string& block : blocks) {
        joined += block;
        // Bounded by the block size and the longest line, whatever the input.
        EXPECT_LE(block.size(), 2 * (block_size + 101)) << block_size;
      }
      EXPECT_EQ(joined, all) << block_size << (eager ? " eager" : "");
      if (block_size == 1024 && !eager) {
        EXPECT_EQ(blocks.size(), 1u);
      }
    }
  }
  EXPECT_TRUE(Blocks({b}, 16, false).empty());
}

TEST(BlockReader, EndsAtAnInputThatCannotBeOpened) {
  TempDir dir;
  const std::string a = dir.Write("a", "one\ntwo");
  BlockReader reader({a, dir.File("missing"), a}, 1024, false);
  TextBlock block;
  ASSERT_TRUE(reader.Fill(block));
  EXPECT_EQ(block.input.substr(0, block.input_size), "one\ntwo\n");
  EXPECT_FALSE(reader.Fill(block));
  EXPECT_EQ(reader.error(), dir.File("missing") + ": No such file or directory");
}

TEST(BlockReader, ReadsTheDescriptorsItIsGiven) {
  // A named pipe that a writer writes once: the descriptor opened (and
  // checked) first is the one read; a second open would wait for ever.
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string a = dir.Write("a", "file\n");
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "once\n", 5), 5);
    ::close(fd);
  });
  const int from_fifo = ::open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(from_fifo, 0);
  writer.join();
  BlockReader reader(std::vector<Input>{{fifo, from_fifo}, {a, -1}}, 1024, false);
  TextBlock block;
  std::string all;
  while (reader.Fill(block)) all += block.input.substr(0, block.input_size);
  EXPECT_EQ(reader.error(), "");
  EXPECT_EQ(all, "once\nfile\n");
  EXPECT_EQ(::fcntl(from_fifo, F_GETFD), -1);  // closed once read
}

TEST(BlockReader, ACancelEndsAFillThatWaitsForInput) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "one\n", 4), 4);
  BlockReader reader(std::vector<Input>{{"quiet", pipe_fds[0]}}, 1 << 16, false);
  TextBlock block;
  // The writer stays, silent: the fill waits after the first line.
  std::future<bool> filled = std::async(std::launch::async, [&] { return reader.Fill(block); });
  EXPECT_EQ(filled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  reader.Cancel();
  if (filled.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the fill still waits after the cancel";
    ::close(pipe_fds[1]);  // let it end
    pipe_fds[1] = -1;
  }
  EXPECT_TRUE(filled.get());  // the whole line read before the cancel
  EXPECT_EQ(block.input.substr(0, block.input_size), "one\n");
  EXPECT_FALSE(reader.Fill(block));
  EXPECT_EQ(reader.error(), "");
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
}

TEST(BlockReader, BuffersReturnToTheirUsualSizeAfterALongLine) {
  TempDir dir;
  std::string text = std::string(100000, 'x') + "\n";
  for (int i = 0; i < 3000; ++i) text += "short line\n";
  const std::string path = dir.Write("long", text);
  BlockReader reader({path}, 1024, false);
  TextBlock block;
  std::string all;
  std::size_t largest = 0;
  while (reader.Fill(block)) {
    all += block.input.substr(0, block.input_size);
    largest = std::max(largest, block.input.capacity());
    detoken_pipeline::PrepareOutput(block, 1024);
    block.output.assign(block.input, 0, block.input_size);
  }
  EXPECT_EQ(all, text);
  EXPECT_GE(largest, 100000u);
  // The last blocks are of short lines only: back to the usual size.
  EXPECT_LE(block.input.capacity(), detoken_pipeline::kGrownFactor * 1024);
  EXPECT_LE(block.output.capacity(), detoken_pipeline::kGrownFactor * 1024);

  // A buffer of the usual size is kept as it is, not made again.
  TextBlock usual;
  usual.output.reserve(2000);
  usual.input_size = 1000;
  const char* kept = usual.output.data();
  detoken_pipeline::PrepareOutput(usual, 1024);
  EXPECT_EQ(usual.output.data(), kept);
  EXPECT_GE(usual.output.capacity(), 1000u + 1000 / 8);
}

}  // namespace
