// ReplaceSpecChars never makes a text longer, and gives what replacing each
// sequence over the whole text in turn gives.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "detokenizer.h"
#include "reference_passes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string text = input;
  decoder_detokenizer::Detokenizer().ReplaceSpecChars(text);
  if (text.size() > input.size()) {
    std::cerr << "property violated: the text grew\n";
    std::abort();
  }
  if (text != detoken_reference::ReplaceRowByRow(input)) {
    std::cerr << "property violated: differs from the row-by-row replacement\n";
    std::abort();
  }
  return 0;
}
