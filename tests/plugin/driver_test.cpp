// detoken_test, run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using detoken_testing::ChildResult;
using detoken_testing::ConfigText;
using detoken_testing::FileExists;
using detoken_testing::FullWidthDictionary;
using detoken_testing::kPluginBanner;
using detoken_testing::MaskTimes;
using detoken_testing::MaskedRecord;
using detoken_testing::ReadFile;
using detoken_testing::RunProgram;
using detoken_testing::TempDir;

// GoogleTest builds a new fixture object for each test, so the directory, dictionary, log and
// output path are not shared between tests. The log and the output file are named here but not
// created.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: ConfigText puts both paths into the parameter file, so dict_ and log_
    // must be set before it is called.
    dict_ = dir_.Write("punct.dict", FullWidthDictionary());
    log_ = dir_.File("job.log");
    config_ = dir_.Write("detoken.conf", ConfigText(dict_, log_));
    output_ = dir_.File("out.txt");
  }
  // Passes the three arguments in the order the program takes them: parameter file, test file,
  // output file.
  ChildResult Run(const std::string& test, const std::string& output) {
    return RunProgram({DETOKEN_TEST_BINARY, config_, test, output});
  }
  // The standard error expected before the first job, ending with the test file's path. It holds T
  // and S in place of figures, so it can be compared only with text that went through MaskTimes.
  // The count of 9 depends on FullWidthDictionary and must change with it.
  std::string Head(const std::string& test) const {
    return std::string(kPluginBanner) + "Parameters:\n  config_file_      :  " + config_ +
           "\nLoading Punct File\n  >> From File: " + dict_ +
           "\n\r  Processed 0 lines. [Time:T s speed=Ssent/s]   "
           "\r  Processed 9 lines. [Time:T s speed=Ssent/s]   \n  Done!\n\n" +
           test + "\n";
  }

  TempDir dir_;
  std::string dict_, log_, config_, output_;
};

TEST_F(DriverTest, RunsEveryLineThroughAJob) {
  // Four kinds of line: punctuation to join, an empty line, one ending in a carriage return and
  // line feed, and a last one with no line feed. The output must still have four lines, each ended
  // by a line feed.
  const std::string test = dir_.Write("test.tok", "他 说 , \" 好 . \"\n\n<p>\r\nNew York 1 2");
  const ChildResult run = Run(test, output_);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  // The record shows the third line as it was read, with its carriage return, while the result has
  // lost it.
  const std::string records = MaskedRecord("他 说 , \" 好 . \"", "他说，“好。”") + MaskedRecord("", "") +
                              MaskedRecord("<p>\r", "<p>") + MaskedRecord("New York 1 2", "New York12");
  std::string jobs;
  // Standard error holds the same records as the log, each after a "Done!" line. The loop cuts
  // records at "[INPUT", copies up to and including the blank line that ends them, and steps at
  // forward so that the same marker is not found again.
  for (std::size_t at = 0; (at = records.find("[INPUT", at)) != std::string::npos; ++at) {
    jobs += "Detokenizer...Done!\n";
    jobs += records.substr(at, records.find("\n\n", at) + 2 - at);
  }
  EXPECT_EQ(MaskTimes(run.err), Head(test) + jobs);
  EXPECT_EQ(ReadFile(output_), "他说，“好。”\n\n<p>\nNew York12\n");
  EXPECT_EQ(MaskTimes(ReadFile(log_)), records);
}

TEST_F(DriverTest, CutsALineAtANulByte) {
  // The length is needed because a plain literal would stop at the NUL. The 11 bytes run through
  // the line feed, and what follows the NUL on that line is dropped.
  const std::string test = dir_.Write("test.tok", std::string("a , b\0 , c\n", 11));
  EXPECT_EQ(Run(test, output_).exit_status, 0);
  EXPECT_EQ(ReadFile(output_), "a，b\n");
}

TEST_F(DriverTest, WritesProgressEveryTenThousandLines) {
  std::string content;
  for (int i = 1; i <= 25000; ++i) content += "w" + std::to_string(i) + " ,\n";
  const std::string test = dir_.Write("test.tok", content);
  const ChildResult run = Run(test, output_);
  EXPECT_EQ(run.exit_status, 0);
  const std::string err = MaskTimes(run.err);
  for (const std::string n : {"10000", "20000"}) {
    // The progress text comes after the previous record's blank line and before the job of line n,
    // so it is written before that line is processed.
    EXPECT_NE(err.find("\n\n\r\tprocessed " + n + " lines.Detokenizer...Done!\n[INPUT  ]  w" + n +
                       " ,\n"),
              std::string::npos);
  }
  std::size_t progress = 0;
  for (std::size_t at = 0; (at = err.find("\r\tprocessed", at)) != std::string::npos; ++at) ++progress;
  // 25000 lines pass two multiples of 10000, hence two progress messages.
  EXPECT_EQ(progress, 2u);
  EXPECT_EQ(err.substr(err.size() - 2), "\n\n");  // nothing after the last job
  const std::string output = ReadFile(output_);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 25000);
  // Twelve bytes are two whole lines: "w1" is 2, the full-width comma 3 in UTF-8 and the line feed
  // 1.
  EXPECT_EQ(output.substr(0, 12), "w1，\nw2，\n");
}

TEST_F(DriverTest, CreatesAnEmptyOutputForAnEmptyTestFile) {
  const std::string test = dir_.Write("empty.tok", "");
  const ChildResult run = Run(test, output_);
  EXPECT_EQ(run.exit_status, 0);
  // The head alone, since no job ran.
  EXPECT_EQ(MaskTimes(run.err), Head(test));
  EXPECT_TRUE(FileExists(output_));
  EXPECT_EQ(ReadFile(output_), "");
}

TEST_F(DriverTest, FailsWhenTheTestFileCannotBeOpened) {
  // A directory must fail with the same message as a missing file.
  for (const std::string& test : {dir_.File("missing.tok"), dir_.path()}) {
    const ChildResult run = Run(test, output_);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(MaskTimes(run.err), Head(test) + "Can not open file " + test + "\n");
    // A bad test file must leave no output file behind.
    EXPECT_FALSE(FileExists(output_));
  }
}

TEST_F(DriverTest, FailsWhenTheOutputCannotBeCreatedOrWritten) {
  const std::string test = dir_.Write("test.tok", "a , b\n");
  const std::string nowhere = dir_.File("no/such/dir/out.txt");
  ChildResult run = Run(test, nowhere);
  EXPECT_EQ(run.exit_status, 1);
  // The open fails before any job, so no record follows the head.
  EXPECT_EQ(MaskTimes(run.err), Head(test) + "Can not open file " + nowhere + "\n");

  // This device can be opened but refuses writes, so the first job runs and is reported before the
  // failure shows.
  run = Run(test, "/dev/full");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(MaskTimes(run.err), Head(test) + "Detokenizer...Done!\n" + MaskedRecord("a , b", "a，b") +
                                    "Can not write file /dev/full\n");
}

TEST_F(DriverTest, FailsInInitWithItsMessage) {
  const std::string missing = dir_.File("missing.conf");
  // The run ends at the parameter file, so "t" need not exist and its name is not printed.
  const ChildResult run = RunProgram({DETOKEN_TEST_BINARY, missing, "t", output_});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, std::string(kPluginBanner) + "Parameters:\n  config_file_      :  " + missing +
                         "\nERROR: Config File does not exist, exit!\n");
}

TEST(Driver, PrintsTheUsageLineWithFewerThanThreeArguments) {
  // The first element is the program itself, so these are runs with no arguments and with two.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{DETOKEN_TEST_BINARY},
        std::vector<std::string>{DETOKEN_TEST_BINARY, "a", "b"}}) {
    const ChildResult run = RunProgram(argv);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "[USAGE] EXE CONFIG TEST OUTPUT\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
