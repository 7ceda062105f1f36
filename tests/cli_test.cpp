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
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "detokenizer.h"
#include "dictionary.h"
#include "filter.h"
#include "line_pass.h"
#include "test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;
using detoken_testing::ChildResult;
using detoken_testing::CorpusLines;
using detoken_testing::FileExists;
using detoken_testing::FullWidthDictionary;
using detoken_testing::ReadFile;
using detoken_testing::RunInShell;
using detoken_testing::RunProgram;
using detoken_testing::TempDir;

// The value comes from the build as a macro. One test takes this path's parent as the build
// directory, so it has to name the program where it was built.
const std::string kDetoken = DETOKEN_BINARY;

// The input goes through a file that the shell opens as standard input, not through an argument or
// a pipe. It can therefore hold NUL bytes or run to 50 MB without a writer that could block. The
// path stands between double quotes in the shell text, and dir must outlive the run, which it does
// as a local.
ChildResult Detoken(std::vector<std::string> args, const std::string& input = "") {
  TempDir dir;
  const std::string in = dir.Write("stdin", input);
  args.insert(args.begin(), kDetoken);
  return RunInShell("exec < \"" + in + "\";", args);
}

const PunctuationMap& ShippedDictionary() {
  // Loaded once, on the first call, and shared by the tests after that. A load error is recorded
  // against whichever test happens to call first.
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
    // A last line without a line feed still counts as a line and gets one in the result. For "a ,
    // b\nc , d" the first line is [0, 5), the second starts at 6 and ends at size 11.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (zh) {
      d.DetokenizerZh(ShippedDictionary(), line, output);
    } else {
      d.DetokenizerEn(line, output);
    }
    result += output + "\n";
    // Stepping over the line feed can leave at one past the size, which is why the loop tests with
    // <. Text that ends in a line feed gives no extra empty line, and empty text gives an empty
    // result.
    at = end + 1;
  }
  return result;
}

// The whole list is repeated in order, not each line in turn, and every line gets its own line
// feed, so callers pass lines without one. Repeat({"a", "b"}, 2) gives "a\nb\na\nb\n".
std::string Repeat(const std::vector<std::string>& lines, int times) {
  std::string text;
  for (int t = 0; t < times; ++t) {
    for (const std::string& line : lines) text += line + "\n";
  }
  return text;
}

// The names in dir, sorted: what a run left there.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator's order is unspecified, hence the sort. Names that begin with a dot are listed
  // too, so a hidden temporary would show up in the comparisons.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Command, UsageErrorsNameTheProblemAndExitWith2) {
  const std::string hint = "; try 'detoken --help'\n";
  // Messages name the option as it was typed, so -j and --threads differ in theirs. "-bx" shows
  // that letters can be joined: b is taken as a flag and only x is refused. The last two cases
  // show that the valid styles depend on the language, which is zh when no -l is given.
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
      {{"-d", ""}, "invalid dictionary '' for -d (a file name)"},
      {{"--dict="}, "invalid dictionary '' for --dict (a file name)"},
      {{"-o", ""}, "invalid output '' for -o (a file name)"},
      {{"-l", "en", "--style", "moses"}, "unknown style 'moses' for en (classic or original)"},
      {{"--style=original"}, "unknown style 'original' for zh (classic or mixed)"},
  };
  // The input is well formed, so an empty standard output shows that the command line was refused
  // before any line was converted.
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
    // rfind with position 0 can match only at the start, which makes this a prefix test. The same
    // idiom is used wherever this file checks how a text begins.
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
  // Only text ended by a line feed is looked at, so the help has to end with one for its last line
  // to count.
  for (std::size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = help.substr(at, end - at);
    // Two layouts count as option lines: two spaces before a short name, or six before a long name
    // that has no letter. All other help lines are passed over.
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    std::vector<std::string> words;  // "-l," "--lang" "LANG" and the help
    for (std::size_t w = 0; w < line.size();) {
      if (line[w] == ' ') {
        ++w;
        continue;
      }
      // find gives npos for the last word on a line, and min turns that into the line's end.
      const std::size_t stop = std::min(line.find(' ', w), line.size());
      words.push_back(line.substr(w, stop - w));
      w = stop;
    }
    // A short name is printed with a comma, as in "-l,", so it is three characters with the comma
    // last. It moves the long name and the value's name along by one word.
    const bool has_short = words[0].size() == 3 && words[0][0] == '-' && words[0][2] == ',';
    const std::string long_name = words[has_short ? 1 : 0];
    // With no value this is the first word of the help sentence, so each option line needs some
    // text after its names or the index runs past the words.
    const std::string value_name = words[has_short ? 2 : 1];
    // A value's name is in capitals; a help sentence starts in lower case.
    const bool takes_value = value_name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
    // The value must pass the option's own check: a language code, a style or a number. For the
    // rest any name will do, and "x" need not exist because --version ends the run before a file
    // is opened.
    const std::string value = value_name == "LANG" ? "en" : value_name == "STYLE" ? "original" : value_name == "N" ? "2" : "x";
    // The comma is cut from the short name, "-l," becoming "-l", and both spellings are tried
    // apart from each other.
    for (const std::string& name : has_short ? std::vector<std::string>{words[0].substr(0, 2), long_name}
                                             : std::vector<std::string>{long_name}) {
      std::vector<std::string> args = {name};
      if (takes_value) args.push_back(value);
      written.push_back(args);
    }
  }
  // Without a fixed count, a change in the help's layout could leave the list short or empty and
  // the loop below would pass without testing anything.
  EXPECT_EQ(written.size(), 16u);  // ten options, six of them with a letter too
  for (std::vector<std::string> args : written) {
    const bool ends = args[0] == "--version" || args[0] == "-h" || args[0] == "--help";
    if (!ends) args.push_back("--version");  // parsed, then nothing run
    // The style "original" is unknown for the default language zh and would be a usage error, so
    // English is put in front. This comes after the test of args[0] above, since it changes what
    // args[0] is.
    if (args[0] == "--style") args.insert(args.begin(), {"-l", "en"});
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
  // The first file's last line has no line feed, yet the next file starts on a new line: the
  // command ends each input's last line itself and does not join "no line feed" with "c . d".
  const std::string ab = "a，b\nno line feed\nc。d\n";
  // "-" stands for standard input at its place among the files, and no file at all means the same.
  // Options may follow file names until "--" ends them.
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
    // A file left by an earlier case could otherwise satisfy this one's check.
    std::filesystem::remove(out);
    const ChildResult run = Detoken(c.args, in);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, c.stdout_text);
    EXPECT_EQ(run.err, "");
    // An empty file_text means that the case names no output file, so there is nothing to read.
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
    // One thread and eight must give the same bytes, so the workers' blocks have to be put out in
    // the order of the input.
    for (const char* threads : {"1", "8"}) {
      const std::string out = dir.File(std::string("out") + threads);
      const ChildResult run = RunProgram({kDetoken, "-l", zh ? "zh" : "en", "-j", threads, path, "-o", out});
      EXPECT_EQ(run.exit_status, 0) << run.err;
      // Comparing with EXPECT_TRUE keeps a failure from printing both whole texts; the message
      // says which run differed instead.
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
  // This loop drops a last line without a line feed, which is fine here because Repeat ends every
  // line with one.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    d.DetokenizerEnOriginal(text.substr(at, end - at), output);
    expected += output + "\n";
  }
  for (const char* threads : {"1", "8"}) {
    const ChildResult run = RunProgram({kDetoken, "--style", "original", "-l", "en", "-j", threads, path});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(run.out == expected) << threads;
  }
  // "classic" must equal what Expected gets from DetokenizerEn, so naming that style changes
  // nothing against the library's usual English operation.
  const ChildResult classic = RunProgram({kDetoken, "-l", "en", "--style=classic", path});
  EXPECT_TRUE(classic.out == Expected(false, text));
}

TEST(Command, EveryLineInGivesOneLineOut) {
  // The length has to be given, since a string built from the bare literal would stop at the NUL.
  // It counts 5 bytes before the NUL, the NUL, 4 after it and the line feed: 11.
  std::string nul_line("a , b\0 , c\n", 11);
  // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 opens a two-byte character but is followed by a
  // space.
  std::string invalid = "a \xff\xfe , \xc3 b\n";
  std::string long_line;
  for (int i = 0; i < 5000000; ++i) long_line += "word , ";  // 35 MB ...
  long_line += std::string(15 << 20, 'x') + "\n";           // ... and a 15 MB token: 50 MB
  struct Case {
    std::string name;
    std::string input;
  };
  // The expected text splits at line feeds alone, so a CR stays part of its line, and a NUL or an
  // invalid byte neither ends a line nor stops the run.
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
  // The hard link and the symbolic link have other names than the input but lead to the same file,
  // so comparing names would not find them; the file itself has to be compared.
  for (const std::string& out : {in, dir.File("hard.tok"), dir.File("soft.tok")}) {
    // The clashing input is the second one, which shows that every input is checked and that the
    // message names the one that clashes, not the first.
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
  // As with inputs, the same file is reached under three names. The message gives the dictionary
  // and the output as they were written on the command line.
  for (const std::string& out : {dict, dir.File("hard.dict"), dir.File("soft.dict")}) {
    const ChildResult run = RunProgram({kDetoken, "-d", dict, in, "-o", out});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "detoken: " + dict + ": dictionary is the output file " + out + "\n");
    EXPECT_EQ(ReadFile(dict), FullWidthDictionary());
  }
  // Appending opens the file without emptying it, so the comparison below shows whether the
  // command itself added anything.
  const ChildResult appended = RunInShell("exec >> \"" + dict + "\";", {kDetoken, "-d", dict, in});
  EXPECT_EQ(appended.exit_status, 1);
  EXPECT_EQ(appended.err, "detoken: " + dict + ": dictionary is the output file standard output\n");
  EXPECT_EQ(ReadFile(dict), FullWidthDictionary());
  // English reads no dictionary: -d is not needed, and not guarded.
  const ChildResult en = RunProgram({kDetoken, "-l", "en", "-d", dict, in, "-o", dir.File("en.txt")});
  EXPECT_EQ(en.exit_status, 0) << en.err;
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
    EXPECT_EQ(named.out, "a，b\nc。d\n") << threads;
    // exec puts timeout in the shell's place, so the status that comes back is the command's own,
    // passed on by timeout.
    const ChildResult by_name = RunProgram(
        {"/bin/bash", "-c", "printf 'a , b\\n' | exec timeout 20 \"$0\" -j \"$1\" /dev/stdin \"$2\"", kDetoken,
         threads, file});
    EXPECT_EQ(by_name.exit_status, 0) << threads << by_name.err;
    EXPECT_EQ(by_name.out, "a，b\nc。d\n") << threads;
    // The <( ) form needs bash; it hands the command a path to a pipe, whose content can be read
    // only once.
    const ChildResult substituted = RunProgram(
        {"/bin/bash", "-c", "exec timeout 20 \"$0\" -j \"$1\" <(printf 'a , b\\n') \"$2\"", kDetoken, threads, file});
    EXPECT_EQ(substituted.exit_status, 0) << threads << substituted.err;
    EXPECT_EQ(substituted.out, "a，b\nc。d\n") << threads;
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
  // A closed descriptor's number is given to the next file opened. With standard input closed, the
  // file in could land on descriptor 0 and "-" would then read that file, so the case with both
  // must still report standard input as bad.
  const std::vector<Case> cases = {
      {"exec >&-;", {in}, 1, "detoken: standard output: Bad file descriptor\n"},
      {"exec >&-;", {"-j", "4", in}, 1, "detoken: standard output: Bad file descriptor\n"},
      {"exec >&-;", {"--version"}, 1, "detoken: standard output: Bad file descriptor\n"},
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
    // The output file may exist after a success only. The successful cases all name it with -o,
    // and a failing one must not leave even an empty file.
    EXPECT_EQ(FileExists(out), c.status == 0) << c.shell << " " << c.args[0];
  }
}

// A run of the command whose standard input is a pipe that the test writes
// and keeps open, as `tail -f` does; standard output and error go to files.
class QuietInputRun {
 public:
  // The child gets the pipe's read end as standard input and closes both original descriptors. If
  // it kept the write end, it would hold its own input open and never see the end.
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
      // An ignored signal stays ignored across exec, for instance when the tests themselves run
      // under nohup. The defaults are restored so that the command starts with the actions that
      // the signal test relies on.
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, SIG_DFL);
      // The pointers lead into kDetoken and args, which live until execv replaces the process.
      // execv needs the null pointer at the end of the list.
      std::vector<char*> argv = {const_cast<char*>(kDetoken.c_str())};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      // Reached only when execv fails. _Exit leaves without running the test program's exit
      // handlers or flushing its copied buffers, and 127 is the shell's status for a command that
      // could not be found.
      std::_Exit(127);
    }
    ::close(fds[0]);
    // The parent keeps the write end alone. With its copy of the read end closed, a write after
    // the command has gone fails with EPIPE instead of filling the pipe and blocking.
    to_child_ = fds[1];
  }
  ~QuietInputRun() {
    if (to_child_ >= 0) ::close(to_child_);
    // A process that was waited for must not be signalled again, because its number may already
    // belong to another one. One still running is killed and then reaped so that no zombie stays
    // behind.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Writes text to the input unless the command has stopped reading.
  void Write(const std::string& text) {
    // Without this, writing to a command that has ended would kill the test program itself. The
    // earlier action is put back before returning.
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; at < text.size();) {
      // write may take only a part of the text, so the loop goes on from at. Any error ends it
      // without a word, as a command that stopped reading is expected in some tests.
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
      // WNOHANG makes waitpid return 0 while the command is running, so only its own number means
      // that it ended. ended_ then keeps the destructor from signalling a reaped process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return status;
      }
      ::usleep(10000);
    }
    // With glibc's macros -1 counts neither as an exit nor as death by a signal, so a run that
    // hangs fails the callers' checks.
    return -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  // True once the process has been reaped; from then on pid_ must not be signalled or waited for.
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
  // ulimit -v counts in KiB: 131072 / 1024 = 128 MiB, against 200 * 8 = 1600 MiB of stacks. The
  // workers that could not start must not lead to an error message either.
  const ChildResult run = RunInShell("ulimit -v 131072;", {kDetoken, "-j", "200", in});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == Expected(true, text));
}
#endif

TEST(Command, AFailedWriteEndsTheRunAtOnceThoughTheInputStaysOpen) {
  // A block and a part (of 1 MiB alone, 256 KiB with workers): the first
  // block's write fails while the reader waits for the rest of the second.
  TempDir dir;
  // "a , b" with its line feed is 6 bytes. 200000 lines are 1,200,000 bytes, more than 1 MiB
  // (1,048,576) and less than two; 50000 lines are 300,000, more than 256 KiB (262,144) and less
  // than two blocks of that size.
  for (const auto& [threads, lines] : {std::pair{"1", 200000}, std::pair{"8", 50000}}) {
    // Every write to /dev/full fails with "No space left on device", so the first block written is
    // enough to bring the error about.
    QuietInputRun run({"-j", threads}, "/dev/full", dir.File("err"));
    run.Write(Repeat({"a , b"}, lines));
    // run still holds the pipe's write end here, so the command cannot end by reaching the end of
    // its input; the failed write alone has to stop it.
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
  // The mode is chosen so that the umask could not give it: a new file under umask 077 would have
  // 0600, so 0604 afterwards shows that the old mode was carried over.
  ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
  const ChildResult replaced = RunInShell("umask 077;", {kDetoken, in, "-o", out});
  EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(out), "a，b\n");
  EXPECT_EQ(std::filesystem::status(out).permissions(), static_cast<std::filesystem::perms>(0604));
  const std::string fresh = dir.File("fresh.txt");
  EXPECT_EQ(RunInShell("umask 027;", {kDetoken, in, "-o", fresh}).exit_status, 0);
  // A new file starts from 0666, and umask 027 takes away the group's write bit and everything for
  // others, which leaves 0640.
  EXPECT_EQ(std::filesystem::status(fresh).permissions(), static_cast<std::filesystem::perms>(0640));
  const std::string link = dir.File("link.txt");
  // The target is relative and so is resolved from the link's own directory, not from the
  // directory in which the test runs.
  ASSERT_EQ(::symlink("out.txt", link.c_str()), 0);
  const ChildResult through_link = RunProgram({kDetoken, "-l", "en", in, "-o", link});
  EXPECT_EQ(through_link.exit_status, 0) << through_link.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(out), "a, b\n");
  // The exact list also shows that no temporary was left by the runs so far.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"fresh.txt", "in.tok", "link.txt", "out.txt"}));
  // A file of two names is written in place: both show the new text.
  const std::string other_name = dir.File("other-name.txt");
  // Replacing fresh.txt by a rename would cut it off from its second name, which would go on
  // showing the Chinese result "a，b".
  ASSERT_EQ(::link(fresh.c_str(), other_name.c_str()), 0);
  EXPECT_EQ(RunProgram({kDetoken, "-l", "en", in, "-o", fresh}).exit_status, 0);
  EXPECT_EQ(ReadFile(other_name), "a, b\n");
  // Taken away so that the second name does not appear in the directory list at the end.
  std::filesystem::remove(other_name);

  // A file size limit fails the write, which is reported; the file stays.
  const std::string big = dir.Write("big.tok", Repeat({"a , b"}, 100000));
  // The result is 6 bytes a line, 600,000 in all, well over the limit. Passing a file size limit
  // also raises SIGXFSZ, whose default action kills the process, so the command has to outlive
  // that signal to report the error and exit with 1.
  const ChildResult limited = RunInShell("ulimit -f 100;", {kDetoken, big, "-o", out});
  EXPECT_EQ(limited.exit_status, 1);
  EXPECT_EQ(limited.err, "detoken: " + out + ": File too large\n");
  // Still the English text that the run through the symbolic link wrote.
  EXPECT_EQ(ReadFile(out), "a, b\n");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.tok", "fresh.txt", "in.tok", "link.txt", "out.txt"}));
}

TEST(Command, ASignalLeavesTheOutputFileAsItWas) {
  TempDir dir;
  // The logs need a directory of their own, because the test counts the entries of dir to find out
  // whether the temporary is there.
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
      // The command has to die of the signal itself, not exit with a status of its own, so that a
      // shell or a parent process sees what ended it.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
      EXPECT_EQ(Entries(dir.path()), existed ? std::vector<std::string>{"out.txt"} : std::vector<std::string>{});
      if (existed) {
        EXPECT_EQ(ReadFile(out), "earlier run\n");
        // The next round, with no earlier file, expects the directory to be empty at its start.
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
  // Spaces stand where the tabs should be, so no line gives an entry.
  const std::string spaced_dict = dir.Write("spaced.dict", ", ， ，\n. 。 。\n");
  // The three bytes at the front are the UTF-8 byte-order mark. The form X cannot come from
  // anywhere else, so "aXb" in the result shows that the first entry was found under a plain
  // comma.
  const std::string marked_dict = dir.Write("marked.dict", "\xEF\xBB\xBF,\tX\tX\n.\t。\t。\n");
  const std::string no_entries = ": no dictionary entries (lines of a token and its two forms, separated by tabs)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;  // standard output
  };
  // A mark without an entry is dropped along with the spaces round it: once the comma's line is
  // skipped, "a , b" becomes "ab". /proc/self/mem opens without trouble, but its first read, at
  // address 0 where nothing is mapped, fails with an input/output error, which makes it a
  // dictionary that can be opened and not read.
  const std::vector<Case> cases = {
      {{dir.File("missing.tok"), "-o", out}, 1, "detoken: " + dir.File("missing.tok") + ": No such file or directory\n", ""},
      {{in, dir.path()}, 1, "detoken: " + dir.path() + ": Is a directory\n", ""},
      {{in, "-o", dir.File("no/such/out")}, 1, "detoken: " + dir.File("no/such/out") + ": No such file or directory\n", ""},
      {{in, "-o", "/dev/full"}, 1, "detoken: /dev/full: No space left on device\n", ""},
      {{"-d", dir.File("missing.dict"), in}, 1, "detoken: " + dir.File("missing.dict") + ": No such file or directory\n", ""},
      {{"-d", nul_dict, in}, 0, "detoken: " + nul_dict + ": line 1 has a NUL byte in a form; the line is skipped\n",
       "ab\ncd\nef\n"},
      {{"-l", "en", "-d", dir.File("missing.dict"), in}, 0, "", "a, b\nc, d\ne, f\n"},  // not needed
      // A read error is not an end; a file that gives no entry would drop
      // every mark; a byte-order mark does not hide the first entry.
      {{"-d", "/proc/self/mem", in}, 1, "detoken: /proc/self/mem: Input/output error\n", ""},
      {{"-d", "/dev/null", in}, 1, "detoken: /dev/null" + no_entries, ""},
      {{"-d", spaced_dict, in}, 1, "detoken: " + spaced_dict + no_entries, ""},
      {{"-d", marked_dict, in}, 0, "", "aXb\ncXd\neXf\n"},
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

  // A read error after the first 10 bytes: on standard output the whole
  // line read is written; a file named by -o is left as it was.
  const std::vector<std::string> eio_env = {
      "LD_PRELOAD=" DETOKEN_READ_ERROR_SHIM,
      "DETOKEN_FAIL_READ_PATH=" + std::filesystem::canonical(in).string(), "DETOKEN_FAIL_READ_AFTER=10",
      std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")};
  // The file is 18 bytes, three lines of 6. Ten bytes hold the first line and "c , " of the
  // second, so only "a，b" may come out and the cut line is not written. The extra ASAN_OPTIONS
  // entry matters in sanitizer builds, where AddressSanitizer otherwise refuses to start with a
  // preloaded library ahead of its runtime.
  const ChildResult eio = RunProgram({kDetoken, in}, eio_env);
  EXPECT_EQ(eio.exit_status, 1);
  EXPECT_EQ(eio.err, "detoken: " + in + ": Input/output error\n");
  EXPECT_EQ(eio.out, "a，b\n");
  // The round without an earlier file comes first, because the other one leaves out.txt behind.
  for (const bool existed : {false, true}) {
    if (existed) dir.Write("out.txt", "earlier run\n");
    const ChildResult to_file = RunProgram({kDetoken, in, "-o", out}, eio_env);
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
  const std::string big = dir.Write("big.tok", Repeat(CorpusLines("zh.tok"), 4));
  for (const char* threads : {"1", "8"}) {
    // head closes the pipe after one line while the command still has output to write; a text that
    // fitted in the pipe's buffer could let it finish first. PIPESTATUS, a bash array, gives the
    // status of the command instead of head's. Death by a signal shows as 128 plus its number, and
    // SIGPIPE is 13: 141.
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
    // After dup2 the child needs only descriptors 0 and 1. If its copy of to_child[1] stayed open,
    // closing the parent's end would not end its input.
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
  // The next line is sent only once the answer to this one is complete. A command that held the
  // answer back for more input would leave both sides waiting, which poll turns into a failure
  // after ten seconds.
  for (const auto& [line, answer] : exchanges) {
    ASSERT_EQ(::write(to_child[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string got;
    // One read may bring only a part of the answer, so pieces are gathered until the line feed
    // arrives.
    while (got.find('\n') == std::string::npos) {
      pollfd ready = {from_child[0], POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "no answer to " << line;
      char buffer[256];
      const ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      got.append(buffer, static_cast<std::size_t>(n));
    }
    // Equality, not a search, also rules out extra bytes before or after the answer.
    EXPECT_EQ(got, answer);
  }
  ::close(to_child[1]);
  int status = 0;
  // With its input closed the command has to end by itself; this wait has no time limit.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(from_child[0]);
}

// Runs the command with standard error on a pseudo-terminal, the input and
// standard output on files; returns what the terminal showed.
std::string OnATerminal(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::string command;
  // Each argument is put between single quotes for the shell, so none may contain a single quote.
  for (const std::string& arg : args) command += " '" + arg + "'";
  int terminal = -1;
  // forkpty makes the terminal the child's standard input, output and error. The shell then sends
  // standard output to /dev/null, which leaves only standard error to be seen on the terminal.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // putenv keeps the pointer and does not copy the text; env lives until the exec, which passes
    // the environment on.
    for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    ::execl("/bin/sh", "sh", "-c", ("exec '" + kDetoken + "'" + command + " > /dev/null").c_str(),
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  std::string shown;
  char buffer[4096];
  // Reading comes before waiting, since a child whose terminal buffer is full would block and
  // never end. On Linux the read fails with EIO once the child's side is closed, so an error here
  // is the normal end.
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
  // The last 8 characters are the 6 of " MB/s)" and the CR LF, so nothing is drawn after the
  // summary.
  EXPECT_EQ(shown.substr(shown.size() - 8), " MB/s)\r\n") << shown;
  EXPECT_EQ(OnATerminal({"--quiet", in}), "");
  // Not on a terminal: nothing, unless asked for.
  EXPECT_EQ(RunProgram({kDetoken, in, "-o", dir.File("out")}).err, "");
  const std::string asked = RunProgram({kDetoken, "--progress", in, "-o", dir.File("out")}).err;
  EXPECT_EQ(asked.rfind("\rdetoken: 6 lines, 0.0 MB in ", 0), 0u) << asked;

  // A slow regular file: redrawn in place with the share done and the
  // time left, then the summary over it.
  const std::string slow = dir.Write("slow.tok", Repeat({std::string(1000, 'x')}, 4000));
  // Reads slowed by 250 ms each keep the run going long enough for progress to be drawn before the
  // summary.
  const std::string drawn = OnATerminal(
      {"-j", "2", slow},
      {"LD_PRELOAD=" DETOKEN_READ_ERROR_SHIM, "DETOKEN_FAIL_READ_PATH=" + std::filesystem::canonical(slow).string(),
       "DETOKEN_READ_DELAY_MS=250",
       std::string("ASAN_OPTIONS=verify_asan_link_order=0:") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "")});
  EXPECT_NE(drawn.find("% done, "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" left"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("\rdetoken: 4000 lines, 4.0 MB in "), std::string::npos) << drawn;
}

// No -b is given: with a terminal at both ends the command has to answer line by line of its own
// accord, with several threads as well.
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
    // The terminal echoes what is typed, so shown holds the input too. The answers differ from it,
    // the spaces being gone and the marks full-width or curly, and so the search cannot match the
    // echo.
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
  // Control-D at the start of a line makes the command's read return 0 bytes. Closing the terminal
  // instead would hang up on the command, which could then die of SIGHUP rather than exit with 0.
  ASSERT_EQ(::write(terminal, "\x04", 1), 1);  // end of input
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Command, TakesTheShippedDictionaryOnlyFromItsOwnTreeOrInstallation) {
  // The build tree's program takes its source tree's, whatever lies beside
  // the build directory (in /tmp, say, where anyone may write).
  const std::string build = std::filesystem::path(kDetoken).parent_path();
  // The program's directory and the build directory are the same here, and then the source tree's
  // dictionary must be the only candidate: the path beside the build directory is not even listed.
  EXPECT_EQ(detoken_cli::ShippedDictionaryCandidates(build, "../share/detoken/punct.dict", build,
                                                     DETOKEN_SOURCE_DIR "/conf/punct.dict"),
            std::vector<std::string>{DETOKEN_SOURCE_DIR "/conf/punct.dict"});

  // A copy of the program elsewhere does not take a dictionary planted in
  // its directory's parent...
  TempDir dir;
  std::filesystem::create_directories(dir.File("bin"));
  std::filesystem::create_directories(dir.File("share/detoken"));
  const std::string copy = dir.File("bin/detoken");
  std::filesystem::copy_file(kDetoken, copy);
  // The owner's full rights let the copy be run, whatever mode the built program has.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  // The text PLANTED would show in the output if this dictionary were read, so the run can tell
  // which one was used.
  const std::string planted = dir.Write("share/detoken/punct.dict", ",\tPLANTED\tPLANTED\n");
  const ChildResult stray = RunInShell("echo 'a , b' |", {copy});
  EXPECT_EQ(stray.exit_status, 1);
  EXPECT_EQ(stray.err, "detoken: no shipped punctuation dictionary (this detoken is neither installed nor in "
                       "its build tree); give one with -d DICT\n");
  EXPECT_EQ(stray.out, "");
  EXPECT_EQ(RunProgram({copy, "-l", "en", "/dev/null"}).exit_status, 0);  // English needs none

  // ... unless it was installed there: the marker that the installation
  // puts beside it makes that layout its own.
  dir.Write(std::string("bin/") + detoken_cli::kInstallMarker, "");
  const ChildResult installed = RunInShell("echo 'a , b' |", {copy});
  EXPECT_EQ(installed.exit_status, 0) << installed.err;
  EXPECT_EQ(installed.out, "aPLANTEDb\n");
  // The marker stays, so the copy still counts as installed and looks in the same place, now in
  // vain.
  std::filesystem::remove(planted);
  const ChildResult missing = RunProgram({copy, "/dev/null"});
  EXPECT_EQ(missing.exit_status, 1);
  // The path is shown as it was put together from the program's directory and the relative path,
  // with the ".." left in. The input is empty, yet the missing dictionary is still an error.
  EXPECT_EQ(missing.err, "detoken: no punctuation dictionary found (looked for " + dir.path() +
                             "/bin/../share/detoken/punct.dict); give one with -d DICT\n");
}

}  // namespace
