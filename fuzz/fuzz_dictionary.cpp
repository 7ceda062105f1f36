// The dictionary loader on any file content: every key and form is a
// non-empty field without tab or line break, no form holds a NUL byte, the
// key set holds exactly the loaded keys, and the first line of a key wins.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

bool IsField(const std::string& text) {
  return !text.empty() && text.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/detoken-fuzz-" + std::to_string(::getpid()) + ".dict";
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  decoder_detokenizer::PunctuationMap map;
  std::streambuf* saved = std::cerr.rdbuf(nullptr);  // no progress lines
  map.LoadPunctuation(path);
  std::cerr.rdbuf(saved);
  std::cerr.clear();

  if (map.punct_set_.size() != map.punct_map_.size()) Fail("the key set and the map differ");
  for (const auto& [key, forms] : map.punct_map_) {
    if (map.punct_set_.count(key) == 0) Fail("a key missing from the key set");
    if (!IsField(key) || !IsField(forms.first) || !IsField(forms.second)) Fail("a bad field");
  }
  // The first three-field line of each key gives its forms.
  std::istringstream lines(content);
  std::map<std::string, std::pair<std::string, std::string>> first;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::string cleaned;
    for (const char c : line) {
      if (c != '\r') cleaned += c;
    }
    map.Split(cleaned, '\t', fields);
    // A form with a NUL byte could not be returned whole; its line is skipped.
    if (fields.size() == 3 && fields[1].find('\0') == std::string::npos &&
        fields[2].find('\0') == std::string::npos) {
      first.emplace(fields[0], std::make_pair(fields[1], fields[2]));
    }
  }
  if (first != map.punct_map_) Fail("an entry other than the key's first line");
  return 0;
}
