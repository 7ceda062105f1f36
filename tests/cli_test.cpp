// The detoken command, run as a program: options and usage errors, inputs
// and outputs, equality with the library's line operations, odd lines,
// failures, line-by-line use through pipes and progress on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "detokenizer.h"
#include "dictionary.h"
#include "line_pass.h"
#include "test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;
using detoken_testing::ChildResult;
using detoken_testing::CorpusLines;
using detoken_testing::FileExists;
using detoken_testing::ReadFile;
using detoken_testing::RunInShell;
using detoken_testing::RunProgram;
using detoken_testing::TempDir;

const std::string kDetoken = DETOKEN_BINARY;

ChildResult Detoken(std::vector<std::string> args, const std::string& input = "") {
  TempDir dir;
  const std::string in = dir.Write("stdin", input);
  args.insert(args.begin(), kDetoken);
  return RunInShell("exec < \"" + in + "\";", args);
}

const PunctuationMap& ShippedDictionary() {
  static const PunctuationMap map = [] {
    PunctuationMap loaded;
    EXPECT_EQ(decoder_detokenizer::LoadPunctuationQuietly(DETOKEN_SOURCE_DIR "/conf/punct.dict", loaded)
                  .error,
              "");
    return loaded;
  }();
  return map;
}

// What the library's line operations give for text, line by line.
std::string Expected(bool zh, const std::string& text) {
  Detokenizer d;
  std::string result;
  std::string output;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (zh) {
      d.DetokenizerZh(ShippedDictionary(), line, output);
    } else {
      d.DetokenizerEn(line, output);
    }
    result += output + "\n";
    at = end + 1;
  }
  return result;
}

std::string Repeat(const std::vector<std::string>& lines, int times) {
  std::string text;
  for (int t = 0; t < times; ++t) {
    for (const std::string& line : lines) text += line + "\n";
  }
  return text;
}

TEST(Command, UsageErrorsNameTheProblemAndExitWith2) {
  const std::string hint = "; try 'detoken --help'\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-bx"}, "unknown option '-x'"},
      {{"-l"}, "option '-l' needs a value"},
      {{"--lang"}, "option '--lang' needs a value"},
      {{"a.tok", "-o"}, "option '-o' needs a value"},
      {{"-l", "f"}, "invalid language 'f' (a language code: two or three lowercase letters, as zh, en or fr)"},
      {{"--lang=ZH"}, "invalid language 'ZH' (a language code: two or three lowercase letters, as zh, en or fr)"},
      {{"-j", "x"}, "invalid thread count 'x' for -j (0 to 1024)"},
      {{"-j-1"}, "invalid thread count '-1' for -j (0 to 1024)"},
      {{"--threads=2000"}, "invalid thread count '2000' for --threads (0 to 1024)"},
      {{"--threads="}, "invalid thread count '' for --threads (0 to 1024)"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"-l", "en", "--style", "moses"}, "unknown style 'moses' for en (classic or original)"},
      {{"--style=original"}, "unknown style 'original' for zh (classic or mixed)"},
  };
  for (const auto& [args, problem] : cases) {
    const ChildResult run = Detoken(args, "a , b\n");
    EXPECT_EQ(run.exit_status, 2) << args[0];
    EXPECT_EQ(run.err, "detoken: " + problem + hint);
    EXPECT_EQ(run.out, "");
  }
}

TEST(Command, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    const ChildResult run = Detoken({flag, "-l", "en"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.rfind("Usage: detoken [OPTIONS] [FILE...]\n", 0), 0u) << run.out;
    for (const char* option : {"--lang", "--dict", "--threads", "--output", "--line-buffered",
                                      "--progress", "--quiet", "--version", "parallel --pipe"}) {
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(run.err, "");
  }
  const ChildResult run = Detoken({"--version"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "detoken " DETOKEN_VERSION "\n");
}

TEST(Command, ReadsFilesAndStandardInputInTurn) {
  TempDir dir;
  const std::string a = dir.Write("a.tok", "a , b\nno line feed");
  const std::string b = dir.Write("b.tok", "c . d\n");
  const std::string in = "他 说 , \" 好 \"\n";
  const std::string out = dir.File("out.txt");
  struct Case {
    std::vector<std::string> args;
    std::string stdout_text;
    std::string file_text;  // of out, when -o names it
  };
  const std::string ab = "a，b\nno line feed\nc。d\n";
  const std::vector<Case> cases = {
      {{}, "他说，“好”\n", ""},
      {{"-"}, "他说，“好”\n", ""},
      {{a, b}, ab, ""},
      {{a, "-", b}, "a，b\nno line feed\n他说，“好”\nc。d\n", ""},
      {{"-o", out, a, b}, "", ab},
      {{a, "--output=" + out, "--", b}, "", ab},
      {{"-l", "en", a, "-j", "4", b}, "a, b\nno line feed\nc. d\n", ""},
      {{"--lang", "en", "--threads", "0", b}, "c. d\n", ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    const ChildResult run = Detoken(c.args, in);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, c.stdout_text);
    EXPECT_EQ(run.err, "");
    if (!c.file_text.empty()) {
      EXPECT_EQ(ReadFile(out), c.file_text);
    }
  }
}

TEST(Command, EqualsTheLineOperationsOnTheCorporaAtAnyThreadCount) {
  // Several copies, so that the input spans many blocks.
  TempDir dir;
  for (const bool zh : {true, false}) {
    const std::string text = Repeat(CorpusLines(zh ? "zh.tok" : "en.tok"), 8);
    const std::string path = dir.Write("corpus.tok", text);
    const std::string expected = Expected(zh, text);
    for (const char* threads : {"1", "8"}) {
      const std::string out = dir.File(std::string("out") + threads);
      const ChildResult run = RunProgram({kDetoken, "-l", zh ? "zh" : "en", "-j", threads, path, "-o", out});
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_TRUE(ReadFile(out) == expected) << (zh ? "zh -j " : "en -j ") << threads;
    }
  }
}

TEST(Command, RunsTheOriginalEnglishStyleOnRequest) {
  TempDir dir;
  const std::string text = Repeat(CorpusLines("en.tok"), 4);
  const std::string path = dir.Write("corpus.tok", text);
  std::string expected;
  std::string output;
  Detokenizer d;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    d.DetokenizerEnOriginal(text.substr(at, end - at), output);
    expected += output + "\n";
  }
  for (const char* threads : {"1", "8"}) {
    const ChildResult run = RunProgram({kDetoken, "--style", "original", "-l", "en", "-j", threads, path});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(run.out == expected) << threads;
  }
  const ChildResult classic = RunProgram({kDetoken, "-l", "en", "--style=classic", path});
  EXPECT_TRUE(classic.out == Expected(false, text));
}

TEST(Command, EveryLineInGivesOneLineOut) {
  std::string nul_line("a , b\0 , c\n", 11);
  std::string invalid = "a \xff\xfe , \xc3 b\n";
  std::string long_line;
  for (int i = 0; i < 5000000; ++i) long_line += "word , ";  // 35 MB ...
  long_line += std::string(15 << 20, 'x') + "\n";           // ... and a 15 MB token: 50 MB
  struct Case {
    std::string name;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"empty input", ""},
      {"last line without a line feed", "a , b\nc , d"},
      {"empty lines", "\n\n a , b \n\n"},
      {"CR LF", "a , b\r\n\r\n"},
      {"NUL byte", nul_line},
      {"invalid UTF-8", invalid},
      {"50 MB line", "a , b\n" + long_line + "c , d\n"},
  };
  for (const Case& c : cases) {
    for (const bool zh : {true, false}) {
      const std::string expected = Expected(zh, c.input);
      for (const char* threads : {"1", "3"}) {
        const ChildResult run = Detoken({"-l", zh ? "zh" : "en", "-j", threads}, c.input);
        EXPECT_EQ(run.exit_status, 0) << c.name;
        EXPECT_TRUE(run.out == expected) << c.name << " -j " << threads;
      }
    }
  }
}

TEST(Command, RefusesAnOutputThatIsAnInput) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", "a , b\n");
  const std::string other = dir.Write("other.tok", "c\n");
  ASSERT_EQ(::link(in.c_str(), dir.File("hard.tok").c_str()), 0);
  ASSERT_EQ(::symlink(in.c_str(), dir.File("soft.tok").c_str()), 0);
  for (const std::string& out : {in, dir.File("hard.tok"), dir.File("soft.tok")}) {
    const ChildResult run = RunProgram({kDetoken, other, in, "-o", out});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "detoken: " + in + ": input file is the output file " + out + "\n");
    EXPECT_EQ(ReadFile(in), "a , b\n");
  }
  // Standard output appended to an input would grow while it is read.
  const ChildResult run = RunInShell("exec >> \"" + in + "\";", {kDetoken, in});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(ReadFile(in), "a , b\n");
  EXPECT_EQ(run.err, "detoken: " + in + ": input file is the output file standard output\n");
}

TEST(Command, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", "a , b\nc , d\ne , f\n");
  const std::string out = dir.File("out.txt");
  const std::string nul_dict = dir.Write("nul.dict", std::string(",\tA\0B\tC\n.\t。\t。\n", 16));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;  // standard output
  };
  const std::vector<Case> cases = {
      {{dir.File("missing.tok"), "-o", out}, 1, "detoken: " + dir.File("missing.tok") + ": No such file or directory\n", ""},
      {{in, dir.path()}, 1, "detoken: " + dir.path() + ": Is a directory\n", ""},
      {{in, "-o", dir.File("no/such/out")}, 1, "detoken: " + dir.File("no/such/out") + ": No such file or directory\n", ""},
      {{in, "-o", "/dev/full"}, 1, "detoken: /dev/full: No space left on device\n", ""},
      {{"-d", dir.File("missing.dict"), in}, 1, "detoken: " + dir.File("missing.dict") + ": No such file or directory\n", ""},
      {{"-d", nul_dict, in}, 0, "detoken: " + nul_dict + ": line 1 has a NUL byte in a form; the line is skipped\n",
       "ab\ncd\nef\n"},
      {{"-l", "en", "-d", dir.File("missing.dict"), in}, 0, "", "a, b\nc, d\ne, f\n"},  // not needed
  };
  for (const Case& c : cases) {
    const ChildResult run = Detoken(c.args);
    EXPECT_EQ(run.exit_status, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_FALSE(FileExists(out));  // a missing input fails before the output is made

  const ChildResult full = RunInShell("exec > /dev/full;", {kDetoken, in});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "detoken: standard output: No space left on device\n");

  // A read error after the first 10 bytes: the whole line read is written.
  const ChildResult eio = RunProgram(
      {kDetoken, in, "-o", out},
      {"LD_PRELOAD=" DETOKEN_READ_ERROR_SHIM,
       "DETOKEN_FAIL_READ_PATH=" + std::filesystem::canonical(in).string(), "DETOKEN_FAIL_READ_AFTER=10",
       std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")});
  EXPECT_EQ(eio.exit_status, 1);
  EXPECT_EQ(eio.err, "detoken: " + in + ": Input/output error\n");
  EXPECT_EQ(ReadFile(out), "a，b\n");
}

TEST(Command, AReaderThatGoesAwayEndsItQuietly) {
  TempDir dir;
  const std::string big = dir.Write("big.tok", Repeat(CorpusLines("zh.tok"), 4));
  for (const char* threads : {"1", "8"}) {
    const ChildResult run = RunProgram(
        {"/bin/bash", "-c", "\"$0\" -j \"$1\" \"$2\" | head -n 1 > /dev/null; echo ${PIPESTATUS[0]}", kDetoken,
         threads, big});
    EXPECT_EQ(run.out, "141\n");  // killed by SIGPIPE, as filters are
    EXPECT_EQ(run.err, "");
  }
}

TEST(Command, LineBufferedAnswersEachLineBeforeTheNextIsWritten) {
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    ::execl(kDetoken.c_str(), kDetoken.c_str(), "-b", "-l", "en", "-j", "4", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const std::vector<std::pair<std::string, std::string>> exchanges = {
      {"He said , &quot; hi &quot; .\n", "He said, \"hi\".\n"},
      {"\n", "\n"},
      {"it 's ( ok ) \n", "it's (ok)\n"},
  };
  for (const auto& [line, answer] : exchanges) {
    ASSERT_EQ(::write(to_child[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string got;
    while (got.find('\n') == std::string::npos) {
      pollfd ready = {from_child[0], POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "no answer to " << line;
      char buffer[256];
      const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, answer);
  }
  ::close(to_child[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(from_child[0]);
}

// Runs the command with standard error on a pseudo-terminal, the input and
// standard output on files; returns what the terminal showed.
std::string OnATerminal(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::string command;
  for (const std::string& arg : args) command += " '" + arg + "'";
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    ::execl("/bin/sh", "sh", "-c", ("exec '" + kDetoken + "'" + command + " > /dev/null").c_str(),
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  return shown;
}

TEST(Command, ShowsProgressOnlyOnATerminal) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", Repeat({"a , b", "c"}, 3));
  // On a terminal: the summary line alone stays (the terminal turns the
  // line feed into CR LF).
  const std::string shown = OnATerminal({in});
  EXPECT_EQ(shown.rfind("\rdetoken: 6 lines, 0.0 MB in ", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 8), " MB/s)\r\n") << shown;
  EXPECT_EQ(OnATerminal({"--quiet", in}), "");
  // Not on a terminal: nothing, unless asked for.
  EXPECT_EQ(RunProgram({kDetoken, in, "-o", dir.File("out")}).err, "");
  const std::string asked = RunProgram({kDetoken, "--progress", in, "-o", dir.File("out")}).err;
  EXPECT_EQ(asked.rfind("\rdetoken: 6 lines, 0.0 MB in ", 0), 0u) << asked;

  // A slow regular file: redrawn in place with the share done and the
  // time left, then the summary over it.
  const std::string slow = dir.Write("slow.tok", Repeat({std::string(1000, 'x')}, 4000));
  const std::string drawn = OnATerminal(
      {"-j", "2", slow},
      {"LD_PRELOAD=" DETOKEN_READ_ERROR_SHIM, "DETOKEN_FAIL_READ_PATH=" + std::filesystem::canonical(slow).string(),
       "DETOKEN_READ_DELAY_MS=250",
       std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")});
  EXPECT_NE(drawn.find("% done, "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" left"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\rdetoken: 4000 lines, 4.0 MB in "), std::string::npos) << drawn;
}

TEST(Command, AnswersEachLineTypedAtATerminal) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(kDetoken.c_str(), kDetoken.c_str(), "-j", "4", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  std::string shown;
  for (const std::string line : {"a , b\n", "\" c \"\n"}) {
    ASSERT_EQ(::write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    const std::string answer = line[0] == 'a' ? "a，b\r\n" : "“c”\r\n";
    while (shown.find(answer) == std::string::npos) {
      pollfd ready = {terminal, POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "no answer to " << line << " in " << shown;
      char buffer[256];
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      shown.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ASSERT_EQ(::write(terminal, "\x04", 1), 1);  // end of input
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Command, SaysWhereItLookedWhenNoDictionaryIsShipped) {
  TempDir dir;
  const std::string copy = dir.File("detoken");
  std::filesystem::copy_file(kDetoken, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const ChildResult run = RunProgram({copy, "/dev/null"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "detoken: no punctuation dictionary found (looked for " + dir.path() +
                         "/../share/detoken/punct.dict); give one with -d DICT\n");
  EXPECT_EQ(RunProgram({copy, "-l", "en", "/dev/null"}).exit_status, 0);  // English needs none
}

}  // namespace
