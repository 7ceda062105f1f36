// Checks that the line operations take linear time on hostile lines: each
// line is timed at 1 MiB and at 16 MiB, and the ratio of the two times is
// printed (linear work gives about 16; the bar is 20).
//
//   linearity            prints a table and exits 1 when a ratio passes 20
//                        (the copy baseline only shows the memory's share)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "detoken/detokenizer.h"
#include "passes/languages/languages.h"
#include "passes/line_pass.h"

namespace {

using decoder_detokenizer::Detokenizer;
using decoder_detokenizer::PunctuationMap;

// The baseline: copying the line, the least work any operation does. Its
// ratio shows what the memory hierarchy alone adds at 16 MiB.
constexpr const char* kBaseline = "copy (baseline)";

// A line of at least size bytes made of unit repeated after head.
std::string Repeat(const std::string& head, const std::string& unit, std::size_t size) {
  std::string line = head;
  while (line.size() < size) line += unit;
  return line;
}

struct Pattern {
  const char* name;
  std::function<std::string(std::size_t)> make;
};

// Writes over more memory than the caches hold, so that every timed run
// starts from main memory whatever its size: a 1 MiB line would otherwise
// run from cache and a 16 MiB one from memory, which is no question of
// complexity.
void EvictCaches() {
  static std::vector<char> sweep(256 << 20);
  for (std::size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<char>(sweep[i] + 1);
}

double SecondsOf(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 7; ++i) {
    EvictCaches();
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace

int main() {
  // Keep freed blocks in the heap: otherwise every 16 MiB copy is a fresh
  // mapping whose page faults, not the algorithm, dominate the timing.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  const std::vector<Pattern> patterns = {
      {"carriage returns", [](std::size_t n) { return std::string(n, '\r'); }},
      {"nested escapes", [](std::size_t n) { return Repeat("&amp;", "amp;", n); }},
      {"&quot; repeated", [](std::size_t n) { return Repeat("", "&quot;", n); }},
      {"one-byte tokens", [](std::size_t n) { return Repeat("", "a ", n); }},
      {"double quotes", [](std::size_t n) { return Repeat("", "\" ", n); }},
      {"one token", [](std::size_t n) { return std::string(n, 'a'); }},
      {"spaces only", [](std::size_t n) { return std::string(n, ' '); }},
      {"@-@ chains", [](std::size_t n) { return Repeat("a", " @-@ a", n); }},
      {"apostrophe tokens", [](std::size_t n) { return Repeat("", "&apos; ", n); }},
      {"Chinese characters", [](std::size_t n) { return Repeat("", "\xE4\xB8\xAD ", n); }},
      // The marks whose pairing looks ahead along the line: stars,
      // underscores, angle brackets, apostrophes after numbers, brackets.
      {"stars before words", [](std::size_t n) { return Repeat("", "* a ", n); }},
      {"underscores before words", [](std::size_t n) { return Repeat("", "_ a ", n); }},
      {"angle brackets opened", [](std::size_t n) { return Repeat("", "&lt; a ", n); }},
      {"feet and quotes", [](std::size_t n) { return Repeat("", "6 &apos; a ", n); }},
      {"brackets opened", [](std::size_t n) { return Repeat("", "a ( ", n); }},
      {"mixed Latin and Han", [](std::size_t n) { return Repeat("", "ed ( 1 ) \xE4\xB8\xAD / a , b . ", n); }},
      // The language engine counts the apostrophes and quotes after one
      // along the line; a stray 0xB4 byte reads as the acute apostrophe.
      {"acute apostrophes", [](std::size_t n) { return Repeat("", "a \xC2\xB4 ", n); }},
      {"stray 0xB4 bytes", [](std::size_t n) { return Repeat("", "a \xB4 ", n); }},
  };
  PunctuationMap punctuation;
  punctuation.punct_map_ = {{",", {"，", "，"}}, {".", {"。", "。"}}, {"\"", {"“", "”"}}};
  Detokenizer d;
  std::string output;
  const auto mixed = decoder_detokenizer::LinePass::ChineseMixed(punctuation.punct_map_, true);
  const auto german = decoder_detokenizer::LinePass::Language(*decoder_detokenizer::FindLanguage("de"));
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> operations = {
      {"Chinese line", [&](const std::string& line) { d.DetokenizerZh(punctuation, line, output); }},
      {"English line", [&](const std::string& line) { d.DetokenizerEn(line, output); }},
      {"English original", [&](const std::string& line) { d.DetokenizerEnOriginal(line, output); }},
      {"Chinese mixed", [&](const std::string& line) {
         std::string input = line;
         output.clear();
         mixed.AppendLine(&input[0], &input[0] + input.size(), output);
       }},
      {"German line", [&](const std::string& line) {
         std::string input = line;
         output.clear();
         german.AppendLine(&input[0], &input[0] + input.size(), output);
       }},
      {"ReplaceSpecChars", [&](const std::string& line) {
         output = line;
         d.ReplaceSpecChars(output);
       }},
      {kBaseline, [&](const std::string& line) { output = line; }},
  };

  constexpr std::size_t kSmall = 1 << 20;
  constexpr std::size_t kLarge = 16 << 20;
  bool linear = true;
  std::printf("| line | operation | 1 MiB (ms) | 16 MiB (ms) | ratio |\n|---|---|---|---|---|\n");
  for (const Pattern& pattern : patterns) {
    const std::string small = pattern.make(kSmall);
    const std::string large = pattern.make(kLarge);
    for (const auto& operation : operations) {
      const double t1 = SecondsOf([&] { operation.second(small); });
      const double t16 = SecondsOf([&] { operation.second(large); });
      const double ratio = t16 / t1;
      if (operation.first != kBaseline) linear = linear && ratio <= 20.0;
      std::printf("| %s | %s | %.2f | %.2f | %.1f%s |\n", pattern.name, operation.first, t1 * 1e3,
                  t16 * 1e3, ratio, ratio <= 20.0 ? "" : " (over 20)");
    }
  }
  return linear ? 0 : 1;
}
