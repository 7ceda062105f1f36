// The Chinese style for mixed text (LinePass::ChineseMixed) with the
// shipped dictionary, with and without the space between Han and Latin
// runs, on any line. The output never holds a line break; blank and markup
// lines pass as they are; elsewhere the output is the input's tokens in
// order, each mark as one of its dictionary forms or as itself, with at
// most one space between two tokens and none at either end; the space
// between Han and Latin runs changes nothing but spaces. A long line made
// of the input repeated takes time in proportion to its length. Every scan
// kernel (and the portable twins) must agree with the style's own loop,
// and the input read as a block of lines gives what its lines give.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "registry/dictionary.h"
#include "fuzz/kernel_list.h"
#include "passes/line_pass.h"
#include "passes/chinese_mixed.h"
#include "tests/support/reference_passes.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::LinePass;
using decoder_detokenizer::PunctuationMap;

const PunctuationMap& Dictionary() {
  static const PunctuationMap* map = [] {
    auto* loaded = new PunctuationMap;
    decoder_detokenizer::LoadPunctuationQuietly(DETOKEN_SOURCE_DIR "/conf/punct.dict", loaded->punct_map_);
    return loaded;
  }();
  return *map;
}

[[noreturn]] void Fail(const char* what) {
  std::cerr << "property violated: " << what << "\n";
  std::abort();
}

bool IsMark(const std::string& token) {
  return token.size() == 1 && std::string(",.?!;()\"'").find(token[0]) != std::string::npos;
}

std::string Restore(const LinePass& pass, std::string line) {
  std::string output;
  pass.AppendLine(&line[0], &line[0] + line.size(), output);
  return output;
}

// The input as a block of lines must give what its lines give one by one:
// the block's own search for line ends and for the bytes the rules look at
// must not change a line.
void CheckBlock(const LinePass& pass, const std::string& input) {
  std::string expected;
  for (std::size_t at = 0; at < input.size();) {
    std::size_t feed = input.find('\n', at);
    if (feed == std::string::npos) feed = input.size();
    expected += Restore(pass, input.substr(at, feed - at));
    expected += '\n';
    at = feed + 1;
  }
  std::string block = input;
  std::string got;
  pass.AppendLines(&block[0], &block[0] + block.size(), got);
  if (got != expected) Fail("a block of lines differs from its lines one by one");
}

// Walks the output along the input's tokens.
void CheckAgainstTokens(const PunctuationMap& map, const std::string& cleaned, const std::string& output) {
  std::vector<std::string> tokens;
  Detokenizer().Split(cleaned, ' ', tokens);
  std::size_t at = 0;
  for (const std::string& token : tokens) {
    if (at > 0 && at < output.size() && output[at] == ' ') {
      ++at;
      if (at < output.size() && output[at] == ' ') Fail("two spaces together");
    }
    if (IsMark(token)) {
      const auto it = map.punct_map_.find(token);
      const std::string first = it == map.punct_map_.end() ? "" : it->second.first;
      const std::string second = it == map.punct_map_.end() ? "" : it->second.second;
      if (output.compare(at, 1, token) == 0) {
        at += 1;
      } else if (!first.empty() && output.compare(at, first.size(), first) == 0) {
        at += first.size();
      } else if (!second.empty() && output.compare(at, second.size(), second) == 0) {
        at += second.size();
      } else if (!first.empty() || !second.empty()) {
        Fail("a mark is written neither as itself nor as a dictionary form");
      }
      continue;
    }
    if (output.compare(at, token.size(), token) != 0) Fail("a token is lost or changed");
    at += token.size();
  }
  if (at != output.size()) Fail("bytes that come from no token");
  if (!output.empty() && (output.front() == ' ' || output.back() == ' ')) Fail("a space at an end");
}

std::string WithoutSpaces(std::string text) {
  detoken_reference::EraseAll(text, ' ');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const PunctuationMap& map = Dictionary();
  static const LinePass closed = LinePass::ChineseMixed(map.punct_map_, false);
  static const LinePass spaced = LinePass::ChineseMixed(map.punct_map_, true);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string output = Restore(closed, input);
  const std::string with_spaces = Restore(spaced, input);
  CheckBlock(closed, input);
  CheckBlock(spaced, input);

  for (const std::string* text : {&output, &with_spaces}) {
    if (text->find_first_of("\r\n") != std::string::npos) Fail("a line break in the output");
  }
  const std::string cleaned = detoken_reference::WithoutLineBreaks(input);
  if (detoken_reference::Guarded(cleaned)) {
    if (output != cleaned || with_spaces != cleaned) Fail("a blank or markup line changed");
    return 0;
  }
  CheckAgainstTokens(map, cleaned, output);
  CheckAgainstTokens(map, cleaned, with_spaces);
  if (WithoutSpaces(output) != WithoutSpaces(with_spaces)) Fail("the Han-Latin space changed more than spaces");

  static const std::array<std::array<std::string, 9>, 2> forms = [] {
    std::array<std::array<std::string, 9>, 2> both;
    for (int k = 0; k < 9; ++k) {
      both[0][static_cast<std::size_t>(k)] = closed.First(k);
      both[1][static_cast<std::size_t>(k)] = closed.Second(k);
    }
    return both;
  }();
  for (const bool space : {false, true}) {
    const decoder_detokenizer::MixedForms mixed{forms[0], forms[1], space};
    const auto pass = [&](char* begin, char* end, std::string& out, const decoder_detokenizer::ScanKernels* scans) {
      decoder_detokenizer::AppendChineseMixedLine(mixed, begin, end, out, scans);
    };
    const char* differs = detoken_fuzz::FirstDifferingKernel([&](const decoder_detokenizer::ScanKernels* scans) {
      return detoken_fuzz::RunOnCopy(pass, cleaned.data(), cleaned.size(), scans);
    });
    if (differs != nullptr) Fail(differs);
  }

  if (size >= 1024) {
    // About 4 MB of the same line: linear work takes milliseconds even
    // under the sanitizers, quadratic work hours.
    std::string line;
    while (line.size() < (4u << 20)) line += cleaned + ' ';
    const auto start = std::chrono::steady_clock::now();
    Restore(spaced, line);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) Fail("not linear time");
  }
  return 0;
}
