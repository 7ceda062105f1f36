// The fault paths: files of a run that must not be overwritten, read and
// write errors, closed descriptors, lines without end, memory running out,
// NUL bytes in a dictionary, and arguments that alias. Each case failed
// before it was mended: data lost or a failure reported as success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "detoken/interface.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;
using detoken_testing::ChildResult;
using detoken_testing::ConfigText;
using detoken_testing::FullWidthDictionary;
using detoken_testing::MaskedRecord;
using detoken_testing::MaskTimes;
using detoken_testing::ReadFile;
using detoken_testing::RunInChild;
using detoken_testing::RunInShell;
using detoken_testing::RunProgram;
using detoken_testing::StderrOf;
using detoken_testing::TempDir;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A parameter file, a dictionary, a job log and a test file in a fresh
// directory, for detoken_test.
class RunFiles {
 public:
  RunFiles()
      : root(std::filesystem::canonical(dir.path()).string()),
        dict(dir.Write("punct.dict", FullWidthDictionary())),
        log(dir.Write("job.log", "earlier\n")),
        config(dir.Write("detoken.conf", ConfigText(dict, log))),
        test(dir.Write("test.tok", "a , b\nc , d\ne , f\n")) {}
  std::string File(const std::string& name) const { return root + "/" + name; }

  TempDir dir;
  std::string root, dict, log, config, test;
};

TEST(Faults, DriverRefusesToOverwriteAFileOfTheRun) {
  RunFiles f;
  ::link(f.test.c_str(), f.File("hard.tok").c_str());
  ::symlink(f.test.c_str(), f.File("soft.tok").c_str());
  struct Case {
    std::string output;
    std::string message;
  };
  const std::vector<Case> cases = {
      {f.test, "it is the test file " + f.test},
      {f.File("hard.tok"), "it is the test file " + f.test},
      {f.File("soft.tok"), "it is the test file " + f.test},
      {f.config, "it is the parameter file " + f.config},
      {f.dict, "it is the dictionary " + f.dict},
      {f.log, "it is the job log " + f.log},
  };
  const std::string dict = ReadFile(f.dict), config = ReadFile(f.config);
  for (const Case& c : cases) {
    const ChildResult run = RunProgram({DETOKEN_TEST_BINARY, f.config, f.test, c.output});
    EXPECT_EQ(run.exit_status, 1) << c.output;
    EXPECT_TRUE(EndsWith(run.err, f.test + "\nCan not open file " + c.output + ": " + c.message + "\n"))
        << run.err;
    EXPECT_EQ(ReadFile(f.test), "a , b\nc , d\ne , f\n");
    EXPECT_EQ(ReadFile(f.dict), dict);
    EXPECT_EQ(ReadFile(f.config), config);
    EXPECT_EQ(ReadFile(f.log), "earlier\n");
  }

  // A log that is the test file would grow while it is read, without end.
  const std::string config_on_test = f.dir.Write("on-test.conf", ConfigText(f.dict, f.test));
  const ChildResult run = RunProgram({DETOKEN_TEST_BINARY, config_on_test, f.test, f.File("out")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(EndsWith(run.err, "\nCan not read file " + f.test + ": it is the job log " + f.test + "\n"))
      << run.err;
  EXPECT_EQ(ReadFile(f.test), "a , b\nc , d\ne , f\n");
  EXPECT_FALSE(detoken_testing::FileExists(f.File("out")));
}

TEST(Faults, ReadErrorsFailAfterWritingTheLinesReadBeforeThem) {
  // The shim delivers the first 10 bytes of the test file, then EIO: one
  // whole line and part of the next.
  RunFiles f;
  const std::string out = f.File("out.txt");
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
  const std::vector<std::string> env = {"LD_PRELOAD=" DETOKEN_READ_ERROR_SHIM,
                                        "DETOKEN_FAIL_READ_PATH=" + f.test,
                                        "DETOKEN_FAIL_READ_AFTER=10", asan};
  struct Case {
    std::vector<std::string> argv;
    std::string tail;  // of standard error
    std::string output;
  };
  const std::string batch_tail =
      "sent/s]   \nERROR: Can not read file \"" + f.test + "\": Input/output error.\n";
  const std::vector<Case> cases = {
      {{DETOKEN_TEST_BINARY, f.config, f.test, out},
       "Can not read file " + f.test + ": Input/output error\n", "a，b\n"},
      {{DETOKEN_BATCH_BINARY, "-lang", "zh", "-input", f.test, "-output", out, "-dict", f.dict},
       batch_tail, "a，b\n"},
      {{DETOKEN_BATCH_BINARY, "-input", f.test, "-output", out}, batch_tail, "a, b\n"},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunProgram(c.argv, env);
    EXPECT_EQ(run.exit_status, 1) << c.argv[0];
    EXPECT_TRUE(EndsWith(run.err, c.tail)) << run.err;
    EXPECT_EQ(ReadFile(out), c.output);
  }
}

// Runs one job on handle with standard error captured into err.
std::string Job(DetokenHandle* handle, const std::string& input, std::string& err) {
  char* result = nullptr;
  err = StderrOf([&] { result = __do_job(handle, input.c_str(), input.c_str(), 0, 1, ""); });
  const std::string text = result;
  delete[] result;
  return text;
}

TEST(Faults, AFailedLogWriteLosesItsRecordOnlyAndIsReportedOncePerRun) {
  // The log grows up to the file size limit (a disk that is full), then the
  // limit is lifted (space comes back), then set again.
  RunFiles f;
  const std::string log = f.dir.Write("big.log", std::string(1 << 20, 'x'));
  const std::string config = f.dir.Write("big.conf", ConfigText(f.dict, log));
  const ChildResult child = RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    DetokenHandle* handle = nullptr;
    StderrOf([&] { handle = __init(config.c_str()); });
    const rlimit full = {1 << 20, RLIM_INFINITY};
    const rlimit free = {RLIM_INFINITY, RLIM_INFINITY};
    std::string err;
    std::string messages;
    for (const char* step : {"full", "a", "b", "free", "c", "full", "d", "free", "e"}) {
      if (std::string(step) == "full") {
        ::setrlimit(RLIMIT_FSIZE, &full);
      } else if (std::string(step) == "free") {
        ::setrlimit(RLIMIT_FSIZE, &free);
      } else {
        if (Job(handle, std::string(step) + " , x", err) != std::string(step) + "，x") std::_Exit(3);
        messages += err.substr(err.find("sent/s]   \n\n") + 12);
      }
    }
    __destroy(handle);
    std::fputs(messages.c_str(), stdout);
  });
  ASSERT_EQ(child.exit_status, 0);
  const std::string message = "ERROR: Can not write the job log \"" + log +
                              "\": File too large; records are lost until it can be written again.\n";
  EXPECT_EQ(child.out, message + message);  // at the first failure of each run of them
  EXPECT_EQ(MaskTimes(ReadFile(log).substr(1 << 20)), MaskedRecord("c , x", "c，x") + MaskedRecord("e , x", "e，x"));

  // A disk that stays full: every job returns its result, one message.
  const std::string on_full = f.dir.Write("full.conf", ConfigText(f.dict, "/dev/full"));
  const ChildResult run = RunProgram({DETOKEN_TEST_BINARY, on_full, f.test, f.File("out")});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadFile(f.File("out")), "a，b\nc，d\ne，f\n");
  EXPECT_EQ(Count(run.err, "ERROR: Can not write the job log \"/dev/full\": No space left on device;"), 1u);
}

TEST(Faults, TheLogNeverTakesAStandardDescriptorAndIsNotInherited) {
  RunFiles f;
  // Started with standard error closed, the log must not become fd 2,
  // where every job report would land in it a second time.
  const ChildResult run = RunInShell("exec 2>&-;", {DETOKEN_TEST_BINARY, f.config, f.test, f.File("out")});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(MaskTimes(ReadFile(f.log)), "earlier\n" + MaskedRecord("a , b", "a，b") +
                                            MaskedRecord("c , d", "c，d") + MaskedRecord("e , f", "e，f"));

  // A command run through deleteFileList lists the descriptors it got.
  const std::string listing = f.File("fds.txt");
  const ChildResult child = RunInChild([&] {
    DetokenHandle* handle = __init(f.config.c_str());
    basic_method::SystemCommand command;
    command.command_ = "ls -l /proc/self/fd/ > ";
    std::vector<std::string> paths = {listing};
    basic_method::BasicMethod().deleteFileList(paths, command);
    __destroy(handle);
  });
  EXPECT_EQ(child.exit_status, 0);
  const std::string fds = ReadFile(listing);
  EXPECT_NE(fds.find("fds.txt"), std::string::npos) << fds;  // the listing works
  EXPECT_EQ(fds.find("job.log"), std::string::npos) << fds;
}

TEST(Faults, AReaderThatGoesAwayIsAWriteFailureNotASignal) {
  // head reads one byte and leaves; the writes after it fail with EPIPE.
  RunFiles f;
  std::string lines;
  // More output than a pipe holds, so that some write comes after head left
  // whatever the scheduling.
  for (int i = 0; i < 2000; ++i) lines += "w" + std::to_string(i) + std::string(60, 'x') + " ,\n";
  const std::string test = f.dir.Write("many.tok", lines);
  const std::string fifo = f.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_log = f.dir.Write("fifo.conf", ConfigText(f.dict, fifo));
  const std::string reader = "head -c 1 " + fifo + " > /dev/null &";

  ChildResult run = RunInShell(reader, {DETOKEN_TEST_BINARY, fifo_log, test, f.File("out")});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(Count(ReadFile(f.File("out")), "，\n"), 2000u);
  EXPECT_EQ(Count(run.err, "ERROR: Can not write the job log \"" + fifo + "\": Broken pipe;"), 1u);

  run = RunInShell(reader, {DETOKEN_TEST_BINARY, f.config, test, fifo});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(EndsWith(run.err, "Can not write file " + fifo + "\n")) << run.err.substr(run.err.size() - 200);
}

TEST(Faults, EndlessParameterAndDictionaryLinesEndTheRun) {
  RunFiles f;
  const std::string on_zero = f.dir.Write("zero.conf", ConfigText("/dev/zero", f.log));
  struct Case {
    std::string config;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"/dev/zero", "ERROR: Line 1 of \"/dev/zero\" is longer than 1048576 bytes.\n"},
      {on_zero, ">> From File: /dev/zero\nERROR: Line 1 of \"/dev/zero\" is longer than 1048576 bytes.\n"},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunProgram({DETOKEN_TEST_BINARY, c.config, f.test, f.File("out")});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(EndsWith(run.err, c.tail)) << run.err;
  }
  // A long line after the first: the progress line that stands open is ended.
  const std::string dict = f.dir.Write("long.dict", ",\tA\tA\n" + std::string(2 << 20, 'x') + "\n");
  const ChildResult child = RunInChild([&] { PunctuationMap().LoadPunctuation(dict); });
  EXPECT_EQ(child.exit_status, 1);
  EXPECT_TRUE(EndsWith(MaskTimes(child.err), "sent/s]   \nERROR: Line 2 of \"" + dict +
                                                 "\" is longer than 1048576 bytes.\n"))
      << child.err;
}

TEST(Faults, ADictionaryFormWithANulByteIsSkippedWithAMessage) {
  TempDir dir;
  const std::string dict = dir.Write(
      "nul.dict", std::string(".\t。\t。\n,\tA\0B\tC\n!\t！\t！\t4th\n?\t", 33) + std::string(200000, '\t') +
                      "？\t？\n");
  PunctuationMap map;
  const std::string err = MaskTimes(StderrOf([&] { map.LoadPunctuation(dict); }));
  EXPECT_EQ(err, "Loading Punct File\n  >> From File: " + dict +
                     "\n\r  Processed 0 lines. [Time:T s speed=Ssent/s]   \nERROR: Line 2 of \"" + dict +
                     "\" has a NUL byte in a form; the line is skipped.\n"
                     "\r  Processed 4 lines. [Time:T s speed=Ssent/s]   \n  Done!\n\n");
  // The NUL line and the four-field line are skipped; a run of tabs is one
  // separator however long.
  EXPECT_EQ(map.punct_map_, (std::map<std::string, std::pair<std::string, std::string>>{
                                {".", {"。", "。"}}, {"?", {"？", "？"}}}));
  EXPECT_EQ(map.punct_set_.size(), 2u);
}

TEST(Faults, OperationsGiveTheSameResultWhenInputAndOutputAreOneString) {
  PunctuationMap map;
  map.punct_map_ = {{",", {"，", "，"}}, {"\"", {"“", "”"}}};
  Detokenizer d;
  basic_method::BasicMethod b;
  struct Case {
    std::string name;
    void (*run)(Detokenizer&, basic_method::BasicMethod&, const PunctuationMap&, const std::string&,
                std::string&);
    std::string input;
  };
  const std::vector<Case> cases = {
      {"DetokenizerZh", [](Detokenizer& d, basic_method::BasicMethod&, const PunctuationMap& m,
                           const std::string& in, std::string& out) { d.DetokenizerZh(m, in, out); },
       "他 说 , \" 好 \" and so"},
      {"DetokenizerEn", [](Detokenizer& d, basic_method::BasicMethod&, const PunctuationMap&,
                           const std::string& in, std::string& out) { d.DetokenizerEn(in, out); },
       "He said , &quot; hi &quot; ."},
      {"RemoveExtraSpace", [](Detokenizer&, basic_method::BasicMethod& b, const PunctuationMap&,
                              const std::string& in, std::string& out) { b.RemoveExtraSpace(in, out); },
       std::string(40, ' ') + "a   b " + std::string(100, 'x')},
      {"Replace_String from", [](Detokenizer&, basic_method::BasicMethod& b, const PunctuationMap&,
                                 const std::string& in, std::string& out) { b.Replace_String(out, in, "y"); },
       "aXa"},
      {"Replace_String to", [](Detokenizer&, basic_method::BasicMethod& b, const PunctuationMap&,
                               const std::string& in, std::string& out) { b.Replace_String(out, "a", in); },
       "aba"},
  };
  for (const Case& c : cases) {
    std::string expected = c.input;
    c.run(d, b, map, std::string(c.input), expected);
    std::string same = c.input;
    c.run(d, b, map, same, same);
    EXPECT_EQ(same, expected) << c.name;
  }
}

#ifndef DETOKEN_SANITIZED
// An address space limit makes memory run out for real; the sanitizers
// reserve more address space than any such limit leaves.

TEST(Faults, RunningOutOfMemoryEndsWithAMessageAndTheLinesDoneWritten) {
  // A line of a gigabyte (a sparse file: no disk used) under a 256 MB
  // address space limit, after one ordinary line.
  RunFiles f;
  const std::string huge = f.File("huge.tok");
  {
    std::ofstream(huge) << "a , b\n";
    ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
    std::ofstream(huge, std::ios::app) << "\nc , d\n";
  }
  const std::string out = f.File("out.txt");
  struct Case {
    std::vector<std::string> argv;
    std::string tail;
    std::string output;
  };
  const std::vector<Case> cases = {
      {{DETOKEN_TEST_BINARY, f.config, huge, out}, "Out of memory at line 2 of " + huge + "\n", "a，b\n"},
      {{DETOKEN_BATCH_BINARY, "-lang", "zh", "-input", huge, "-output", out, "-dict", f.dict},
       "sent/s]   \nERROR: Out of memory at line 2 of \"" + huge + "\".\n", "a，b\n"},
      {{DETOKEN_BATCH_BINARY, "-input", huge, "-output", out},
       "sent/s]   \nERROR: Out of memory at line 2 of \"" + huge + "\".\n", "a, b\n"},
  };
  for (const Case& c : cases) {
    const ChildResult run = RunInShell("ulimit -v 262144;", c.argv);
    EXPECT_EQ(run.exit_status, 1) << c.argv[0];
    EXPECT_TRUE(EndsWith(run.err, c.tail)) << run.err.substr(run.err.size() > 300 ? run.err.size() - 300 : 0);
    EXPECT_EQ(ReadFile(out), c.output);
  }

  // A dictionary line of 40 MB in 20 million fields costs no more than its
  // first megabyte.
  const std::string fields = f.dir.Write("fields.dict", [] {
    std::string text;
    for (int i = 0; i < 20000000; ++i) text += "a\t";
    return text;
  }());
  const std::string config = f.dir.Write("fields.conf", ConfigText(fields, f.log));
  const ChildResult run = RunInShell("ulimit -v 131072;", {DETOKEN_TEST_BINARY, config, f.test, out});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(EndsWith(run.err, "ERROR: Line 1 of \"" + fields + "\" is longer than 1048576 bytes.\n"));
}

long MappedBytes() {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * ::sysconf(_SC_PAGESIZE);
}

TEST(Faults, AJobThatRunsOutOfMemoryEndsLikeTheOtherFailures) {
  RunFiles f;
  const ChildResult child = RunInChild([&] {
    DetokenHandle* handle = nullptr;
    StderrOf([&] { handle = __init(f.config.c_str()); });
    const std::string line(64 << 20, 'a');
    // Room for one more copy of the line, not for the three a job makes.
    const rlimit limit = {static_cast<rlim_t>(MappedBytes() + (96 << 20)), RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    delete[] __do_job(handle, line.c_str(), "", 0, 1, "");
  });
  EXPECT_EQ(child.exit_status, 1);
  EXPECT_TRUE(EndsWith(child.err, "Detokenizer...ERROR: Out of memory in __do_job.\n")) << child.err;
}
#endif

}  // namespace
