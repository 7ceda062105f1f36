// The ordered block pipeline and the block reader under it.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "block_io.h"
#include "ordered_pipeline.h"
#include "test_support.h"

namespace {

using detoken_pipeline::BlockReader;
using detoken_pipeline::Filler;
using detoken_pipeline::RunInOrder;
using detoken_pipeline::TextBlock;
using detoken_testing::TempDir;

// Checks that RunInOrder hands blocks to drain in the order they were filled, whatever the thread
// count, and that BlockReader cuts files into blocks of whole lines. For the pipeline, fill
// numbers a block, work turns the number into text and drain collects or counts, so a lost,
// repeated or misplaced block shows in the result. For the reader, blocks are taken until Fill
// returns false, and error() then tells a plain end from a failure.
struct Numbered {
  int in = 0;
  std::string out;
};

// Blocks 0..count-1, each worked for a random while; what drain sees.
std::vector<std::string> RunNumbers(unsigned threads, std::size_t in_flight, int count,
                                    Filler filler = Filler::kOwnThread) {
  // Neither this counter nor the drained list has a lock: the test relies on fill calls not
  // overlapping one another, and likewise drain calls.
  int next = 0;
  std::vector<std::string> drained;
  std::mt19937 seed_source(threads * 100 + static_cast<unsigned>(in_flight));
  const unsigned seed = seed_source();
  RunInOrder<Numbered>(
      threads, in_flight, filler,
      [&](Numbered& block) {
        // The block passed to the call that returns false is not to be worked or drained, so a
        // count of 0 gives an empty result.
        if (next == count) return false;
        block.in = next++;
        return true;
      },
      [&](Numbered& block) {
        // A generator for each block keeps workers from sharing state and ties the sleep to the
        // block's number, not to the thread. Sleeps of 0 to 299 microseconds let later blocks
        // finish before earlier ones.
        std::mt19937 random(seed + static_cast<unsigned>(block.in));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        block.out = std::to_string(block.in * block.in);
      },
      [&](Numbered& block) { drained.push_back(block.out); });
  return drained;
}

TEST(Concurrency, PipelineGivesTheOneThreadResultInOrderOnAnyThreads) {
  const std::vector<std::string> one = RunNumbers(1, 1, 300);
  ASSERT_EQ(one.size(), 300u);
  // Checks the baseline itself, since the other runs are only compared with it: block 17 gives 17
  // * 17 = 289.
  EXPECT_EQ(one[17], "289");
  for (const Filler filler : {Filler::kOwnThread, Filler::kCallingThread}) {
    for (const unsigned threads : {2u, 3u, 8u}) {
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
        // In fill the count is taken before it is raised, so blocks 0 to 19 are handed out and the
        // next call throws.
        if (std::string(stage) == here && n == 20) throw std::runtime_error(here);
      };
      try {
        RunInOrder<Numbered>(
            threads, 6, filler,
            [&](Numbered& block) {
              fail_at("fill", filled);
              block.in = filled++;
              // The end at 1000 lies far beyond block 20, so a run that ignored the failure would
              // break the bounds below.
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
      // With block 20 failing in drain, blocks 20 to 25 may be in flight, which makes 26 filled.
      // Reading these plain counters here needs the pipeline's threads to be done with them once
      // the exception is out.
      EXPECT_LE(filled, 20 + 6) << stage;  // and no more than in flight is read on
    }
  }
}

// The blocks a reader gives for the inputs, each checked to be whole lines.
std::vector<std::string> Blocks(const std::vector<std::string>& inputs, std::size_t block_size, bool eager) {
  BlockReader reader(inputs, block_size, eager);
  TextBlock block;
  std::vector<std::string> blocks;
  while (reader.Fill(block)) {
    // Only the first input_size bytes belong to this block; the buffer is reused and may be
    // longer.
    const std::string text = block.input.substr(0, block.input_size);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    blocks.push_back(text);
  }
  EXPECT_EQ(reader.error(), "");
  return blocks;
}

TEST(BlockReader, CutsInputsIntoBlocksOfWholeLines) {
  TempDir dir;
  const std::string a = dir.Write("a", "one\ntwo\nthree without end");
  const std::string b = dir.Write("b", "");
  const std::string c = dir.Write("c", std::string(100, 'x') + "\nshort\n\n");
  // The unended last line of the first file gains a line end, so it cannot run into the next file;
  // the empty file adds nothing and the blank line stays.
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
        // All inputs together are 134 bytes, so one block holds them across file boundaries.
        EXPECT_EQ(blocks.size(), 1u);
      }
    }
  }
  EXPECT_TRUE(Blocks({b}, 16, false).empty());
}

TEST(BlockReader, EndsAtAnInputThatCannotBeOpened) {
  TempDir dir;
  const std::string a = dir.Write("a", "one\ntwo");
  // The readable file is named again after the missing one to show that reading stops there
  // instead of skipping it.
  BlockReader reader({a, dir.File("missing"), a}, 1024, false);
  TextBlock block;
  ASSERT_TRUE(reader.Fill(block));
  EXPECT_EQ(block.input.substr(0, block.input_size), "one\ntwo\n");
  EXPECT_FALSE(reader.Fill(block));
  EXPECT_EQ(reader.error(), dir.File("missing") + ": No such file or directory");
}

}  // namespace
