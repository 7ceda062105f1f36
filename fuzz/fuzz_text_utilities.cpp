// The splitting and replacing utilities: the first bytes choose a separator
// and the strings to replace, the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "detoken/basic_method.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

// Replace_String as its rule reads: search again behind each inserted copy.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) {
    text.replace(p, from.size(), to);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  basic_method::BasicMethod helper;
  const char separator = static_cast<char>(data[0]);
  const std::size_t from_size = data[1] % 4;
  const std::size_t to_size = data[2] % 4;
  std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (rest.size() < from_size + to_size) return 0;
  const std::string from = rest.substr(0, from_size);
  const std::string to = rest.substr(from_size, to_size);
  const std::string text = rest.substr(from_size + to_size);

  std::vector<std::string> pieces;
  const bool any = helper.Split(text, separator, pieces);
  if (any != !pieces.empty()) Fail("Split's result and its pieces disagree");
  std::string joined;
  for (const std::string& piece : pieces) {
    if (piece.empty()) Fail("Split gave an empty piece");
    if (piece.find(separator) != std::string::npos) Fail("Split gave a piece with the separator");
    joined += piece;
  }
  std::string without;
  for (const char c : text) {
    if (c != separator) without += c;
  }
  if (joined != without) Fail("Split lost or added bytes");

  // SplitWithStr: the pieces joined by the separator give the text, less one
  // separator at the start and at most one at the end.
  std::vector<std::string> parts;
  helper.SplitWithStr(text, from, parts);
  if (!from.empty()) {
    std::string rejoined;
    for (std::size_t i = 0; i < parts.size(); ++i) rejoined += (i > 0 ? from : "") + parts[i];
    const std::string body = text.compare(0, from.size(), from) == 0 ? text.substr(from.size()) : text;
    if (body != rejoined && body != rejoined + from) Fail("SplitWithStr does not rejoin");
  }

  std::string replaced = text;
  helper.Replace_String(replaced, from, to);
  if (replaced != ReplaceAll(text, from, to)) Fail("Replace_String differs from its rule");

  std::string collapsed;
  helper.RemoveExtraSpace(text, collapsed);
  if (collapsed.find("  ") != std::string::npos || (!collapsed.empty() && collapsed[0] == ' ')) {
    Fail("RemoveExtraSpace left a run of spaces");
  }
  return 0;
}
