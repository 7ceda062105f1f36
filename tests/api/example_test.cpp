// The example program links libdetoken_plugin.so, not the object files, so
// running it shows that the classes are exported.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using detoken_testing::ReadFile;
using detoken_testing::RunProgram;
using detoken_testing::TempDir;

// The first run leaves out -lang and -dict, the second -output, so the program's English default
// and the .detoken suffix are covered too. On a bad exit status the program's stderr is shown with
// the failure.
TEST(BatchExample, DetokenizesAFileInEachLanguage) {
  TempDir dir;
  const std::string en = dir.Write("en.tok", "He said , &quot; I &apos;m here . &quot;\n");
  const std::string zh = dir.Write("zh.tok", "他 说 , \" 我 在 这里 . \"\n");
  auto run = RunProgram({DETOKEN_EXAMPLE_BINARY, "-input", en, "-output", dir.File("en.txt")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File("en.txt")), "He said, \"I'm here.\"\n");
  EXPECT_NE(run.err.find("Detokenizer for Statistical Machine Translation"), std::string::npos);

  // The Chinese marks come from the dictionary in the source tree, so a change to its comma, full
  // stop or quotes can fail this test.
  run = RunProgram({DETOKEN_EXAMPLE_BINARY, "-lang", "zh", "-input", zh, "-dict",
                    DETOKEN_SOURCE_DIR "/conf/punct.dict"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ReadFile(zh + ".detoken"), "他说，“我在这里。”\n");
}

}  // namespace
