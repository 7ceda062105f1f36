// Soak run of one plug-in instance: a million jobs on real lines with a
// reload every ten thousand. Prints the resident memory as it goes (it must
// stay flat) and checks that the log holds exactly one record per job.
//
//   soak [JOBS]        (standard error, the job reports, is best sent to /dev/null)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "detoken/interface.h"

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const long jobs = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::string dir = "/tmp/detoken-soak-" + std::to_string(::getpid());
  const std::string log = dir + ".log";
  const std::string config = dir + ".conf";
  std::ofstream(config) << "<param=\"Punct-Mapping-Dict\" value=\"" DETOKEN_SOURCE_DIR
                           "/conf/punct.dict\" />\n<param=\"system-log\" value=\""
                        << log << "\" />\n";
  std::vector<std::string> lines;
  std::ifstream corpus(DETOKEN_CORPORA "/zh.tok");
  for (std::string line; std::getline(corpus, line);) lines.push_back(line);
  if (lines.empty()) return 1;

  DetokenHandle* handle = __init(config.c_str());
  std::printf("jobs      resident KiB\n");
  for (long j = 0; j < jobs; ++j) {
    if (j > 0 && j % 10000 == 0) __reload(handle);
    const std::string& line = lines[static_cast<std::size_t>(j) % lines.size()];
    delete[] __do_job(handle, line.c_str(), line.c_str(), 0, 1, "");
    if (j % 100000 == 0 || j + 1 == jobs) std::printf("%-9ld %ld\n", j + 1, ResidentKiB());
  }
  __destroy(handle);

  std::ifstream records(log);
  long count = 0;
  for (std::string line; std::getline(records, line);) count += line.rfind("[INPUT  ]  ", 0) == 0;
  std::printf("log records: %ld of %ld jobs\n", count, jobs);
  std::remove(log.c_str());
  std::remove(config.c_str());
  return count == jobs ? 0 : 1;
}
