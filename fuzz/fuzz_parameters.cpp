// The parameter file reader on any file content: every entry comes from one
// line that holds param="NAME" and value="VALUE" once cleaned, and no name or
// value holds a double quote or a line break.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "detoken/interface.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/detoken-fuzz-" + std::to_string(::getpid()) + ".conf";
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  std::map<std::string, std::string> params;
  ParseParameterInConfig(path, params);

  std::string cleaned;  // the content as the reader sees it: no carriage returns
  for (const char c : content) {
    if (c != '\r') cleaned += c;
  }
  for (const auto& [name, value] : params) {
    if (name.find_first_of("\"\r\n") != std::string::npos ||
        value.find_first_of("\"\r\n") != std::string::npos) {
      Fail("a name or value holds a quote or a line break");
    }
    if (cleaned.find("param=\"" + name + "\"") == std::string::npos ||
        cleaned.find("value=\"" + value + "\"") == std::string::npos) {
      Fail("an entry that no line gives");
    }
  }
  return 0;
}
