// The original English style (DetokenizerEnOriginal) on any line: it only
// joins or keeps the spaces between tokens and undoes escapes, so without
// its spaces the output is the unescaped input without its spaces; no
// space stands at either end or next to another. A long line made of the
// input repeated takes time in proportion to its length. Every scan kernel
// (and the portable twins) must agree with the style's own loop.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "detoken/detokenizer.h"
#include "fuzz/kernel_list.h"
#include "passes/english_original.h"
#include "tests/support/reference_passes.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

std::string WithoutSpaces(std::string text) {
  detoken_reference::EraseAll(text, ' ');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decoder_detokenizer::Detokenizer d;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string output;
  d.DetokenizerEnOriginal(input, output);

  const std::string cleaned = detoken_reference::WithoutLineBreaks(input);
  if (detoken_reference::Guarded(cleaned)) {
    if (output != cleaned) Fail("a blank or markup line changed");
    return 0;
  }
  if (WithoutSpaces(output) != WithoutSpaces(detoken_reference::UnescapedOnce(cleaned))) Fail("more than spaces changed");
  if (!output.empty() && (output.front() == ' ' || output.back() == ' ')) Fail("a space at an end");
  if (output.find("  ") != std::string::npos) Fail("two spaces together");

  const auto pass = [](char* begin, char* end, std::string& out, const decoder_detokenizer::ScanKernels* scans) {
    decoder_detokenizer::AppendEnglishOriginalLine(begin, end, out, scans);
  };
  const char* differs = detoken_fuzz::FirstDifferingKernel(
      [&](const decoder_detokenizer::ScanKernels* scans) { return detoken_fuzz::RunOnCopy(pass, data, size, scans); });
  if (differs != nullptr) Fail(differs);

  if (size >= 1024) {
    // About 4 MB of the same line: linear work takes milliseconds even
    // under the sanitizers, quadratic work hours.
    std::string line;
    while (line.size() < (4u << 20)) line += cleaned + ' ';
    const auto start = std::chrono::steady_clock::now();
    d.DetokenizerEnOriginal(line, output);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) Fail("not linear time");
  }
  return 0;
}
