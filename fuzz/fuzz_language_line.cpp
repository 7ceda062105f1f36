// The language engine (AppendLanguageLine) on any line, in every language
// with rules of its own and under the generic rules, chosen by the first
// byte of the input: it only joins or keeps the spaces between tokens and
// undoes escapes, so without its spaces the output is the unescaped line
// without its spaces; no space stands at either end or next to another;
// a blank or markup line passes as it is; every kernel gives what the
// engine's own loop gives. A long line made of the input repeated takes
// time in proportion to its length.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/kernel_list.h"
#include "passes/languages/languages.h"
#include "tests/support/reference_passes.h"

namespace {

using decoder_detokenizer::AppendLanguageLine;
using decoder_detokenizer::FindLanguage;
using decoder_detokenizer::GenericRules;
using decoder_detokenizer::LanguageRules;
using decoder_detokenizer::LanguagesWithRules;

[[noreturn]] void Fail(const char* what, const std::string& code) {
  std::cerr << "property violated (" << (code.empty() ? "generic" : code) << "): " << what << "\n";
  std::abort();
}

std::string WithoutSpaces(std::string text) {
  detoken_reference::EraseAll(text, ' ');
  return text;
}

std::string Run(const LanguageRules& rules, std::string line) {
  std::string out;
  AppendLanguageLine(rules, line.data(), line.data() + line.size(), out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& languages = LanguagesWithRules();
  const std::size_t choice = data[0] % (languages.size() + 1);
  const LanguageRules& rules = choice < languages.size() ? *FindLanguage(languages[choice].code) : GenericRules();
  const std::string code(choice < languages.size() ? languages[choice].code : std::string_view());
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The pass appends: what the output held before stays.
  std::string output = "kept";
  {
    std::string line = input;
    AppendLanguageLine(rules, line.data(), line.data() + line.size(), output);
  }
  if (output.compare(0, 4, "kept") != 0) Fail("the output held before changed", code);
  output.erase(0, 4);

  const std::string cleaned = detoken_reference::WithoutLineBreaks(input);
  if (detoken_reference::Guarded(cleaned)) {
    if (output != cleaned) Fail("a blank or markup line changed", code);
    return 0;
  }
  if (WithoutSpaces(output) != WithoutSpaces(detoken_reference::UnescapedOnce(cleaned))) Fail("more than spaces changed", code);
  if (!output.empty() && (output.front() == ' ' || output.back() == ' ')) Fail("a space at an end", code);
  if (output.find("  ") != std::string::npos) Fail("two spaces together", code);
  if (Run(rules, input) != output) Fail("the same line gave another output", code);

  const auto pass = [&rules](char* begin, char* end, std::string& out, const decoder_detokenizer::ScanKernels* scans) {
    AppendLanguageLine(rules, begin, end, out, scans);
  };
  const char* differs = detoken_fuzz::FirstDifferingKernel([&](const decoder_detokenizer::ScanKernels* scans) {
    return detoken_fuzz::RunOnCopy(pass, input.data(), input.size(), scans);
  });
  if (differs != nullptr) Fail(differs, code);

  if (size >= 1024) {
    // About 4 MB of the same line: linear work takes milliseconds even
    // under the sanitizers, quadratic work hours.
    std::string line;
    while (line.size() < (4u << 20)) line += cleaned + ' ';
    const auto start = std::chrono::steady_clock::now();
    Run(rules, line);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) Fail("not linear time", code);
  }
  return 0;
}
