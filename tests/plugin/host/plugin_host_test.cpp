// The plug-in as a host sees it: loaded with dlopen, driven by name.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "plugin/host/plugin_api.h"

namespace {

using detoken_host::PluginApi;
using detoken_testing::ConfigText;
using detoken_testing::FullWidthDictionary;
using detoken_testing::MaskTimes;
using detoken_testing::ReadFile;
using detoken_testing::RunProgram;
using detoken_testing::StderrOf;
using detoken_testing::TempDir;

// Checked twice: through the LIB_INFO symbol and as the first line the host program prints.
const char kInfo[] = "PostProcessing Detoken XX2ZH, 2018-05-25, version 1.0, stable version";

// Each test loads the library through its own PluginApi, whose destructor closes it. Handles must
// therefore be destroyed inside the test body, while the entry points can still be called.
class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test calls an entry point
    // that is still null.
    ASSERT_TRUE(api_.Load(DETOKEN_PLUGIN_LIBRARY)) << api_.error();
    dict_ = dir_.Write("punct.dict", FullWidthDictionary());
    log_ = dir_.File("job.log");
    config_ = dir_.Write("detoken.conf", ConfigText(dict_, log_));
  }
  // The caller owns the array that do_job returns: the text is copied before delete[] frees it.
  // The job's report on standard error is captured and dropped.
  std::string Job(void* handle, const std::string& input) {
    char* result = nullptr;
    StderrOf([&] { result = api_.do_job(handle, input.c_str(), input.c_str(), 0, 1, ""); });
    const std::string text = result;
    delete[] result;
    return text;
  }

  PluginApi api_;
  TempDir dir_;
  std::string dict_, log_, config_;
};

TEST_F(PluginHostTest, RunsJobsReloadsAndDestroys) {
  EXPECT_STREQ(*api_.lib_info, kInfo);
  void* handle = nullptr;
  StderrOf([&] { handle = api_.init(config_.c_str()); });
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Job(handle, "他 说 , \" 好 . \""), "他说，“好。”");

  // New forms take effect, removed keys are gone.
  dir_.Write("punct.dict", ",\t<c>\t<c>\n\"\t<q\tq>\n");
  int reloaded = 0;
  StderrOf([&] { reloaded = api_.reload(handle); });
  EXPECT_EQ(reloaded, 1);
  // The quote's two forms are used in turn, "<q" to open and "q>" to close. The full stop has no
  // form now and vanishes from the result instead of staying as it was.
  EXPECT_EQ(Job(handle, "他 说 , \" 好 . \""), "他说<c><q好q>");

  StderrOf([&] { api_.destroy(handle); });
  const std::string records = MaskTimes(ReadFile(log_));
  // One log spans the reload: the record from before it is still there, followed by the one after
  // it.
  EXPECT_EQ(records,
            "[INPUT  ]  他 说 , \" 好 . \"\n[DETOKEN]  他说，“好。”\n[time=Ts speed=Ssent/s]   \n\n"
            "[INPUT  ]  他 说 , \" 好 . \"\n[DETOKEN]  他说<c><q好q>\n[time=Ts speed=Ssent/s]   \n\n");
}

TEST_F(PluginHostTest, TwoInstancesKeepTheirOwnDictionaries) {
  const std::string other_dict = dir_.Write("other.dict", ",\tX\tX\n");
  const std::string other_config = dir_.Write("other.conf", ConfigText(other_dict, log_));
  void* first = nullptr;
  void* second = nullptr;
  // Both instances exist before either runs a job, so a dictionary shared between them would show
  // in the first result.
  StderrOf([&] {
    first = api_.init(config_.c_str());
    second = api_.init(other_config.c_str());
  });
  EXPECT_EQ(Job(first, "a , b"), "a，b");
  EXPECT_EQ(Job(second, "a , b"), "aXb");
  api_.destroy(first);
  api_.destroy(second);
}

TEST(PluginHostProgram, DrivesThePluginFromStandardInput) {
  TempDir dir;
  const std::string dict = dir.Write("punct.dict", FullWidthDictionary());
  const std::string config = dir.Write("detoken.conf", ConfigText(dict, dir.File("job.log")));
  const std::string input = dir.Write("input", "a , b\n!reload\n\" c \"\n");
  // The shell is there to redirect standard input. The arguments after the script become $0 to $3:
  // host, library, parameter file and input. With exec, the exit status is the host's own.
  const std::string script = "exec \"$0\" \"$1\" \"$2\" < \"$3\"";
  const auto run = RunProgram({"/bin/sh", "-c", script, DETOKEN_HOST_BINARY,
                               DETOKEN_PLUGIN_LIBRARY, config, input});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The "!reload" line yields a status instead of a job result, and the quotes after it still find
  // their forms in the reread dictionary.
  EXPECT_EQ(run.out, std::string(kInfo) + "\na，b\nreload 1\n“c”\n");
}

}  // namespace
