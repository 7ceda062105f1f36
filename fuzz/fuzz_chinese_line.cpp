// The Chinese line operation with the shipped dictionary. Besides agreeing
// with the pass as its rules read, the output must never hold a line break;
// outside blank and markup lines every space stands between two ASCII
// letters, and taking out the spaces and the dictionary forms leaves the
// input's other tokens, in order. Every scan kernel this machine runs, and
// the portable twins, give the pass's own loop's bytes, on the input as it
// lies (the sanitizers see any read outside it).
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "fuzz/kernel_list.h"
#include "passes/line_pass.h"
#include "passes/chinese.h"
#include "tests/support/reference_passes.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;

const PunctuationMap& Dictionary() {
  static const PunctuationMap* map = [] {
    auto* loaded = new PunctuationMap;
    std::streambuf* saved = std::cerr.rdbuf(nullptr);  // no progress lines
    loaded->LoadPunctuation(DETOKEN_SOURCE_DIR "/conf/punct.dict");
    std::cerr.rdbuf(saved);
    std::cerr.clear();
    return loaded;
  }();
  return *map;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsMark(const std::string& token) {
  return token.size() == 1 && std::string(",.?!;()\"'").find(token[0]) != std::string::npos;
}

[[noreturn]] void Fail(const char* what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

// Walks the output along the input's tokens: a mark must stand as one of its
// forms, any other token as itself, after at most one space between letters.
void CheckAgainstTokens(const PunctuationMap& map, const std::string& cleaned,
                        const std::string& output) {
  std::vector<std::string> tokens;
  Detokenizer().Split(cleaned, ' ', tokens);
  std::size_t at = 0;
  for (const std::string& token : tokens) {
    if (IsMark(token)) {
      const auto it = map.punct_map_.find(token);
      const std::string first = it == map.punct_map_.end() ? "" : it->second.first;
      const std::string second = it == map.punct_map_.end() ? "" : it->second.second;
      if (output.compare(at, first.size(), first) == 0) {
        at += first.size();
      } else if (output.compare(at, second.size(), second) == 0) {
        at += second.size();
      } else {
        Fail("a mark is not written as a dictionary form");
      }
      continue;
    }
    if (at < output.size() && output[at] == ' ') {
      if (at == 0 || !IsLetter(output[at - 1]) || !IsLetter(token[0])) {
        Fail("a space that does not stand between two ASCII letters");
      }
      ++at;
    }
    if (output.compare(at, token.size(), token) != 0) Fail("a token is lost or changed");
    at += token.size();
  }
  if (at != output.size()) Fail("bytes that come from no token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const PunctuationMap& map = Dictionary();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string output;
  Detokenizer().DetokenizerZh(map, input, output);

  if (output.find_first_of("\r\n") != std::string::npos) Fail("a line break in the output");
  const std::string cleaned = detoken_reference::WithoutLineBreaks(input);
  if (detoken_reference::Guarded(cleaned)) {
    if (output != cleaned) Fail("a blank or markup line changed");
  } else {
    CheckAgainstTokens(map, cleaned, output);
  }
  if (output != detoken_reference::ReferenceZh(map, input)) Fail("differs from the rules");

  static const decoder_detokenizer::LinePass pass = decoder_detokenizer::LinePass::Chinese(map.punct_map_);
  const char* begin = reinterpret_cast<const char*>(data);
  std::string reference;
  decoder_detokenizer::AppendChineseLine(pass, begin, begin + size, reference, nullptr);
  for (const auto& kernel : detoken_fuzz::Kernels()) {
    std::string scanned;
    decoder_detokenizer::AppendChineseLine(pass, begin, begin + size, scanned, kernel.scans);
    if (scanned != reference) Fail(kernel.differs.c_str());
    scanned.clear();
    decoder_detokenizer::AppendZh(decoder_detokenizer::ZhMarkForms(map.punct_map_), begin, begin + size, scanned,
                                  kernel.scans);
    std::string lazy;
    decoder_detokenizer::AppendZh(decoder_detokenizer::ZhMarkForms(map.punct_map_), begin, begin + size, lazy, nullptr);
    if (scanned != lazy) Fail(kernel.differs.c_str());
  }
  return 0;
}
