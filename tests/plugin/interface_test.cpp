/*
 * Calls the plug-in's entry points directly and checks parameter parsing, start-up, jobs and
 * reloading. Calls expected to end the process go through RunInChild, so that their exit status
 * and message can be compared while the test program carries on. InitHead and LoadLines build the
 * expected start-up text, and output that contains times passes through MaskTimes before it is
 * compared. JobTest holds one live instance per test and compares what a job returns, what it
 * reports and what the log then contains.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "detoken/interface.h"
#include "support/test_support.h"

namespace {

using detoken_testing::ChildResult;
using detoken_testing::ConfigText;
using detoken_testing::FullWidthDictionary;
using detoken_testing::kPluginBanner;
using detoken_testing::MaskTimes;
using detoken_testing::MaskedRecord;
using detoken_testing::ReadFile;
using detoken_testing::RunInChild;
using detoken_testing::StderrOf;
using detoken_testing::TempDir;
using Params = std::map<std::string, std::string>;

// What __init prints before its first check can fail, so failing and successful starts both begin
// with it.
std::string InitHead(const std::string& config) {
  return std::string(kPluginBanner) + "Parameters:\n  config_file_      :  " + config + "\n";
}

// Kept apart from InitHead because __reload prints this part too, without the banner. The lines
// argument is the dictionary's line count as text, and the result matches masked output only.
std::string LoadLines(const std::string& dictionary, const std::string& lines) {
  return "Loading Punct File\n  >> From File: " + dictionary +
         "\n\r  Processed 0 lines. [Time:T s speed=Ssent/s]   "
         "\r  Processed " + lines + " lines. [Time:T s speed=Ssent/s]   \n  Done!\n\n";
}

// Takes params by value, so a caller can seed the map and get the merged result back. Calls on the
// same directory overwrite the same file, so one case leaves nothing for the next.
Params Parse(const TempDir& dir, const std::string& content, Params params = {}) {
  ParseParameterInConfig(dir.Write("detoken.conf", content), params);
  return params;
}

TEST(ParseParameterInConfig, ReadsParameterLines) {
  TempDir dir;
  struct Case {
    std::string content;
    Params expected;
  };
  // Name and value are searched for separately, each running from its marker to the next quote. In
  // the sixth row the name therefore swallows " value=" up to the quote, and the value marker is
  // still found, giving 1. A line yields one pair at most, which is why "b" is lost where a lone
  // carriage return joins two entries. When a name comes twice, the later line wins.
  const std::vector<Case> cases = {
      {"<param=\"a\" value=\"1\" />\n", {{"a", "1"}}},
      {"x value=\"1\" y param=\"a\" z\n", {{"a", "1"}}},  // either order
      {"  # param=\"a\" value=\"1\"\n", {}},                // comment after spaces
      {"\t# param=\"a\" value=\"1\"\n", {{"a", "1"}}},      // a tab is not trimmed
      {"param=\"a\" value=\"1\n", {}},                      // value not closed
      {"param=\"a value=\"1\"\n", {{"a value=", "1"}}},     // the name ends at the next quote
      {"param=\"a\n", {}},                                  // one marker only
      {"param=\"a\" value=\"1\"\nparam=\"a\" value=\"2\"\n", {{"a", "2"}}},
      {"param=\"\" value=\"\"\n", {{"", ""}}},
      {"param=\"a\" value=\"x \"\n", {{"a", "x "}}},
      // Line feed ends a line: lone carriage returns only vanish, joining text.
      {"param=\"a\" value=\"1\"\rparam=\"b\" value=\"2\"\r\n", {{"a", "1"}}},
      {"PARAM=\"a\" VALUE=\"1\"\n\n   \n", {}},
      {"param=\"a\" value=\"1\"", {{"a", "1"}}},  // no line feed at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(dir, c.content), c.expected) << c.content;
  }
}

TEST(ParseParameterInConfig, ReadsCarriageReturnLineEndsLikeLineFeeds) {
  TempDir dir;
  const std::string lf = "# c\nparam=\"a\" value=\"1\"\nparam=\"b\" value=\"2\"\n";
  const std::string crlf = "# c\r\nparam=\"a\" value=\"1\"\r\nparam=\"b\" value=\"2\"\r\n";
  EXPECT_EQ(Parse(dir, crlf), Parse(dir, lf));
  // Pins the actual pairs, as the comparison above would also hold if both parses came back empty.
  EXPECT_EQ(Parse(dir, lf), (Params{{"a", "1"}, {"b", "2"}}));
}

TEST(ParseParameterInConfig, KeepsWhatTheMapHeld) {
  TempDir dir;
  // A name in the file replaces the seeded value, and a name absent from the file stays.
  EXPECT_EQ(Parse(dir, "param=\"a\" value=\"new\"\n", {{"a", "old"}, {"b", "kept"}}),
            (Params{{"a", "new"}, {"b", "kept"}}));
}

TEST(ParseParameterInConfig, EndsTheProcessWhenTheFileCannotBeOpened) {
  TempDir dir;
  // A directory must be refused with the same message as a missing path.
  for (const std::string& path : {dir.File("missing.conf"), dir.path()}) {
    const ChildResult child = RunInChild([&] {
      Params params;
      ParseParameterInConfig(path, params);
    });
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.err, "ERROR: Config File does not exist, exit!\n");
  }
}

TEST(CheckFileInConf, AcceptsAReadableFileAndEndsTheProcessOtherwise) {
  TempDir dir;
  const std::string file = dir.Write("f", "x");
  // Only the accepting case can be called in this process, since the others end it.
  EXPECT_EQ(CheckFileInConf({{"k", file}}, "k"), 1);
  struct Case {
    Params params;
    std::string message;
  };
  // A missing key has its own message. An empty path, a missing file and a directory share the
  // other one, which names the key and not the path.
  const std::vector<Case> cases = {
      {{}, "ERROR: Please add parameter \"k\" in your config file.\n"},
      {{{"k", dir.File("missing")}}, "ERROR: Please check the path of \"k\".\n"},
      {{{"k", ""}}, "ERROR: Please check the path of \"k\".\n"},
      {{{"k", dir.path()}}, "ERROR: Please check the path of \"k\".\n"},
  };
  for (const auto& c : cases) {
    const ChildResult child = RunInChild([&] { CheckFileInConf(c.params, "k"); });
    EXPECT_EQ(child.exit_status, 1);
    EXPECT_EQ(child.err, c.message);
  }
}

TEST(Init, FailsWithTheMessageOfTheFirstCheckThatFails) {
  TempDir dir;
  const std::string dict = dir.Write("punct.dict", FullWidthDictionary());
  const std::string log = dir.File("job.log");
  struct Case {
    std::string name;
    std::string config;  // empty: no parameter file at all
    std::string tail;    // what follows the banner and the parameter lines
  };
  // The rows follow the order of the checks: parameter file, dictionary entry, dictionary path,
  // log entry, log path. Each row passes the checks before its own. The second lacks both entries
  // and must report the dictionary, which shows that it is checked first.
  const std::vector<Case> cases = {
      {"no parameter file", "", "ERROR: Config File does not exist, exit!\n"},
      {"no dictionary parameter, no log parameter", "# nothing\n",
       "ERROR: Please add parameter \"Punct-Mapping-Dict\" in your config file.\n"},
      {"dictionary missing", ConfigText(dir.File("none.dict"), log),
       "ERROR: Please check the path of \"Punct-Mapping-Dict\".\n"},
      {"dictionary is a directory", ConfigText(dir.path(), log),
       "ERROR: Please check the path of \"Punct-Mapping-Dict\".\n"},
      {"no log parameter", "<param=\"Punct-Mapping-Dict\" value=\"" + dict + "\"/>\n",
       "[Error] Please add parameter 'system-log' in your config file.\n"},
      {"log directory missing", ConfigText(dict, dir.File("no/such/dir/job.log")),
       "ERROR: Please check the log path of \"" + dir.File("no/such/dir/job.log") + "\".\n"},
      {"log is a directory", ConfigText(dict, dir.path()),
       "ERROR: Please check the log path of \"" + dir.path() + "\".\n"},
  };
  for (const auto& c : cases) {
    const std::string config =
        c.config.empty() ? dir.File("missing.conf") : dir.Write("detoken.conf", c.config);
    const ChildResult child = RunInChild([&] { __init(config.c_str()); });
    EXPECT_EQ(child.exit_status, 1) << c.name;
    // The whole text is compared, not just its end. The log rows contain no loading lines, so the
    // log path must be checked before the dictionary is loaded.
    EXPECT_EQ(child.err, InitHead(config) + c.tail) << c.name;
  }
}

TEST(Init, LoadsTheDictionaryAndOpensTheLogWithoutWritingToIt) {
  TempDir dir;
  const std::string dict = dir.Write("punct.dict", FullWidthDictionary());
  // Existing content shows whether opening the log truncates it.
  const std::string log = dir.Write("job.log", "earlier\n");
  const std::string config = dir.Write("detoken.conf", ConfigText(dict, log));
  DetokenHandle* handle = nullptr;
  const std::string err = StderrOf([&] { handle = __init(config.c_str()); });
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(MaskTimes(err), InitHead(config) + LoadLines(dict, "9"));
  EXPECT_EQ(handle->punct_file_, dict);
  EXPECT_EQ(handle->log_file_, log);
  EXPECT_EQ(handle->punctuation_.punct_map_.size(), 9u);
  __destroy(handle);
  // Read after __destroy, so that anything written while closing would show as well.
  EXPECT_EQ(ReadFile(log), "earlier\n");
}

// Gives each test a running instance with a log of its own, which no job has written to yet.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dict_ = dir_.Write("punct.dict", FullWidthDictionary());
    log_ = dir_.File("job.log");
    config_ = dir_.Write("detoken.conf", ConfigText(dict_, log_));
    // Start-up output is captured and dropped here, so err_ later holds the output of a job alone.
    StderrOf([&] { handle_ = __init(config_.c_str()); });
  }
  void TearDown() override {
    // A test may destroy the instance itself, and must then set handle_ to null so that it is not
    // destroyed twice.
    if (handle_ != nullptr) __destroy(handle_);
  }
  // Runs one job; returns its result and stores its standard error.
  std::string Job(const std::string& input) {
    char* result = nullptr;
    err_ = StderrOf([&] { result = __do_job(handle_, input.c_str(), input.c_str(), 0, 1, ""); });
    const std::string text = result;
    // The result is an array owned by the caller, freed once its text is copied.
    delete[] result;
    return text;
  }

  TempDir dir_;
  std::string dict_, log_, config_, err_;
  DetokenHandle* handle_ = nullptr;
};

TEST_F(JobTest, ReportsAndRecordsEachJob) {
  // The record keeps the input as given, so the third job logs its carriage return and line feed
  // although the result has neither. Blank input and the markup line come back unchanged.
  const std::vector<std::pair<std::string, std::string>> jobs = {
      {"他 说 , \" 好 . \"", "他说，“好。”"},
      {"", ""},
      {"a\r b\n", "a b"},
      {"  ", "  "},
      {"<seg id=1>", "<seg id=1>"},
  };
  // Grows with each job, so comparing the whole log also checks the order of the records and that
  // none is written twice.
  std::string records;
  for (const auto& job : jobs) {
    EXPECT_EQ(Job(job.first), job.second);
    EXPECT_EQ(MaskTimes(err_), "Detokenizer...Done!\n" + MaskedRecord(job.first, job.second));
    records += MaskedRecord(job.first, job.second);
    // Each record is in the file as soon as its job returns.
    EXPECT_EQ(MaskTimes(ReadFile(log_)), records);
  }
}

TEST_F(JobTest, AppendsToTheLogOfAnotherInstance) {
  Job("a , b");
  DetokenHandle* second = nullptr;
  // Opened while the first instance still has the same log open and has written a record, which
  // must survive.
  StderrOf([&] { second = __init(config_.c_str()); });
  char* result = nullptr;
  StderrOf([&] { result = __do_job(second, "c", "c", 0, 1, ""); });
  delete[] result;
  __destroy(second);
  EXPECT_EQ(MaskTimes(ReadFile(log_)), MaskedRecord("a , b", "a，b") + MaskedRecord("c", "c"));
}

TEST_F(JobTest, ReloadReadsTheChangedDictionary) {
  EXPECT_EQ(Job("a , b . c"), "a，b。c");
  // Rewrites the file at the same path, because __reload gets nothing but the handle and reads the
  // path stored there.
  dir_.Write("punct.dict", ",\t<comma>\t<comma>\n");
  int result = 0;
  const std::string err = StderrOf([&] { result = __reload(handle_); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(MaskTimes(err), "Reload Detokn...\n" + LoadLines(dict_, "1"));
  EXPECT_EQ(Job("a , b . c"), "a<comma>bc");  // the full stop is gone
  // The map of forms is replaced but the set of keys is not cleared. That is why the full stop is
  // still recognised and dropped, not copied through. The comma was among the nine already, so the
  // count does not grow.
  EXPECT_EQ(handle_->punctuation_.punct_set_.size(), 9u);  // keeps every key loaded
}

TEST_F(JobTest, RecordsSurviveAFatalReload) {
  // The child runs a job, loses its dictionary and dies in __reload; the
  // record of the job that returned must be in the log all the same.
  __destroy(handle_);
  // Stops TearDown from destroying the instance again.
  handle_ = nullptr;
  // The child creates its own instance, so the process that writes the record is the one that dies
  // without calling __destroy.
  const ChildResult child = RunInChild([&] {
    DetokenHandle* handle = __init(config_.c_str());
    delete[] __do_job(handle, "x , y", "x , y", 0, 1, "");
    std::filesystem::remove(dict_);
    __reload(handle);
  });
  EXPECT_EQ(child.exit_status, 1);
  const std::string tail = "Reload Detokn...\nERROR: Can not open file \"" + dict_ + "\".\n";
  // Start-up and job output come first, so only the end is compared. Without this check the
  // unsigned subtraction below could wrap around on short output.
  ASSERT_GE(child.err.size(), tail.size());
  EXPECT_EQ(child.err.substr(child.err.size() - tail.size()), tail);
  EXPECT_EQ(MaskTimes(ReadFile(log_)), MaskedRecord("x , y", "x，y"));
}

TEST(PrintDetokenLogo, WritesTheSixLineBanner) {
  int result = 0;
  // InitHead starts with the same constant, so a changed banner also breaks the Init tests.
  EXPECT_EQ(StderrOf([&] { result = PrintDetokenLogo(); }), kPluginBanner);
  EXPECT_EQ(result, 1);
}

TEST(LibInfo, DescribesThePlugin) {
  // The host test holds its own copy of this text, so the two must change together.
  EXPECT_STREQ(LIB_INFO, "PostProcessing Detoken XX2ZH, 2018-05-25, version 1.0, stable version");
}

}  // namespace
