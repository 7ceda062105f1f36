// ReplaceSpecChars never makes a text longer, and gives what replacing each
// sequence over the whole text in turn gives. Both escape tables give the
// same text with every scan kernel as with the scanner's own loop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "scan/escapes.h"
#include "fuzz/kernel_list.h"
#include "tests/support/reference_passes.h"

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
  for (auto replace : {&decoder_detokenizer::ReplaceEscapes, &decoder_detokenizer::UnescapeTokenized}) {
    const auto run = [&](const decoder_detokenizer::ScanKernels* scans, std::uint32_t* origins = nullptr) {
      const std::unique_ptr<char[]> line(new char[size]);
      if (size != 0) std::memcpy(line.get(), data, size);
      return std::string(line.get(), replace(line.get(), line.get() + size, scans, origins));
    };
    const std::string reference = run(nullptr);
    // Keeping the bytes' origins changes nothing of the text.
    std::vector<std::uint32_t> origins(size);
    if (run(nullptr, origins.data()) != reference) {
      std::cerr << "property violated: keeping the origins changes the text\n";
      std::abort();
    }
    for (const auto& kernel : detoken_fuzz::Kernels()) {
      if (run(kernel.scans) != reference) {
        std::cerr << "property violated: " << kernel.differs << "\n";
        std::abort();
      }
    }
  }
  return 0;
}
