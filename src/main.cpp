/*
 * Runs the detokenizer over a text file: it loads the configuration, turns each input line into
 * one output line, and reports a failed write only after everything is closed.
 */
#include "main.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "interface.h"

namespace detoken_test {

using basic_method::Fail;

int Run(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "[USAGE] EXE CONFIG TEST OUTPUT\n" << std::flush;
    return 1;
  }
  const std::string test_path = argv[2];
  const std::string output_path = argv[3];

  DetokenHandle* handle = __init(argv[1]);
  std::cerr << test_path << "\n" << std::flush;

  std::ifstream test;
  if (!basic_method::OpenInputFile(test, test_path)) {
    Fail("Can not open file " + test_path + "\n");
  }
  // Opened after the input, because "w" empties an existing file: a missing input leaves the old
  // output as it was.
  std::FILE* output = std::fopen(output_path.c_str(), "w");
  if (output == nullptr) Fail("Can not open file " + output_path + "\n");

  std::string line;
  unsigned long long count = 0;
  bool written = true;
  while (written && std::getline(test, line)) {
    ++count;
    if (count % 10000 == 0) {
      std::fprintf(stderr, "\r\tprocessed %llu lines.", count);
    }
    char* result =
        __do_job(handle, line.c_str(), line.c_str(), 0, 1, "");
    std::fputs(result, output);
    std::fputc('\n', output);
    // The error flag stays set, so one check covers both writes.
    written = !std::ferror(output);
    // Each result is a new[] array that the caller owns.
    delete[] result;
  }
  // fclose has to stand first in the && below, or a failed write would leave the file unclosed.
  test.close();
  // A full disk shows at a write or only when the last buffer goes out.
  written = std::fclose(output) == 0 && written;
  __destroy(handle);
  if (!written) Fail("Can not write file " + output_path + "\n");
  return 0;
}

}  // namespace detoken_test

int main(int argc, char** argv) { return detoken_test::Run(argc, argv); }
