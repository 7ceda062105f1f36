// Instances on different threads share only standard error: each thread
// runs its own instance through jobs and reloads at once with the others,
// and every log must hold exactly its own records, in order.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "detoken/interface.h"
#include "support/test_support.h"

namespace {

using detoken_testing::ConfigText;
using detoken_testing::FullWidthDictionary;
using detoken_testing::ReadFile;
using detoken_testing::StderrOf;
using detoken_testing::TempDir;

TEST(Concurrency, InstancesOnThreadsKeepTheirOwnDictionariesAndLogs) {
  constexpr int kThreads = 4;
  constexpr int kJobs = 600;
  TempDir dir;
  std::vector<std::string> configs;
  std::vector<std::string> logs;
  for (int t = 0; t < kThreads; ++t) {
    const std::string id = std::to_string(t);
    // Each instance writes its comma as its own number, so a dictionary
    // shared by mistake would show in the results.
    const std::string dict = dir.Write("punct" + id + ".dict", ",\t<" + id + ">\t<" + id + ">\n");
    logs.push_back(dir.File("job" + id + ".log"));
    configs.push_back(dir.Write("detoken" + id + ".conf", ConfigText(dict, logs.back())));
  }
  std::vector<std::string> failures(kThreads);
  StderrOf([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        DetokenHandle* handle = __init(configs[t].c_str());
        const std::string expected_comma = "<" + std::to_string(t) + ">";
        for (int j = 0; j < kJobs; ++j) {
          if (j % 100 == 50) __reload(handle);
          const std::string input = "t" + std::to_string(t) + " , j" + std::to_string(j);
          char* result = __do_job(handle, input.c_str(), input.c_str(), 0, 1, "");
          const std::string expected = "t" + std::to_string(t) + expected_comma + "j" + std::to_string(j);
          if (result != expected && failures[t].empty()) failures[t] = input + " gave " + result;
          delete[] result;
        }
        __destroy(handle);
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    const std::string log = ReadFile(logs[t]);
    std::string expected_inputs;
    std::string inputs;
    for (int j = 0; j < kJobs; ++j) {
      expected_inputs += "[INPUT  ]  t" + std::to_string(t) + " , j" + std::to_string(j) + "\n";
    }
    for (std::size_t at = 0; (at = log.find("[INPUT  ]  ", at)) != std::string::npos;) {
      const std::size_t end = log.find('\n', at) + 1;
      inputs += log.substr(at, end - at);
      at = end;
    }
    EXPECT_TRUE(inputs == expected_inputs) << "log of thread " << t << " holds other records";
  }
}

}  // namespace
