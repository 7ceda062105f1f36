// The English line operation only moves spaces: without its spaces, the
// output is the unescaped input without its spaces. It must also agree with
// the pass as its rules read, and every scan kernel (and the portable
// twins) with the pass's own loop, on a copy of exactly the input's size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "detoken/detokenizer.h"
#include "fuzz/kernel_list.h"
#include "passes/english.h"
#include "tests/support/reference_passes.h"

namespace {

std::string WithoutSpaces(std::string text) {
  detoken_reference::EraseAll(text, ' ');
  return text;
}

[[noreturn]] void Fail(const char* what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decoder_detokenizer::Detokenizer d;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string output;
  d.DetokenizerEn(input, output);

  const std::string cleaned = detoken_reference::WithoutLineBreaks(input);
  if (detoken_reference::Guarded(cleaned)) {
    if (output != cleaned) Fail("a blank or markup line changed");
  } else {
    std::string unescaped = cleaned;
    d.ReplaceSpecChars(unescaped);
    if (WithoutSpaces(output) != WithoutSpaces(unescaped)) Fail("more than spaces moved");
    if (!output.empty() && (output.front() == ' ' || output.back() == ' ')) Fail("outer spaces");
  }
  if (output != detoken_reference::ReferenceEn(input)) Fail("differs from the rules");

  const auto pass = [](char* begin, char* end, std::string& out, const decoder_detokenizer::ScanKernels* scans) {
    decoder_detokenizer::AppendEnglishLine(begin, end, out, scans);
  };
  const char* differs = detoken_fuzz::FirstDifferingKernel(
      [&](const decoder_detokenizer::ScanKernels* scans) { return detoken_fuzz::RunOnCopy(pass, data, size, scans); });
  if (differs != nullptr) Fail(differs);
  return 0;
}
