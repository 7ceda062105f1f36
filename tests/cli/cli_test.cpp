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

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "detoken/detokenizer.h"
#include "registry/dictionary.h"
#include "cli/filter.h"
#include "steps/first_letter.h"
#include "passes/line_pass.h"
#include "steps/penn_treebank.h"
#include "registry/registry.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::LinePass;
using decoder_detokenizer::PunctuationMap;
using detoken_testing::ChildResult;
using detoken_testing::CorpusLines;
using detoken_testing::FileExists;
using detoken_testing::FullWidthDictionary;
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
    EXPECT_EQ(decoder_detokenizer::LoadPunctuationQuietly(DETOKEN_SOURCE_DIR "/conf/punct.dict", loaded.punct_map_)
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

std::string Copies(const std::string& text, int times) {
  std::string copies;
  for (int t = 0; t < times; ++t) copies += text;
  return copies;
}

// The names in dir, sorted: what a run left there.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Command, UsageErrorsNameTheProblemAndExitWith2) {
  const std::string hint = "; try 'detoken --help'\n";
  const std::string kLanguageForm =
      " (a language code: two or three letters, as zh, en or fr, or a tag that begins with one, as pt-BR, "
      "zh-Hant-TW or de_DE.UTF-8)";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      // A later letter of a group of short options, named in its word.
      {{"-bx"}, "unknown option '-x' in '-bx'"},
      {{"-quiet"}, "unknown option '-i' in '-quiet'"},
      {{"-l"}, "option '-l' needs a value"},
      {{"--lang"}, "option '--lang' needs a value"},
      {{"a.tok", "-o"}, "option '-o' needs a value"},
      {{"-l", "f"}, "invalid language 'f'" + kLanguageForm},
      {{"--lang=zh-"}, "invalid language 'zh-'" + kLanguageForm},
      {{"-l", "de_DE.UTF 8"}, "invalid language 'de_DE.UTF 8'" + kLanguageForm},
      // A value of any length is echoed in part (the kernel takes one of
      // 128 KiB at most).
      {{"-l", std::string(100000, 'x')}, "invalid language '" + std::string(32, 'x') + "...'" + kLanguageForm},
      {{"-j", "x"}, "invalid thread count 'x' for -j (0 to 1024)"},
      {{"-j-1"}, "invalid thread count '-1' for -j (0 to 1024)"},
      {{"--threads=2000"}, "invalid thread count '2000' for --threads (0 to 1024)"},
      {{"--threads="}, "invalid thread count '' for --threads (0 to 1024)"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"-d", ""}, "invalid dictionary '' for -d (a file name)"},
      {{"--dict="}, "invalid dictionary '' for --dict (a file name)"},
      {{"-o", ""}, "invalid output '' for -o (a file name)"},
      {{"--style", ""}, "invalid style '' for --style (a style name)"},
      {{"-l", "en", "--style="}, "invalid style '' for --style (a style name)"},
      {{"-l", "en", "--style", "moses"}, "unknown style 'moses' for en (classic or original)"},
      {{"--style=original"}, "unknown style 'original' for zh (classic or mixed)"},
      // An option the chosen pass does not take.
      {{"-l", "en", "-d", "my.dict"}, "option '-d' is not for -l en --style original, which takes no dictionary (-l zh does)"},
      {{"--dict=my.dict", "--lang=fr"}, "option '--dict' is not for -l fr --style original, which takes no dictionary (-l zh does)"},
      {{"-l", "xx", "-d", "my.dict"}, "option '-d' is not for -l xx --style original, which takes no dictionary (-l zh does)"},
      {{"--style", "classic", "--cjk-latin-space"}, "option '--cjk-latin-space' is not for -l zh --style classic (only for -l zh --style mixed)"},
      {{"-l", "en", "--cjk-latin-space"}, "option '--cjk-latin-space' is not for -l en --style original (only for -l zh --style mixed)"},
      // An option given twice: the same value is no conflict, another is.
      {{"-o", "a", "-o", "b"}, "option '-o' given twice with different values ('a' and 'b')"},
      {{"-o", "a", "--output=b"}, "option '--output' given twice with different values ('a' and 'b')"},
      {{"-l", "en", "-l", "en", "-l", "fr"}, "option '-l' given twice with different values ('en' and 'fr')"},
      {{"-j", "4", "-threads", "2"}, "option '-threads' given twice with different values ('4' and '2')"},
      {{"--style", "mixed", "--style=classic"}, "option '--style' given twice with different values ('mixed' and 'classic')"},
      // The single-dash words are whole words, with their value next.
      {{"-threads"}, "option '-threads' needs a value"},
      {{"-threads", "x"}, "invalid thread count 'x' for -threads (0 to 1024)"},
      // Other single-dash words of the field's scripts are named whole.
      {{"-threads=4"}, "unknown option '-threads=4' (-threads takes its value as the next word: -threads 4)"},
      {{"-tok"}, "unknown option '-tok'"},
      {{"-no-escape"}, "unknown option '-no-escape'"},
      {{"-pen"}, "unknown option '-pen'"},
      // What a message echoes of a runaway argument (64 KiB; the system
      // takes no argument over 128 KiB): its first 32 characters.
      {{"-" + std::string(1 << 16, 'x')}, "unknown option '-" + std::string(31, 'x') + "...'"},
      {{"--" + std::string(1 << 16, 'y')}, "unknown option '--" + std::string(30, 'y') + "...'"},
      {{"-j", std::string(1 << 16, '9')}, "invalid thread count '" + std::string(32, '9') + "...' for -j (0 to 1024)"},
      {{"-o", "a", "-o", Copies("好", 40)},
       "option '-o' given twice with different values ('a' and '" + Copies("好", 32) + "...')"},
      // A subword form: one of the registry's, and the options of the pass
      // only with a form that runs it.
      {{"--subword", "sed"}, "unknown subword form 'sed' (bpe, spm, spm-tok or joiner)"},
      {{"--subword="}, "unknown subword form '' (bpe, spm, spm-tok or joiner)"},
      {{"--subword"}, "option '--subword' needs a value"},
      {{"--subword", std::string(1 << 16, 'b')},
       "unknown subword form '" + std::string(32, 'b') + "...' (bpe, spm, spm-tok or joiner)"},
      {{"--subword", "bpe", "--subword=spm"}, "option '--subword' given twice with different values ('bpe' and 'spm')"},
      {{"--subword", "spm", "-d", "my.dict"},
       "option '-d' is not for --subword spm, which runs no language's rules (bpe and spm-tok do)"},
      {{"--penn", "--subword=joiner", "-l", "en"},
       "option '--penn' is not for --subword joiner, which runs no language's rules (bpe and spm-tok do)"},
      {{"--cjk-latin-space", "--subword", "spm"},
       "option '--cjk-latin-space' is not for --subword spm, which runs no language's rules (bpe and spm-tok do)"},
      {{"-l", "en", "--subword", "bpe", "-d", "my.dict"},
       "option '-d' is not for -l en --style original, which takes no dictionary (-l zh does)"},
      // A subcommand, as other tools take one.
      {{"detokenize"}, "'detokenize' is not a file here; detoken takes no subcommand: detoken -l en < in.tok"},
      {{"-l", "en", "-j", "4", "detokenize"},
       "'detokenize' is not a file here; detoken takes no subcommand: detoken -l en < in.tok"},
  };
  for (const auto& [args, problem] : cases) {
    const ChildResult run = Detoken(args, "a , b\n");
    EXPECT_EQ(run.exit_status, 2) << args[0];
    EXPECT_EQ(run.err, "detoken: " + problem + hint);
    EXPECT_EQ(run.out, "");
  }
}

TEST(Command, TakesAnOptionTwiceWithTheSameValue) {
  const std::vector<std::vector<std::string>> cases = {
      {"-l", "en", "--lang=en"}, {"-j", "4", "-threads", "4"}, {"-b", "-b"}, {"-q", "--quiet", "-q"},
  };
  for (const std::vector<std::string>& args : cases) {
    const ChildResult run = Detoken(args, "a , b\n");
    EXPECT_EQ(run.exit_status, 0) << args[0] << ": " << run.err;
  }
}

TEST(Command, ASubcommandIsAFileWhenThereIsOneOrAfterTheEndOfOptions) {
  TempDir dir;
  dir.Write("detokenize", "他 说 , 好\n");
  const ChildResult here = RunInShell("cd \"" + dir.path() + "\" &&", {kDetoken, "detokenize"});
  EXPECT_EQ(here.exit_status, 0) << here.err;
  EXPECT_EQ(here.out, "他说，好\n");
  const ChildResult named = RunInShell("cd /;", {kDetoken, "--", "detokenize"});
  EXPECT_EQ(named.exit_status, 1);
  EXPECT_EQ(named.err, "detoken: detokenize: No such file or directory\n");
  // Only the first operand: a later one is an input that is missing.
  const std::string in = dir.Write("in.tok", "a\n");
  const ChildResult later = RunInShell("cd /;", {kDetoken, in, "detokenize"});
  EXPECT_EQ(later.exit_status, 1);
  EXPECT_EQ(later.err, "detoken: detokenize: No such file or directory\n");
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

TEST(Command, TakesEveryOptionThatTheHelpShows) {
  // One table gives both: each option line of --help, short and long,
  // with a value when it shows one, is accepted.
  const std::string help = Detoken({"--help"}).out;
  std::vector<std::vector<std::string>> written;
  const std::size_t words_section = help.find("\nSingle-dash words");
  ASSERT_NE(words_section, std::string::npos);
  for (std::size_t at = 0, end; (end = help.find('\n', at)) < words_section; at = end + 1) {
    const std::string line = help.substr(at, end - at);
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    std::vector<std::string> words;  // "-l," "--lang" "LANG" and the help
    for (std::size_t w = 0; w < line.size();) {
      if (line[w] == ' ') {
        ++w;
        continue;
      }
      const std::size_t stop = std::min(line.find(' ', w), line.size());
      words.push_back(line.substr(w, stop - w));
      w = stop;
    }
    const bool has_short = words[0].size() == 3 && words[0][0] == '-' && words[0][2] == ',';
    const std::string long_name = words[has_short ? 1 : 0];
    const std::string value_name = words[has_short ? 2 : 1];
    // A value's name is in capitals; a help sentence starts in lower case.
    const bool takes_value = value_name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
    const std::string value = value_name == "LANG"    ? "en"
                              : value_name == "STYLE" ? "original"
                              : value_name == "N"     ? "2"
                              : value_name == "FORM"  ? "bpe"
                                                      : "x";
    for (const std::string& name : has_short ? std::vector<std::string>{words[0].substr(0, 2), long_name}
                                             : std::vector<std::string>{long_name}) {
      std::vector<std::string> args = {name};
      if (takes_value) args.push_back(value);
      written.push_back(args);
    }
  }
  EXPECT_EQ(written.size(), 25u);  // seventeen options, eight of them with a letter too
  for (std::vector<std::string> args : written) {
    const bool ends = args[0] == "--version" || args[0] == "-h" || args[0] == "--help";
    if (!ends) args.push_back("--version");  // parsed, then nothing run
    if (args[0] == "--style") args.insert(args.begin(), {"-l", "en"});
    if (args[0] == "--cjk-latin-space") args.insert(args.begin(), {"--style", "mixed"});
    const ChildResult run = Detoken(args);
    EXPECT_EQ(run.exit_status, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(run.err, "") << args[0];
  }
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
  const std::string ab = "a, b\nno line feed\nc。d\n";
  const std::vector<Case> cases = {
      {{}, "他说，“好”\n", ""},
      {{"-"}, "他说，“好”\n", ""},
      {{a, b}, ab, ""},
      {{a, "-", b}, "a, b\nno line feed\n他说，“好”\nc。d\n", ""},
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
      const ChildResult run =
          RunProgram({kDetoken, "-l", zh ? "zh" : "en", "--style", "classic", "-j", threads, path, "-o", out});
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
  // The most exact style is English's default.
  EXPECT_TRUE(RunProgram({kDetoken, "-l", "en", path}).out == expected);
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
        const ChildResult run = Detoken({"-l", zh ? "zh" : "en", "--style", "classic", "-j", threads}, c.input);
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

TEST(Command, RefusesAnOutputThatIsTheDictionary) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", "a , b\n");
  const std::string dict = dir.Write("my.dict", FullWidthDictionary());
  ASSERT_EQ(::link(dict.c_str(), dir.File("hard.dict").c_str()), 0);
  ASSERT_EQ(::symlink(dict.c_str(), dir.File("soft.dict").c_str()), 0);
  for (const std::string& out : {dict, dir.File("hard.dict"), dir.File("soft.dict")}) {
    const ChildResult run = RunProgram({kDetoken, "-d", dict, in, "-o", out});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "detoken: " + dict + ": dictionary is the output file " + out + "\n");
    EXPECT_EQ(ReadFile(dict), FullWidthDictionary());
  }
  const ChildResult appended = RunInShell("exec >> \"" + dict + "\";", {kDetoken, "-d", dict, in});
  EXPECT_EQ(appended.exit_status, 1);
  EXPECT_EQ(appended.err, "detoken: " + dict + ": dictionary is the output file standard output\n");
  EXPECT_EQ(ReadFile(dict), FullWidthDictionary());
  // English reads no dictionary: -d with it is a usage error, before any
  // output is made.
  const ChildResult en = RunProgram({kDetoken, "-l", "en", "-d", dict, in, "-o", dir.File("en.txt")});
  EXPECT_EQ(en.exit_status, 2) << en.err;
  EXPECT_FALSE(FileExists(dir.File("en.txt")));
}

TEST(Command, ReadsEachInputOnceWhateverItIs) {
  // A named pipe that its writer writes once, standard input by name and a
  // process substitution: each is opened once, and that descriptor read.
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = dir.Write("in.tok", "c . d\n");
  for (const char* threads : {"1", "8"}) {
    // (A writer still waiting for a reader is ended with the run.)
    const ChildResult named = RunProgram(
        {"/bin/bash", "-c",
         "printf 'a , b\\n' > \"$2\" & timeout 20 \"$0\" -j \"$1\" \"$2\" \"$3\"; s=$?; kill $! 2> /dev/null; exit $s",
         kDetoken, threads, fifo, file});
    EXPECT_EQ(named.exit_status, 0) << threads << named.err;
    EXPECT_EQ(named.out, "a, b\nc。d\n") << threads;
    const ChildResult by_name = RunProgram(
        {"/bin/bash", "-c", "printf 'a , b\\n' | exec timeout 20 \"$0\" -j \"$1\" /dev/stdin \"$2\"", kDetoken,
         threads, file});
    EXPECT_EQ(by_name.exit_status, 0) << threads << by_name.err;
    EXPECT_EQ(by_name.out, "a, b\nc。d\n") << threads;
    const ChildResult substituted = RunProgram(
        {"/bin/bash", "-c", "exec timeout 20 \"$0\" -j \"$1\" <(printf 'a , b\\n') \"$2\"", kDetoken, threads, file});
    EXPECT_EQ(substituted.exit_status, 0) << threads << substituted.err;
    EXPECT_EQ(substituted.out, "a, b\nc。d\n") << threads;
  }
}

TEST(Command, AClosedStandardStreamIsAnErrorWhenUsed) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", "a , b\n");
  const std::string out = dir.File("out.txt");
  struct Case {
    std::string shell;  // what the shell does before it runs the command
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"exec >&-;", {in}, 1, "detoken: standard output: Bad file descriptor\n"},
      {"exec >&-;", {"-j", "4", in}, 1, "detoken: standard output: Bad file descriptor\n"},
      {"exec >&-;", {"--version"}, 1, "detoken: standard output: Bad file descriptor\n"},
      {"exec >&-;", {"-o", "-", in}, 1, "detoken: standard output: Bad file descriptor\n"},
      {"exec <&-;", {"-o", out}, 1, "detoken: standard input: Bad file descriptor\n"},
      {"exec <&-;", {in, "-", "-o", out}, 1, "detoken: standard input: Bad file descriptor\n"},
      // Not used, so not missed.
      {"exec >&-;", {in, "-o", out}, 0, ""},
      {"exec <&-;", {in, "-o", out}, 0, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    std::vector<std::string> argv = {kDetoken};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ChildResult run = RunInShell(c.shell, argv);
    EXPECT_EQ(run.exit_status, c.status) << c.shell << " " << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.shell << " " << c.args[0];
    EXPECT_EQ(FileExists(out), c.status == 0) << c.shell << " " << c.args[0];
  }
}

TEST(Command, AnOutputOfADashIsStandardOutput) {
  // As an input of "-" is standard input: no file of that name is made.
  TempDir dir;
  const std::string in = dir.Write("in.tok", "a , b\n");
  const ChildResult run = RunInShell("cd '" + dir.path() + "';", {kDetoken, "-l", "en", "-o", "-", in});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "a, b\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(FileExists(dir.File("-")));
}

// A run of the command whose standard input is a pipe that the test writes
// and keeps open, as `tail -f` does; standard output and error go to files.
class QuietInputRun {
 public:
  QuietInputRun(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[0], 0);
      ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
      ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
      ::close(fds[0]);
      ::close(fds[1]);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, SIG_DFL);
      std::vector<char*> argv = {const_cast<char*>(kDetoken.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
    ::close(fds[0]);
    to_child_ = fds[1];
  }
  ~QuietInputRun() {
    if (to_child_ >= 0) ::close(to_child_);
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Writes text to the input unless the command has stopped reading.
  void Write(const std::string& text) {
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t put = ::write(to_child_, text.data() + at, text.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    std::signal(SIGPIPE, old);
  }
  // Waits up to ten seconds, the input still open, for the command to end;
  // its wait status, or -1 if it is still running.
  int WaitForEnd() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return status;
      }
      ::usleep(10000);
    }
    return -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool ended_ = false;
};

#ifndef DETOKEN_SANITIZED
// An address space limit; the sanitizers reserve more than it leaves.
TEST(Command, RunsOnTheWorkersThatCouldStart) {
  // 200 workers' stacks (8 MiB each) do not fit in 128 MiB: the run goes on
  // with those that started.
  TempDir dir;
  const std::string text = Repeat({"a , b", "\" c . \""}, 100);
  const std::string in = dir.Write("in.tok", text);
  const ChildResult run = RunInShell("ulimit -v 131072;", {kDetoken, "-q", "--style", "classic", "-j", "200", in});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == Expected(true, text));
}
#endif

TEST(Command, AFailedWriteEndsTheRunAtOnceThoughTheInputStaysOpen) {
  // A block and a part (of 1 MiB alone, 256 KiB with workers): the first
  // block's write fails while the reader waits for the rest of the second.
  TempDir dir;
  for (const auto& [threads, lines] : {std::pair{"1", 200000}, std::pair{"8", 50000}}) {
    QuietInputRun run({"-q", "-j", threads}, "/dev/full", dir.File("err"));
    run.Write(Repeat({"a , b"}, lines));
    const int status = run.WaitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "-j " << threads << ": " << status;
    EXPECT_EQ(ReadFile(dir.File("err")), "detoken: standard output: No space left on device\n") << threads;
  }
}

TEST(Command, WritesAFileThroughATemporaryThatReplacesItOnlyOnSuccess) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", "a , b\n");
  // An existing file keeps its mode; a new one has the umask's; a symbolic
  // link stays a link, its target replaced.
  const std::string out = dir.Write("out.txt", "earlier run\n");
  ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
  const ChildResult replaced = RunInShell("umask 077;", {kDetoken, in, "-o", out});
  EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(out), "a, b\n");
  EXPECT_EQ(std::filesystem::status(out).permissions(), static_cast<std::filesystem::perms>(0604));
  const std::string fresh = dir.File("fresh.txt");
  EXPECT_EQ(RunInShell("umask 027;", {kDetoken, in, "-o", fresh}).exit_status, 0);
  EXPECT_EQ(std::filesystem::status(fresh).permissions(), static_cast<std::filesystem::perms>(0640));
  const std::string link = dir.File("link.txt");
  ASSERT_EQ(::symlink("out.txt", link.c_str()), 0);
  const ChildResult through_link = RunProgram({kDetoken, "-l", "en", in, "-o", link});
  EXPECT_EQ(through_link.exit_status, 0) << through_link.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(out), "a, b\n");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"fresh.txt", "in.tok", "link.txt", "out.txt"}));
  // A file of two names is written in place: both show the new text.
  const std::string other_name = dir.File("other-name.txt");
  ASSERT_EQ(::link(fresh.c_str(), other_name.c_str()), 0);
  EXPECT_EQ(RunProgram({kDetoken, "-l", "en", in, "-o", fresh}).exit_status, 0);
  EXPECT_EQ(ReadFile(other_name), "a, b\n");
  std::filesystem::remove(other_name);

  // A file size limit fails the write, which is reported; the file stays.
  const std::string big = dir.Write("big.tok", Repeat({"a , b"}, 100000));
  const ChildResult limited = RunInShell("ulimit -f 100;", {kDetoken, "-q", big, "-o", out});
  EXPECT_EQ(limited.exit_status, 1);
  EXPECT_EQ(limited.err, "detoken: " + out + ": File too large\n");
  EXPECT_EQ(ReadFile(out), "a, b\n");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.tok", "fresh.txt", "in.tok", "link.txt", "out.txt"}));
}

// The reason the system gives for writing path itself.
std::string WriteError(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return std::strerror(errno);
  const int error = ::write(fd, "x", 1) < 0 ? errno : 0;
  ::close(fd);
  return error != 0 ? std::strerror(error) : "written";
}

TEST(Command, WritesInPlaceWhatIsNoRegularFileOfItsOwn) {
  // A descriptor the shell gave the run, named through /dev or /proc, or
  // as the file it is open on, is written through: at its offset, and
  // appending where it appends. So are a named pipe and a device.
  struct Case {
    std::string script;  // "$0" is the program
    std::string file;    // what it leaves in ...
    std::string holds;   // ... this
  };
  const std::string line = "echo 'x , y .' | \"$0\" -l en ";
  const std::vector<Case> cases = {
      {line + "-o /dev/stdout >> run.log", "run.log", "earlier\nx, y.\n"},
      {"( echo before; " + line + "-o /dev/stdout; echo after ) > cap.txt", "cap.txt", "before\nx, y.\nafter\n"},
      {line + "-o /dev/fd/3 3>> run.log", "run.log", "earlier\nx, y.\n"},
      {line + "-o /proc/self/fd/1 >> run.log", "run.log", "earlier\nx, y.\n"},
      {line + "-o /dev/stderr 2>> run.log", "run.log", "earlier\nx, y.\n"},
      {line + "-o run.log >> run.log", "run.log", "earlier\nx, y.\n"},
      {"( echo before; " + line + "-o cap.txt; echo after ) > cap.txt", "cap.txt", "before\nx, y.\nafter\n"},
      {"mkfifo pipe; cat pipe > got & " + line + "-o pipe; wait", "got", "x, y.\n"},
      {line + "-o /dev/null", "run.log", "earlier\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("run.log", "earlier\n");
    const ChildResult run = RunProgram({"/bin/sh", "-c", "cd \"$1\" && " + c.script, kDetoken, dir.path()});
    EXPECT_EQ(run.exit_status, 0) << c.script << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.script;
    EXPECT_EQ(ReadFile(dir.File(c.file)), c.holds) << c.script;
    for (const std::string& name : Entries(dir.path())) EXPECT_NE(name[0], '.') << c.script << ": " << name;
  }

  // The same failures as any output, naming it with the system's reason
  // for the file itself.
  struct Failure {
    std::string script;
    std::string err;
  };
  const std::vector<Failure> failures = {
      {line + "-o /dev/stdout > /dev/full", "detoken: /dev/stdout: No space left on device\n"},
      {line + "-o /dev/fd/9", "detoken: /dev/fd/9: No such file or directory\n"},
      {line + "-o /dev/stdout >&-", "detoken: /dev/stdout: Bad file descriptor\n"},
      {line + "-o /proc/version", "detoken: /proc/version: " + WriteError("/proc/version") + "\n"},
  };
  for (const Failure& f : failures) {
    const ChildResult run = RunProgram({"/bin/sh", "-c", f.script, kDetoken});
    EXPECT_EQ(run.exit_status, 1) << f.script;
    EXPECT_EQ(run.err, f.err) << f.script;
    EXPECT_EQ(run.out, "") << f.script;
  }
}

TEST(Command, ASignalLeavesTheOutputFileAsItWas) {
  TempDir dir;
  TempDir logs;
  const std::string out = dir.File("out.txt");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool existed : {true, false}) {
      if (existed) dir.Write("out.txt", "earlier run\n");
      QuietInputRun run({"-o", out}, logs.File("stdout"), logs.File("stderr"));
      run.Write(Repeat({"a , b"}, 1000));
      // The temporary is there, and the input open: a run going on.
      for (int i = 0; i < 1000 && Entries(dir.path()).size() < (existed ? 2u : 1u); ++i) ::usleep(10000);
      ASSERT_EQ(Entries(dir.path()).size(), existed ? 2u : 1u) << "no temporary";
      ::kill(run.pid(), signal);
      const int status = run.WaitForEnd();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
      EXPECT_EQ(Entries(dir.path()), existed ? std::vector<std::string>{"out.txt"} : std::vector<std::string>{});
      if (existed) {
        EXPECT_EQ(ReadFile(out), "earlier run\n");
        std::filesystem::remove(out);
      }
    }
  }
}

TEST(Command, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", "a , b\nc , d\ne , f\n");
  const std::string out = dir.File("out.txt");
  const std::string nul_dict = dir.Write("nul.dict", std::string(",\tA\0B\tC\n.\t。\t。\n", 16));
  const std::string spaced_dict = dir.Write("spaced.dict", ", ， ，\n. 。 。\n");
  const std::string marked_dict = dir.Write("marked.dict", "\xEF\xBB\xBF,\tX\tX\n.\t。\t。\n");
  const std::string no_entries = ": no dictionary entries (lines of a token and its two forms, separated by tabs)\n";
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
      {{"-d", nul_dict, "--style", "classic", in}, 0, "detoken: " + nul_dict + ": line 1 has a NUL byte in a form; the line is skipped\n",
       "ab\ncd\nef\n"},
      {{"-l", "en", "-d", dir.File("missing.dict"), in}, 2,  // not taken
       "detoken: option '-d' is not for -l en --style original, which takes no dictionary (-l zh does); try "
       "'detoken --help'\n",
       ""},
      // A read error is not an end; a file that gives no entry would drop
      // every mark; a byte-order mark does not hide the first entry.
      {{"-d", "/proc/self/mem", in}, 1, "detoken: /proc/self/mem: Input/output error\n", ""},
      {{"-d", "/dev/null", in}, 1, "detoken: /dev/null" + no_entries, ""},
      {{"-d", spaced_dict, in}, 1, "detoken: " + spaced_dict + no_entries, ""},
      {{"-d", marked_dict, "--style", "classic", in}, 0, "", "aXb\ncXd\neXf\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-q");  // Latin text in the Chinese pass: no hint of English
    const ChildResult run = Detoken(args);
    EXPECT_EQ(run.exit_status, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_FALSE(FileExists(out));  // a missing input fails before the output is made

  const ChildResult full = RunInShell("exec > /dev/full;", {kDetoken, "-q", in});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "detoken: standard output: No space left on device\n");

  // A read error after the first 10 bytes: on standard output the whole
  // line read is written; a file named by -o is left as it was.
  const std::vector<std::string> eio_env = {
      "LD_PRELOAD=" DETOKEN_READ_ERROR_SHIM,
      "DETOKEN_FAIL_READ_PATH=" + std::filesystem::canonical(in).string(), "DETOKEN_FAIL_READ_AFTER=10",
      std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")};
  const ChildResult eio = RunProgram({kDetoken, "-q", in}, eio_env);
  EXPECT_EQ(eio.exit_status, 1);
  EXPECT_EQ(eio.err, "detoken: " + in + ": Input/output error\n");
  EXPECT_EQ(eio.out, "a, b\n");
  for (const bool existed : {false, true}) {
    if (existed) dir.Write("out.txt", "earlier run\n");
    const ChildResult to_file = RunProgram({kDetoken, "-q", in, "-o", out}, eio_env);
    EXPECT_EQ(to_file.exit_status, 1);
    EXPECT_EQ(to_file.err, "detoken: " + in + ": Input/output error\n");
    EXPECT_EQ(FileExists(out), existed);
    if (existed) {
      EXPECT_EQ(ReadFile(out), "earlier run\n");
    }
    const std::vector<std::string> left =
        existed ? std::vector<std::string>{"in.tok", "marked.dict", "nul.dict", "out.txt", "spaced.dict"}
                : std::vector<std::string>{"in.tok", "marked.dict", "nul.dict", "spaced.dict"};
    EXPECT_EQ(Entries(dir.path()), left);  // and no temporary
  }
}

TEST(Command, AReaderThatGoesAwayEndsItQuietly) {
  TempDir dir;
  const std::string big = dir.Write("big.tok", Repeat({"他 说 , \" 我们 是 朋友 \" 。", "a , b ( c ) ."}, 200000));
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

// The environment that makes each read of path wait a quarter of a second.
std::vector<std::string> SlowReads(const std::string& path) {
  return {"LD_PRELOAD=" DETOKEN_READ_ERROR_SHIM, "DETOKEN_FAIL_READ_PATH=" + std::filesystem::canonical(path).string(),
          "DETOKEN_READ_DELAY_MS=250",
          std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")};
}

// True for "detoken: 6 lines, 0.0 MB in 0.00 s (0.0 MB/s)", the summary.
bool IsSummary(const std::string& line, const std::string& lines_done) {
  const std::string head = "detoken: " + lines_done + ", 0.0 MB in ";
  if (line.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  const auto number = [&line, &at] {
    const std::size_t start = at;
    while (at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == '.')) ++at;
    return at > start;
  };
  if (!number() || line.compare(at, 4, " s (") != 0) return false;
  at += 4;
  return number() && line.substr(at) == " MB/s)";
}

TEST(Command, ShowsProgressOnATerminalForARunOfMoreThanASecond) {
  TempDir dir;
  const std::string in = dir.Write("in.tok", Repeat({"他 说 , 好", "c"}, 3));
  // A short run shows nothing unless progress was asked for: then the
  // summary alone, in place on a terminal, a line elsewhere.
  EXPECT_EQ(OnATerminal({in}), "");
  const std::string asked = OnATerminal({"--progress", in});
  ASSERT_GT(asked.size(), 3u);
  EXPECT_EQ(asked.substr(0, 1), "\r") << asked;
  EXPECT_EQ(asked.substr(asked.size() - 2), "\r\n") << asked;
  EXPECT_TRUE(IsSummary(asked.substr(1, asked.size() - 3), "6 lines")) << asked;
  const ChildResult short_run = RunProgram({kDetoken, "--progress", in, "-o", dir.File("out")});
  EXPECT_EQ(short_run.exit_status, 0);
  ASSERT_FALSE(short_run.err.empty());
  EXPECT_EQ(short_run.err.find('\n'), short_run.err.size() - 1) << short_run.err;
  EXPECT_TRUE(IsSummary(short_run.err.substr(0, short_run.err.size() - 1), "6 lines")) << short_run.err;
  const ChildResult one_line = RunInShell("echo a |", {kDetoken, "-l", "en", "-q", "--progress"});
  EXPECT_TRUE(IsSummary(one_line.err.substr(0, one_line.err.size() - 1), "1 line")) << one_line.err;

  // A slow regular file (a quarter of a second for each of 8 blocks): on a
  // terminal, redrawn in place with the share done and the time left,
  // then the summary over it.
  const std::string slow = dir.Write("slow.tok", Repeat({std::string(1000, 'x')}, 2000));
  const std::string drawn = OnATerminal({"-j", "2", slow}, SlowReads(slow));
  EXPECT_EQ(drawn.rfind("\rdetoken: ", 0), 0u) << drawn;
  EXPECT_NE(drawn.find("% done, "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" left"), std::string::npos) << drawn;
  const std::size_t summary = drawn.find("\rdetoken: 2000 lines, 2.0 MB in ");
  ASSERT_NE(summary, std::string::npos) << drawn;
  // The summary, blanks over the rest of the longer line before, and the
  // terminal's CR LF.
  const std::size_t summary_end = drawn.find(" MB/s)", summary) + 6;
  EXPECT_EQ(drawn.find_first_not_of(' ', summary_end), drawn.size() - 2) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - 2), "\r\n") << drawn;

  // Elsewhere, asked for (--progress wins over --quiet): one line per
  // update, no carriage return, the summary last.
  const ChildResult logged = RunProgram({kDetoken, "-q", "--progress", "-j", "2", slow, "-o", dir.File("out")},
                                        SlowReads(slow));
  EXPECT_EQ(logged.exit_status, 0) << logged.err;
  EXPECT_EQ(logged.err.find('\r'), std::string::npos) << logged.err;
  EXPECT_EQ(logged.err.rfind("detoken: ", 0), 0u) << logged.err;
  EXPECT_NE(logged.err.find("% done, "), std::string::npos) << logged.err;
  const std::size_t last = logged.err.rfind('\n', logged.err.size() - 2) + 1;
  EXPECT_GT(last, 0u) << "a summary alone: " << logged.err;
  EXPECT_EQ(logged.err.substr(last).rfind("detoken: 2000 lines, 2.0 MB in ", 0), 0u) << logged.err;
  EXPECT_EQ(logged.err.substr(logged.err.size() - 7), " MB/s)\n") << logged.err;
  // And not on a terminal, not asked for: nothing.
  EXPECT_EQ(RunProgram({kDetoken, in, "-o", dir.File("out")}).err, "");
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
    const std::string answer = line[0] == 'a' ? "a, b\r\n" : "“c”\r\n";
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

TEST(Command, TakesTheShippedDictionaryFromItsOwnTreeOrInstallationElseItsBuiltInCopy) {
  // The build tree's program takes its source tree's, whatever lies beside
  // the build directory (in /tmp, say, where anyone may write).
  const std::string build = std::filesystem::path(kDetoken).parent_path();
  EXPECT_EQ(detoken_cli::ShippedDictionaryCandidates(build, "../share/detoken/punct.dict", build,
                                                     DETOKEN_SOURCE_DIR "/conf/punct.dict"),
            std::vector<std::string>{DETOKEN_SOURCE_DIR "/conf/punct.dict"});

  // A copy of the program elsewhere, alone, has the copy built into it; it
  // does not take a dictionary planted in its directory's parent...
  TempDir dir;
  std::filesystem::create_directories(dir.File("bin"));
  std::filesystem::create_directories(dir.File("share/detoken"));
  const std::string copy = dir.File("bin/detoken");
  std::filesystem::copy_file(kDetoken, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const std::string planted = dir.Write("share/detoken/punct.dict", ",\tPLANTED\tPLANTED\n");
  const std::string input = "他 说 , \" 好 . \"\n";
  const auto run = [&copy, &input](std::vector<std::string> args = {}) {
    TempDir in;
    args.insert(args.begin(), copy);
    return RunInShell("exec < '" + in.Write("in.tok", input) + "';", args);
  };
  const ChildResult stray = run();
  EXPECT_EQ(stray.exit_status, 0) << stray.err;
  EXPECT_EQ(stray.err, "");
  EXPECT_EQ(stray.out, "他说，“好。”\n");

  // ... unless it was installed there: the marker that the installation
  // puts beside the dictionary makes that layout its own, as long as no
  // one but the owner of the program's directory may change it.
  const std::string marker = dir.Write(std::string("share/detoken/") + detoken_cli::kInstallMarker, "");
  const ChildResult installed = run();
  EXPECT_EQ(installed.exit_status, 0) << installed.err;
  EXPECT_EQ(installed.out, "他说PLANTED好\n");
  for (const std::string& shared : {planted, marker, dir.File("share/detoken")}) {
    const std::filesystem::perms before = std::filesystem::status(shared).permissions();
    std::filesystem::permissions(shared, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    EXPECT_EQ(run().out, "他说，“好。”\n") << shared << " may be written by others";
    std::filesystem::permissions(shared, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    std::filesystem::permissions(shared, std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
    EXPECT_EQ(run().out, "他说，“好。”\n") << shared << " may be written by its group";
    std::filesystem::permissions(shared, before);
  }
  EXPECT_EQ(run().out, "他说PLANTED好\n");
  // A dictionary named wins over every other.
  const std::string named = dir.Write("named.dict", ",\tNAMED\tNAMED\n");
  EXPECT_EQ(run({"-d", named}).out, "他说NAMED好\n");  // the marks it lacks are dropped
  // Without its file, the installation takes the built-in copy too.
  std::filesystem::remove(planted);
  const ChildResult missing = run();
  EXPECT_EQ(missing.exit_status, 0) << missing.err;
  EXPECT_EQ(missing.err, "");
  EXPECT_EQ(missing.out, "他说，“好。”\n");
}

TEST(Command, BuildsTheShippedDictionaryIntoTheLibrary) {
  // The built-in copy is the shipped file's entries, made from that file.
  PunctuationMap built_in;
  const decoder_detokenizer::DictionaryLoad load = decoder_detokenizer::LoadBuiltInDictionary(built_in.punct_map_);
  EXPECT_EQ(load.error, "");
  EXPECT_TRUE(load.warnings.empty());
  EXPECT_EQ(decoder_detokenizer::BuiltInDictionaryText(), ReadFile(DETOKEN_SOURCE_DIR "/conf/punct.dict"));
  EXPECT_EQ(built_in.punct_map_, ShippedDictionary().punct_map_);
  EXPECT_EQ(built_in.punct_set_, ShippedDictionary().punct_set_);
  // The one search: the first candidate that is there, else the copy.
  TempDir dir;
  const std::string other = dir.Write("other.dict", ",\tA\tB\n");
  PunctuationMap found;
  const decoder_detokenizer::ShippedDictionaryLoad from_file =
      decoder_detokenizer::LoadShippedDictionary({dir.File("missing.dict"), other}, found.punct_map_);
  EXPECT_EQ(from_file.path, other);
  EXPECT_EQ(from_file.load.error, "");
  EXPECT_EQ(found.punct_map_.size(), 1u);
  PunctuationMap fallen_back;
  const decoder_detokenizer::ShippedDictionaryLoad from_copy =
      decoder_detokenizer::LoadShippedDictionary({dir.File("missing.dict"), dir.path()}, fallen_back.punct_map_);
  EXPECT_EQ(from_copy.path, "");
  EXPECT_EQ(from_copy.load.error, "");
  EXPECT_EQ(fallen_back.punct_map_, ShippedDictionary().punct_map_);
}

// The runs of a command line and of another that should do the same.
void ExpectSameRun(const std::vector<std::string>& args, const std::vector<std::string>& same, const std::string& input) {
  const ChildResult run = Detoken(args, input);
  const ChildResult other = Detoken(same, input);
  EXPECT_EQ(run.exit_status, other.exit_status) << args[0];
  EXPECT_EQ(run.out, other.out) << args[0];
  EXPECT_EQ(run.err, other.err) << args[0];
}

TEST(Command, TakesEverySingleDashWordThatTheHelpShowsAsItsOption) {
  // Each line of the help's section: "  -threads N    --threads N".
  const std::string help = Detoken({"--help"}).out;
  const std::size_t section = help.find("\nSingle-dash words");
  ASSERT_NE(section, std::string::npos);
  const std::string input = "`` it 's -LRB- a -RRB- , ok '' .\n";
  std::vector<std::string> words;
  for (std::size_t at = help.find("\n  -", section) + 1; help.compare(at, 3, "  -") == 0;
       at = help.find('\n', at) + 1) {
    const std::string line = help.substr(at, help.find('\n', at) - at);
    const std::size_t long_at = line.find("--");
    ASSERT_NE(long_at, std::string::npos) << line;
    std::string word = line.substr(2, line.find(' ', 2) - 2);
    std::string long_name = line.substr(long_at, line.find(' ', long_at) - long_at);
    const bool takes_value = line.find(' ', long_at) != std::string::npos;
    std::vector<std::string> as_word = {word};
    std::vector<std::string> as_option = {long_name};
    if (takes_value) {
      const std::string value = word == "-l" ? "en" : "3";
      as_word.push_back(value);
      as_option.push_back(value);
    }
    ExpectSameRun(as_word, as_option, input);
    words.push_back(word);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"-l", "-threads", "-b", "-penn", "-u", "-q", "-h"}));
}

TEST(Command, ListsTheLanguagesWithRulesOfTheirOwnFromTheRegistry) {
  const ChildResult run = Detoken({"--list-languages"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  std::string expected_start;
  std::size_t at = 0;
  for (const decoder_detokenizer::PassEntry& entry : decoder_detokenizer::PassEntries()) {
    const std::size_t end = run.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = run.out.substr(at, end - at);
    // "zh  Chinese     classic*   token spaces dropped ..."
    std::vector<std::string> words;
    for (std::size_t w = 0; words.size() < 3 && w < line.size();) {
      const std::size_t stop = std::min(line.find(' ', w), line.size());
      if (stop > w) words.push_back(line.substr(w, stop - w));
      w = stop + 1;
    }
    const std::string style = std::string(entry.style) + (entry.is_default ? "*" : "");
    EXPECT_EQ(words, (std::vector<std::string>{std::string(entry.language), std::string(entry.name), style}));
    EXPECT_EQ(line.substr(line.size() - entry.help.size()), entry.help) << line;
    at = end + 1;
  }
  EXPECT_EQ(run.out.substr(at), "(* the style a language gets without --style)\n"
                                "(any other language code gets the rules most languages share)\n"
                                "(a tag gets the rules of its language: pt-BR, zh-Hant-TW and de_DE.UTF-8 those "
                                "of pt, zh and de)\n");
  EXPECT_NE(Detoken({"--help"}).out.find("--list-languages lists those with rules of their own\n"), std::string::npos);
}

TEST(Command, NotesALanguageWithoutRulesOfItsOwnUnlessQuiet) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Said once for each run (GNU parallel makes a run of each block), so it
  // says how to silence it.
  const std::string note =
      "detoken: NOTE: no rules of its own for language 'xx'; the rules most languages share apply; -q silences notes\n";
  const std::vector<Case> cases = {
      {{"-l", "xx"}, note},
      {{"--lang=xx", "-j", "3"}, note},
      {{"-l", "xx", "-q"}, ""},
      {{"-l", "xx", "--quiet"}, ""},
      {{"-q", "-l", "xx", "--progress"}, "detoken: 1 line, 0.0 MB in "},  // the summary asked for, no note
      {{"-l", "fr"}, ""},
      {{"-l", "en"}, ""},
  };
  for (const Case& c : cases) {
    const ChildResult run = Detoken(c.args, "Da , &quot; ja &quot; !\n");
    EXPECT_EQ(run.exit_status, 0) << c.args[1];
    if (c.args.back() == "--progress") {
      EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err) << c.args[1];
    }
    EXPECT_EQ(run.out, c.args[1] == "fr" ? "Da, \"ja\" !\n" : "Da, \"ja\"!\n") << c.args[1];
  }
}

TEST(Command, HintsAtTheLanguageOnceWhenTheFirstBlockLooksWrittenInAnother) {
  const std::string zh_hint_head = "detoken: NOTE: no Chinese character in the first lines, but ASCII punctuation tokens, "
                                   "which the Chinese pass writes full-width: for ";
  const std::string zh_hint_tail = " (other languages: --list-languages); -q silences notes\n";
  const std::string cjk_hint_head = "detoken: NOTE: the first lines are mostly CJK characters, for which -l ";
  const std::string kana_hint =
      "detoken: NOTE: the first lines have kana, which the Chinese pass is not made for: for Japanese give -l ja; "
      "-q silences notes\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, "He said , \" hi \" . It 's ok .\n", zh_hint_head + "English give -l en" + zh_hint_tail},
      {{"--style", "mixed"}, "a , b\nc . d ;\n", zh_hint_head + "English give -l en" + zh_hint_tail},
      {{}, "Он сказал , « да » ; и всё .\n", zh_hint_head + "Russian give -l ru" + zh_hint_tail},
      {{}, "Είπε , « ναι » ; και .\n", zh_hint_head + "Greek give -l el" + zh_hint_tail},
      {{"-j", "4"}, "He said , \" hi \" .\n", zh_hint_head + "English give -l en" + zh_hint_tail},
      {{"-q"}, "He said , \" hi \" .\n", ""},
      {{}, "He said , hi .\n", ""},                    // two marks are not several
      {{}, "他 说 , \" 好 \" . It 's ok .\n", ""},      // a Chinese character
      {{}, "1 , 2 , 3\n", ""},                         // no letter
      {{"-l", "en"}, "他 说 , “ 我们 是 朋友 ” 。\n", cjk_hint_head + "en is not made: for Chinese give -l zh; -q silences notes\n"},
      {{"-l", "fr"}, "これ は ペン です 。\n", cjk_hint_head + "fr is not made: for Japanese give -l ja; -q silences notes\n"},
      {{"-l", "en"}, "나는 학생 입니다 .\n", cjk_hint_head + "en is not made: for Korean give -l ko; -q silences notes\n"},
      {{"-l", "en", "--quiet"}, "他 说 , 我们 是 朋友 。\n", ""},
      {{"-l", "en"}, "the word 朋友 , in Chinese\n", ""},  // mostly Latin
      {{"-l", "ja"}, "他 说 , 我们 是 朋友 。\n", ""},
      // Japanese or Korean under the Chinese pass: kana or Hangul in their share.
      {{}, "これ は ペン です 。\n", kana_hint},
      {{"-l", "zh-CN", "-j", "2"}, "Debian は 6 年 前 、 Linux で 。\n", kana_hint},
      {{}, "나는 학생 입니다 .\n", "detoken: NOTE: the first lines have Hangul, which the Chinese pass is not made for: "
                                   "for Korean give -l ko; -q silences notes\n"},
      {{"-q"}, "これ は ペン です 。\n", ""},
      {{}, "他 说 , 好 好 好 好 好 好 好 好 好 好 ア 。\n", ""},  // one kana in more than ten
      {{"-l", "ja"}, "これ は ペン です 。\n", ""},
  };
  for (const Case& c : cases) {
    const ChildResult run = Detoken(c.args, c.input);
    EXPECT_EQ(run.exit_status, 0) << c.input;
    EXPECT_EQ(run.err, c.err) << c.input;
    // The output is what it is without the hint.
    std::vector<std::string> quiet = c.args;
    quiet.push_back("-q");
    EXPECT_EQ(run.out, Detoken(quiet, c.input).out) << c.input;
  }
  // Only the first block: English after a block of Chinese says nothing,
  // and the hint is said once however many blocks follow.
  TempDir dir;
  const std::string chinese_first = dir.Write("zh.tok", Repeat({"他 说 , 好 。"}, 100000) + Repeat({"a , b ."}, 1000));
  EXPECT_EQ(RunProgram({kDetoken, chinese_first}).err, "");
  const std::string english_first = dir.Write("en.tok", Repeat({"a , b ."}, 300000));
  EXPECT_EQ(RunProgram({kDetoken, "-j", "4", english_first, "-o", dir.File("out")}).err,
            zh_hint_head + "English give -l en" + zh_hint_tail);
}

TEST(Command, SpacesHanAndLatinRunsInTheMixedChineseStyleOnRequest) {
  const std::string line = "在 Debian 这种 系统 里 , 运行 ed ( 1 ) 。";
  std::string spaced;
  std::string unspaced;
  std::string copy = line;
  LinePass::ChineseMixed(ShippedDictionary().punct_map_, true).AppendLine(&copy[0], &copy[0] + copy.size(), spaced);
  copy = line;
  LinePass::ChineseMixed(ShippedDictionary().punct_map_, false).AppendLine(&copy[0], &copy[0] + copy.size(), unspaced);
  ASSERT_NE(spaced, unspaced);
  EXPECT_EQ(Detoken({"--style", "mixed", "--cjk-latin-space"}, line + "\n").out, spaced + "\n");
  EXPECT_EQ(Detoken({"-l", "zh", "--cjk-latin-space", "-j", "3", "--style=mixed"}, line + "\n").out, spaced + "\n");
  EXPECT_EQ(Detoken({"--style", "mixed"}, line + "\n").out, unspaced + "\n");
}

TEST(Command, UndoesThePennTreebankConventionBeforeThePass) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"`` Hi , '' he said .", "\" Hi , \" he said ."},
      {"-LRB- a -RRB- -LSB- b -RSB- -LCB- c -RCB-", "( a ) [ b ] { c }"},
      {"-lrb- a -rrb-", "( a )"},
      {"` quoted '", "' quoted '"},
      {"1\\/2 and a\\*b \\/", "1/2 and a*b /"},
      {"I do n't , she 's , I 'm , they 're , we 've , you 'll , he 'd", "I don't , she's , I'm , they're , we've , you'll , he'd"},
      {"DO N'T , IT 'S", "DON'T , IT'S"},
      {"we can not , Can not , gon na , wan na , got ta , gim me , lem me", "we cannot , Cannot , gonna , wanna , gotta , gimme , lemme"},
      {"d 'ye , more 'n , 't is , 't was", "d'ye , more'n , 'tis , 'twas"},
      {"'s at the start\nn't\n", "'s at the start\nn't\n"},  // nothing before to join
      {"it 's\nit 's", "it's\nit's"},
      {"not can not-LRB-", "not can not-LRB-"},  // whole tokens only
      {"a  'll\tb", "a'll\tb"},
      {"", ""},
      // As the field's tokenizer writes the convention, escaped by default.
      {"`` What ? &apos;&apos; &quot; no &quot;", "\" What ? \" &quot; no &quot;"},
      {"I do n&apos;t , it &apos;s , &apos;t is , d &apos;ye", "I don&apos;t , it&apos;s , &apos;tis , d&apos;ye"},
      {"Action @/@ Adventure , 1 @/@ 2 @/@ 3", "Action/Adventure , 1/2/3"},
      {"@/@ b\na @/@\nx@/@y", "/b\na/\nx@/@y"},
      // Markup and blank lines as the passes leave them.
      {"<seg id=1 `` -LRB->\r\n`` a ''\n<a>\n\r<x ''>\r\n  \n<>", "<seg id=1 `` -LRB->\r\n\" a \"\n<a>\n\r<x ''>\r\n  \n<>"},
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    char* const end = decoder_detokenizer::UndoPennTreebank(&text[0], &text[0] + text.size());
    EXPECT_EQ(std::string(&text[0], end), out) << in;
  }
  // Through the command, before any pass.
  const std::string line = "`` I do n't know -LRB- or care -RRB- , '' he said .\n";
  EXPECT_EQ(Detoken({"-l", "en", "-penn"}, line).out, "\"I don't know (or care),\" he said.\n");
  EXPECT_EQ(Detoken({"-l", "en", "--penn", "--style", "original", "-j", "2"}, line).out,
            "\"I don't know (or care),\" he said.\n");
  EXPECT_EQ(Detoken({"-l", "zh", "-penn"}, "`` 好 '' -LRB- 1 -RRB-\n").out, "“好”（1）\n");
  EXPECT_EQ(Detoken({"-l", "en", "--penn"}, "`` What do you think ? &apos;&apos;\nAction @/@ Adventure\n<p -LRB- x>\n").out,
            "\"What do you think?\"\nAction/Adventure\n<p -LRB- x>\n");
  EXPECT_EQ(Detoken({"-l", "en", "--style", "classic"}, line).out, Expected(false, line));  // not without it
}

TEST(Command, CapitalizesTheFirstLetterOfEachLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hello world.\n", "Hello world.\n"},
      {"\"well,\" he said\n", "\"Well,\" he said\n"},
      {"(and) [so] «ça» ¿qué? ¡sí! „gut“ “ok” ‘x’ 「ok」\n", "(And) [so] «ça» ¿qué? ¡sí! „gut“ “ok” ‘x’ 「ok」\n"},
      {"¿qué?\n¡sí!\n«ça»\n„gut“\n“ok”\n", "¿Qué?\n¡Sí!\n«Ça»\n„Gut“\n“Ok”\n"},
      {"élan ÿes ąb łk ňa žu ŋa\n", "Élan ÿes ąb łk ňa žu ŋa\n"},
      {"ÿ\ną\nł\nň\nž\nŋ\nĳ\n", "Ÿ\nĄ\nŁ\nŇ\nŽ\nŊ\nĲ\n"},
      {"ωμέγα\nάλφα\nύδωρ\nςx\nϊ\n", "Ωμέγα\nΆλφα\nΎδωρ\nΣx\nΪ\n"},
      {"яблоко\nёж\nџ\nѣ\nҗ\n", "Яблоко\nЁж\nЏ\nѢ\nҖ\n"},
      {"ßtraße\nŉ\nı\n", "ßtraße\nŉ\nı\n"},  // no capital of one letter's length
      {"1 apple\n<seg>\nAlready\n-x\n\n  \n", "1 apple\n<seg>\nAlready\n-x\n\n  \n"},
      {"  indented\r\n", "  Indented\r\n"},
      {"\xff" "a\n\xc3\n", "\xff" "a\n\xc3\n"},  // not UTF-8: left as it is
      {"中文 a\n", "中文 a\n"},
  };
  for (const auto& [in, out] : cases) {
    std::string text = "kept\n" + in;
    decoder_detokenizer::CapitalizeLineStarts(text, 5);
    EXPECT_EQ(text, "kept\n" + out) << in;
  }
  // As the language writes capitals: Turkish dotted and dotless i (whose
  // capitals are a byte longer and shorter), Dutch ij and the article 's.
  using decoder_detokenizer::CapitalRule;
  const std::vector<std::tuple<CapitalRule, std::string, std::string>> ruled = {
      {CapitalRule::kTurkic, "istanbul'da.\nırmak.\n\"iyi\"\nışık\nİyi\nçok\n", "İstanbul'da.\nIrmak.\n\"İyi\"\nIşık\nİyi\nÇok\n"},
      {CapitalRule::kTurkic, "a\ni\nb\nı\nc\nıi", "A\nİ\nB\nI\nC\nIi"},
      {CapitalRule::kCommon, "istanbul\nırmak\nijsland\n's morgens\n", "Istanbul\nırmak\nIjsland\n'S morgens\n"},
      {CapitalRule::kDutch, "ijsland\n's morgens\n’t is\n'n man\n  's  avonds\n", "IJsland\n's Morgens\n’t Is\n'n Man\n  's  Avonds\n"},
      {CapitalRule::kDutch, "'s-Hertogenbosch\n'sochtends\n\"ijs\"\nIjs\n'x y\n's\n", "'s-Hertogenbosch\n'Sochtends\n\"IJs\"\nIjs\n'X y\n'S\n"},
  };
  for (const auto& [rule, in, out] : ruled) {
    std::string text = "kept\n" + in;
    decoder_detokenizer::CapitalizeLineStarts(text, 5, rule);
    EXPECT_EQ(text, "kept\n" + out) << in;
  }
  std::string many = Repeat({"i", "ı", "a"}, 200000);
  decoder_detokenizer::CapitalizeLineStarts(many, 0, CapitalRule::kTurkic);
  EXPECT_TRUE(many == Repeat({"İ", "I", "A"}, 200000));
  EXPECT_EQ(Detoken({"-l", "en", "-u"}, "the end .\n&quot; so &quot; .\n").out, "The end.\n\"So\".\n");
  // Through the command, the language's rule from the registry, also for a
  // language without rules of its own and for a tag.
  EXPECT_EQ(Detoken({"-l", "tr", "-u"}, "istanbul &apos; da .\nırmak .\n").out, "İstanbul'da.\nIrmak.\n");
  EXPECT_EQ(Detoken({"-l", "az", "-q", "-u", "-j", "3"}, "iki .\n").out, "İki.\n");
  EXPECT_EQ(Detoken({"-l", "tr-TR", "-u"}, "iki .\n").out, "İki.\n");
  EXPECT_EQ(Detoken({"-l", "nl", "-u"}, "ijsland .\n&apos;s morgens .\n").out, "IJsland.\n's Morgens.\n");
  EXPECT_TRUE(Detoken({"-l", "en", "--capitalize", "-j", "4"}, Repeat({"a , b"}, 50000)).out ==
              Detoken({"-l", "en"}, Repeat({"A , b"}, 50000)).out);
}

// What the README's table of invocations says, row by row.
TEST(Command, RunsTheInvocationsOfOtherDetokenizersScripts) {
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> same;  // the native command line it equals
  };
  const std::string input = "`` the cat -LRB- he said -RRB- , it 's a test &amp; more . ''\nsecond line .\n";
  const std::vector<Row> rows = {
      {{"-l", "en"}, {"--lang=en"}},
      {{"-l", "en", "-q"}, {"-l", "en", "--quiet"}},
      {{"-l", "en", "-b"}, {"-l", "en", "--line-buffered"}},
      {{"-l", "en", "-threads", "4"}, {"-l", "en", "-j", "4"}},
      {{"-l", "en", "-u"}, {"-l", "en", "--capitalize"}},
      {{"-l", "en", "-penn"}, {"-l", "en", "--penn"}},
      {{"-l", "de", "-q", "-threads", "4", "-u"}, {"--lang=de", "--quiet", "--threads=4", "--capitalize"}},
      {{"-l", "en", "-penn", "-u", "-q", "-b"}, {"-l", "en", "--penn", "--capitalize", "--quiet", "--line-buffered"}},
      {{"-h"}, {"--help"}},
  };
  for (const Row& row : rows) ExpectSameRun(row.args, row.same, input);
  // And what those do.
  EXPECT_EQ(Detoken({"-l", "en", "-q", "-penn", "-u", "-threads", "4"}, input).out,
            "\"The cat (he said), it's a test & more.\"\nSecond line.\n");
  const ChildResult subcommand = Detoken({"-l", "en", "-j", "4", "detokenize"}, input);
  EXPECT_EQ(subcommand.exit_status, 2);
  EXPECT_EQ(subcommand.err, "detoken: 'detokenize' is not a file here; detoken takes no subcommand: detoken -l en < "
                            "in.tok; try 'detoken --help'\n");
  const ChildResult other_language = Detoken({"-l", "xx", "-q"}, "Da , ja !\n");
  EXPECT_EQ(other_language.out, "Da, ja!\n");
  EXPECT_EQ(other_language.err, "");
}

// Every line of each seen set in each subword form, through the command
// at one thread and at eight, as its reference: bpe as the same
// language's pass on the set's tokens, spm and joiner as their own tools'
// references. Four copies of a set span several blocks.
TEST(Command, UndoesTheSubwordFormsOfTheSeenSetsAsTheirReferences) {
  const struct {
    const char* set;
    const char* language;
  } sets[] = {{"en-fortunes", "en"}, {"de", "de"}, {"fr", "fr"}, {"ru", "ru"}, {"ja", "ja"}, {"zh-fortunes", "zh"}};
  TempDir dir;
  const auto copies = [&](const std::string& corpus, const std::string& name) {
    return dir.Write(name, Copies(ReadFile(detoken_testing::CorpusPath(corpus)), 4));
  };
  for (const auto& s : sets) {
    const std::string base = std::string("subword/") + s.set;
    const ChildResult tokens = RunProgram({kDetoken, "-q", "-l", s.language, copies(std::string("lang/") + s.set + ".tok", "tok")});
    ASSERT_EQ(tokens.exit_status, 0) << tokens.err;
    const struct {
      const char* form;
      std::string input;
      std::string expected;
    } forms[] = {
        {"bpe", copies(base + ".bpe", "bpe"), tokens.out},
        {"spm", copies(base + ".spm", "spm"), ReadFile(copies(base + ".spm.ref", "spm.ref"))},
        {"joiner", copies(base + ".joiner", "joiner"), ReadFile(copies(base + ".joiner.ref", "joiner.ref"))},
    };
    for (const auto& f : forms) {
      for (const char* threads : {"1", "8"}) {
        const ChildResult run = RunProgram({kDetoken, "-l", s.language, "--subword", f.form, "-j", threads, f.input});
        EXPECT_EQ(run.exit_status, 0) << s.set << " " << f.form << ": " << run.err;
        EXPECT_EQ(run.err, "") << s.set << " " << f.form;
        EXPECT_TRUE(run.out == f.expected) << s.set << " " << f.form << " -j " << threads;
      }
    }
  }
}

TEST(Command, ListsTheSubwordFormsFromTheRegistry) {
  const ChildResult run = Detoken({"--list-subword-forms"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "bpe      BPE pieces (Inter@@ esse): a piece ending in @@ goes on into the next; then the language's rules\n"
            "spm      SentencePiece pieces (U+2581 a space, <0xNN> bytes), as spm_decode writes them; no language "
            "rules\n"
            "spm-tok  SentencePiece pieces of tokenized text: decoded as spm, then the language's rules\n"
            "joiner   joiner annotation (U+FFED on a token's side that had no space); no language rules\n");
  EXPECT_NE(Detoken({"--help"}).out.find("      --subword FORM    the input is a neural model's subword units:\n"
                                         "                        bpe, spm, spm-tok or joiner, undone first; after\n"
                                         "                        bpe and spm-tok the language's rules run, the\n"),
            std::string::npos);
}

// The notes on the language are for a form that runs its rules; --penn's
// convention is undone after the continuation marks, before the pass; a
// CR goes before the marks are looked for, in a block as in a line.
TEST(Command, RunsTheSubwordStepBeforeWhatTheLanguageSRulesDo) {
  const std::string english = "He said , &quot; hi &quot; .\nHe said , &quot; hi &quot; .\n";
  const std::string hint =
      "detoken: NOTE: no Chinese character in the first lines, but ASCII punctuation tokens, which the Chinese pass "
      "writes full-width: for English give -l en (other languages: --list-languages); -q silences notes\n";
  const std::string note =
      "detoken: NOTE: no rules of its own for language 'xx'; the rules most languages share apply; -q silences notes\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--subword", "bpe"}, english, "He said，“hi”。\nHe said，“hi”。\n", hint},
      {{"--subword", "spm"}, english, "Hesaid,&quot;hi&quot;.\nHesaid,&quot;hi&quot;.\n", ""},
      {{"-l", "xx", "--subword", "spm-tok"}, english, "Hesaid,\"hi\".\nHesaid,\"hi\".\n", note},
      {{"-l", "xx", "--subword", "joiner"}, english, english, ""},
      {{"-l", "en", "--penn", "--subword", "bpe"}, "-L@@ RB- a -RR@@ B- I do n@@ &apos;t kn@@ ow\n",
       "(a) I don't know\n", ""},
      {{"-l", "en", "--penn", "--subword", "bpe"}, "-L@@ RB- a -RRB-\r\nI do n@@\r &apos;t\n", "(a)\nI don't\n", ""},
      {{"-l", "de", "--subword", "bpe", "-j", "3"}, "Inter@@\r esse , x@@\r\ny@@\n", "Interesse, x\ny\n", ""},
  };
  for (const auto& c : cases) {
    const ChildResult run = Detoken(c.args, c.input);
    EXPECT_EQ(run.exit_status, 0) << c.args[1];
    EXPECT_EQ(run.out, c.out) << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[1];
  }
}

TEST(Command, KeepsTheManualInStepWithTheHelp) {
  const std::string manual = ReadFile(DETOKEN_SOURCE_DIR "/cli/detoken.1");
  const std::string help = Detoken({"--help"}).out;
  // Every long option and single-dash word of --help, as the manual
  // writes it (\- for each dash).
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = help.find('-', at)) != std::string::npos;) {
    const bool starts = at > 0 && (help[at - 1] == ' ' || help[at - 1] == '\n');
    std::size_t end = at;
    while (end < help.size() && (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
    if (starts && end > at + 2 && help.compare(at, 2, "--") == 0) names.push_back(help.substr(at, end - at));
    if (starts && end > at + 2 && help[at + 1] != '-' && help.find("\n  " + help.substr(at, end - at) + " ") != std::string::npos) {
      names.push_back(help.substr(at, end - at));
    }
    at = end + 1;
  }
  for (const char* name : {"--lang", "--list-languages", "--cjk-latin-space", "--subword", "--list-subword-forms",
                           "--penn", "-threads", "-penn"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  for (std::string name : names) {
    std::string escaped;
    for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(escaped), std::string::npos) << name << " is not in the manual";
  }
  for (const char* words : {"opened before", "EXIT STATUS"}) {
    EXPECT_NE(manual.find(words), std::string::npos) << words;
  }
}

}  // namespace
