#include "detoken_test/main.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "detoken/interface.h"
#include "io/file_io.h"

namespace detoken_test {

using basic_method::Fail;
using basic_method::IsSameFile;
using basic_method::LineReader;

int Run(int argc, char** argv) {
  // A descriptor left closed by the caller must not be taken by a file of
  // the run, and a reader that goes away must show as a failed write, not
  // kill the run.
  basic_method::OpenStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 4) {
    std::cerr << "[USAGE] EXE CONFIG TEST OUTPUT\n" << std::flush;
    return 1;
  }
  const std::string config_path = argv[1];
  const std::string test_path = argv[2];
  const std::string output_path = argv[3];

  DetokenHandle* handle = __init(argv[1]);
  std::cerr << test_path << "\n" << std::flush;

  const basic_method::ScopedFd test(basic_method::OpenInputFd(test_path));
  if (!test.valid()) Fail("Can not open file " + test_path + "\n");
  // Opening the output empties it, and the log grows while the test file is
  // read: neither may be a file that the run reads or keeps.
  const std::pair<const char*, const std::string*> kept[] = {
      {"the test file", &test_path},
      {"the parameter file", &config_path},
      {"the dictionary", &handle->punct_file_},
      {"the job log", &handle->log_file_}};
  for (const auto& [what, path] : kept) {
    if (IsSameFile(*path, output_path)) {
      Fail("Can not open file " + output_path + ": it is " + what + " " + *path + "\n");
    }
  }
  if (IsSameFile(test_path, handle->log_file_)) {
    Fail("Can not read file " + test_path + ": it is the job log " + handle->log_file_ + "\n");
  }
  std::FILE* output = std::fopen(output_path.c_str(), "w");
  if (output == nullptr) Fail("Can not open file " + output_path + "\n");

  LineReader reader(test.get());
  unsigned long long count = 0;
  bool written = true;
  std::string failure;
  std::string line;
  while (written) {
    char* begin;
    char* end;
    LineReader::Status status;
    try {
      status = reader.Next(begin, end);
      if (status == LineReader::kLine) line.assign(begin, end);
    } catch (const std::bad_alloc&) {
      failure = "Out of memory at line " + std::to_string(count + 1) + " of " + test_path + "\n";
      break;
    }
    if (status == LineReader::kError) {
      failure = "Can not read file " + test_path + ": " + std::strerror(reader.error()) + "\n";
    }
    if (status != LineReader::kLine) break;
    ++count;
    if (count % 10000 == 0) {
      std::fprintf(stderr, "\r\tprocessed %llu lines.", count);
    }
    char* result = __do_job(handle, line.c_str(), line.c_str(), 0, 1, "");
    std::fputs(result, output);
    std::fputc('\n', output);
    written = !std::ferror(output);
    delete[] result;
  }
  // A full disk shows at a write or only when the last buffer goes out.
  written = std::fclose(output) == 0 && written;
  __destroy(handle);
  if (!written) Fail("Can not write file " + output_path + "\n");
  if (!failure.empty()) Fail(failure);
  return 0;
}

}  // namespace detoken_test

int main(int argc, char** argv) { return detoken_test::Run(argc, argv); }
