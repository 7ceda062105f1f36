// Batch mode, run in a child process since every failure ends the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "support/test_support.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::ParameterMap;
using decoder_detokenizer::PunctuationMap;
using detoken_testing::ChildResult;
using detoken_testing::FileExists;
using detoken_testing::MaskTimes;
using detoken_testing::ReadFile;
using detoken_testing::RunInChild;
using detoken_testing::StderrOf;
using detoken_testing::FullWidthMap;
using detoken_testing::TempDir;


// The run's files outlive the child, so a test judges a run by its exit status, its stderr and the
// files it leaves. What DetokenizerEn returns is dropped.
ChildResult RunEn(const ParameterMap& params) {
  return RunInChild([&] { Detokenizer().DetokenizerEn(params); });
}

// Unlike the English call, this one also takes a punctuation map. In the tests below its output
// has full-width marks, "a , b" coming out as "a，b".
ChildResult RunZh(const ParameterMap& params) {
  return RunInChild([&] { Detokenizer().DetokenizerZh(params, FullWidthMap()); });
}

// What a run prints once its input has been found and before it opens its output: an output that
// can't be opened still gets this text, while a missing input gets its error alone.
std::string Head(const std::string& lang, const std::string& input, const std::string& output) {
  return "Configuration:\n    -lang    :  " + lang + "\n    -input   :  " + input +
         "\n    -output  :  " + output + "\n\nLoading Inputted File\n  >> From File: " + input +
         "\n";
}

// A report starts with a carriage return and has no line feed, so on a terminal the next one
// overwrites it; just the closing one ends its line. T and S stand where MaskTimes has replaced
// the measured figures. Progress({"0"}, "1") is the text of a one-line input: a report at 0, then
// the closing count.
std::string Progress(const std::vector<std::string>& counts, const std::string& closing) {
  std::string text;
  for (const std::string& n : counts) {
    text += "\r  Processed " + n + " lines. [Time:T s speed=Ssent/s]   ";
  }
  return text + "\r  Processed " + closing + " lines. [Time:T s speed=Ssent/s]   \n  Done!\n\n";
}

// The five lines written out and the 4996 from the loop (i is the line's index from 0) make 5001.
// A report comes before the lines of index 0 and 5000, so this is the shortest input that shows
// the second one, and the closing count differs from it.
TEST(BatchEn, DetokenizesEveryLineWithProgressEvery5000) {
  TempDir dir;
  std::string content = "He said , \" I 'm here . \"\r\n\n   \n<seg id=1>\r\nAT&amp;T 's\n";
  for (int i = 5; i < 5001; ++i) content += "x ,\n";
  content.pop_back();  // the last line has no line feed
  const std::string input = dir.Write("in.tok", content);
  const std::string output = dir.File("out.txt");
  const ChildResult run = RunEn({{"-lang", "en"}, {"-input", input}, {"-output", output}});
  EXPECT_EQ(run.exit_status, 0);
  // Equality on the whole of stderr also rules out a report at any other count.
  EXPECT_EQ(MaskTimes(run.err), Head("en", input, output) + Progress({"0", "5000"}, "5001"));
  // The carriage returns are gone, the blank lines and the markup line stay as they were, and the
  // escape &amp; is undone before the text is written.
  std::string expected = "He said, \"I'm here.\"\n\n   \n<seg id=1>\nAT&T's\n";
  // Each line is written with a line feed, so the output ends in one though the input does not.
  for (int i = 5; i < 5001; ++i) expected += "x,\n";
  EXPECT_EQ(ReadFile(output), expected);
}

// As for English, but with reports twice as far apart: four lines and 9997 from the loop make
// 10001, whose last line has index 10000. A report every 5000 lines would add one to the expected
// text and fail.
TEST(BatchZh, DetokenizesEveryLineWithProgressEvery10000) {
  TempDir dir;
  std::string content = "他 说 , \" 好 . \"\r\n\n  \n<p> a b </p>\n";
  for (int i = 4; i < 10001; ++i) content += "a , b\n";
  const std::string input = dir.Write("in.tok", content);
  const std::string output = dir.File("out.txt");
  const ChildResult run = RunZh({{"-lang", "zh"}, {"-input", input}, {"-output", output}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(MaskTimes(run.err), Head("zh", input, output) + Progress({"0", "10000"}, "10001"));
  // The two quotes are the same byte in the input and come out as an opening and a closing one.
  // The spaces inside the markup line stay, as that line is passed through whole.
  std::string expected = "他说，“好。”\n\n  \n<p> a b </p>\n";
  for (int i = 4; i < 10001; ++i) expected += "a，b\n";
  EXPECT_EQ(ReadFile(output), expected);
}

// With neither -lang nor -output given, the printout still names both values as the run settled
// them: en, and the input's path with .detoken added.
TEST(Batch, DefaultsToEnglishAndTheDetokenSuffix) {
  TempDir dir;
  const std::string input = dir.Write("in.tok", "a , b\n");
  const ChildResult run = RunEn({{"-input", input}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(MaskTimes(run.err), Head("en", input, input + ".detoken") + Progress({"0"}, "1"));
  EXPECT_EQ(ReadFile(input + ".detoken"), "a, b\n");
}

// The printout shows zh for exactly that lower-case value and en for the others tried, ZH, fr and
// the empty string among them. The text written depends on the method called: DetokenizerZh with
// fr still gives "a，b".
TEST(Batch, TheOperationChoosesThePassAndLangOnlyThePrintout) {
  TempDir dir;
  const std::string input = dir.Write("in.tok", "a , b\n");
  const std::string output = dir.File("out.txt");
  struct Case {
    std::string lang;
    bool chinese;
    std::string shown, result;
  };
  // In order: the value of -lang, whether DetokenizerZh is called, the language printed, and the
  // text written.
  const std::vector<Case> cases = {
      {"ZH", true, "en", "a，b\n"}, {"fr", true, "en", "a，b\n"}, {"en", true, "en", "a，b\n"},
      {"zh", false, "zh", "a, b\n"}, {"", false, "en", "a, b\n"},
  };
  // The cases share one output file, so each run must replace what the run before it left there;
  // appending would show as a second line.
  for (const auto& c : cases) {
    const ParameterMap params = {{"-lang", c.lang}, {"-input", input}, {"-output", output}};
    const ChildResult run = c.chinese ? RunZh(params) : RunEn(params);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(MaskTimes(run.err), Head(c.shown, input, output) + Progress({"0"}, "1")) << c.lang;
    EXPECT_EQ(ReadFile(output), c.result) << c.lang;
  }
}

// The report at 0 belongs to the first line, so an input with no lines prints the closing count
// alone. The output is created all the same, and the run counts as a success.
TEST(Batch, AnEmptyInputGivesAnEmptyOutput) {
  TempDir dir;
  const std::string input = dir.Write("in.tok", "");
  const std::string output = dir.File("out.txt");
  const ChildResult run = RunZh({{"-input", input}, {"-output", output}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(MaskTimes(run.err), Head("en", input, output) + Progress({}, "0"));
  EXPECT_TRUE(FileExists(output));
  EXPECT_EQ(ReadFile(output), "");
}

// The cases follow the order in which a run can fail: the parameter, the input's path, opening the
// output, writing it. The text printed before the error shows how far the run came, so moving a
// check changes the expected text here.
TEST(Batch, FailsAtTheStepThatFinds) {
  TempDir dir;
  const std::string input = dir.Write("in.tok", "a , b\n");
  const std::string nowhere = dir.File("no/such/dir/out.txt");
  struct Case {
    std::string name;
    ParameterMap params;
    std::string err;
  };
  // /dev/full is a Linux device that opens normally and refuses every write for lack of space.
  // That run therefore gets past the opening and prints its report at 0; the error then starts on
  // a line of its own, and neither a closing count nor "Done!" follows.
  const std::vector<Case> cases = {
      {"no input", {{"-output", dir.File("o")}},
       "ERROR: Please add parameter \"-input\" in your config file.\n"},
      {"missing input", {{"-input", dir.File("missing")}},
       "ERROR: Please check the path of \"-input\".\n"},
      {"directory input", {{"-input", dir.path()}},
       "ERROR: Please check the path of \"-input\".\n"},
      {"output in a missing directory", {{"-input", input}, {"-output", nowhere}},
       Head("en", input, nowhere) + "ERROR: Can not open file \"" + nowhere + "\".\n"},
      {"empty output", {{"-input", input}, {"-output", ""}},
       Head("en", input, "") + "ERROR: Can not open file \"\".\n"},
      {"full disk", {{"-input", input}, {"-output", "/dev/full"}},
       Head("en", input, "/dev/full") +
           "\r  Processed 0 lines. [Time:T s speed=Ssent/s]   \n"
           "ERROR: Can not write file \"/dev/full\".\n"},
  };
  for (const auto& c : cases) {
    // Both operations must fail with the same text. Since no case sets -lang, the head reads en
    // for the Chinese one too.
    for (const bool chinese : {false, true}) {
      const ChildResult run = chinese ? RunZh(c.params) : RunEn(c.params);
      EXPECT_EQ(run.exit_status, 1) << c.name;
      EXPECT_EQ(MaskTimes(run.err), c.err) << c.name;
    }
  }
}

// Opening a file for output empties it, so the check must come before that. The hard link and the
// symbolic link have paths unlike the input's, so comparing the path strings would miss them: the
// files themselves must be compared.
TEST(Batch, RefusesToWriteOverItsInput) {
  TempDir dir;
  const std::string content = "a , b\nc . d\n";
  const std::string input = dir.Write("in.tok", content);
  const std::string hard = dir.File("hard.tok");
  const std::string soft = dir.File("soft.tok");
  // Without the links the cases below would test nothing, hence ASSERT and not EXPECT.
  ASSERT_EQ(::link(input.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(input.c_str(), soft.c_str()), 0);
  for (const std::string& output : {input, hard, soft}) {
    const ChildResult run = RunZh({{"-input", input}, {"-output", output}});
    EXPECT_EQ(run.exit_status, 1) << output;
    // No masking is needed: the run stops before the first report, so its stderr holds no times.
    EXPECT_EQ(run.err, Head("en", input, output) + "ERROR: The output file \"" + output +
                           "\" is the input file \"" + input +
                           "\"; it would be emptied before it is read.\n");
    // The exit status alone would not show an input emptied before the error was printed.
    EXPECT_EQ(ReadFile(input), content);
  }
}

// The second run gives neither -lang nor -output, after a first run that gave both. It must print
// en and write beside its own input, so nothing of the first run's settings may stay in the
// object.
TEST(Batch, RunsAgainOnTheSameObject) {
  TempDir dir;
  const std::string first = dir.Write("first.tok", "a , b\n");
  const std::string second = dir.Write("second.tok", "c , d\n");
  const ChildResult run = RunInChild([&] {
    Detokenizer d;
    d.DetokenizerZh({{"-lang", "zh"}, {"-input", first}, {"-output", dir.File("1")}}, FullWidthMap());
    d.DetokenizerEn({{"-input", second}});
  });
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadFile(dir.File("1")), "a，b\n");
  EXPECT_EQ(ReadFile(second + ".detoken"), "c, d\n");
  // A search and not an equality, because stderr holds the printouts of both runs.
  EXPECT_NE(run.err.find(Head("en", second, second + ".detoken")), std::string::npos);
}

// This call ends no process, so it needs no child. The lambda sets result by reference, which
// works because StderrOf runs it in this process.
TEST(PrintDetokenizerLogo, WritesTheFiveLineBanner) {
  int result = 0;
  EXPECT_EQ(StderrOf([&] { result = Detokenizer().PrintDetokenizerLogo(); }),
            "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n"
            "# Detokenizer for Statistical Machine Translation                 #\n"
            "#                                             Version 0.0.1       #\n"
            "#                                             Tembrolax/Vorn corp #\n"
            "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n");
  EXPECT_EQ(result, 1);
}

}  // namespace
