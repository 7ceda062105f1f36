#include "passes/english.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "scan/escapes.h"
#include "scan/kernels.h"
#include "scan/text_scan.h"
#include "steps/token_ranges.h"

namespace decoder_detokenizer {

namespace {

constexpr std::array<unsigned char, 256> MakeClassTable() {
  std::array<unsigned char, 256> table{};
  for (const char c : {'$', '(', '[', '{'}) table[static_cast<unsigned char>(c)] = kLeft;
  for (const char* c = kEnAttachedMarks; *c != '\0'; ++c) table[static_cast<unsigned char>(*c)] = kRight;
  table[static_cast<unsigned char>('"')] = kQuote;
  table[static_cast<unsigned char>('\'')] = kQuote;
  table[static_cast<unsigned char>('-')] = kHyphen;
  table[static_cast<unsigned char>('/')] = kHyphen;
  return table;
}

constexpr std::array<unsigned char, 256> kClassTable = MakeClassTable();

}  // namespace

// The run classes that every byte of token belongs to (all for the empty one).
unsigned char RunClasses(std::string_view token) {
  unsigned char classes = kAllRuns;
  for (const char c : token) {
    classes &= kClassTable[static_cast<unsigned char>(c)];
    if (classes == 0) break;
  }
  return classes;
}

bool IsAbbreviation(std::string_view token) {
  return token.size() >= 2 && token[0] == '\'' && IsAsciiLetter(token[1]);
}

namespace {

// AppendEn, with the first token placed after a space or not: the line
// steps trim that space, and a line is cheaper without it than with it
// erased.
void AppendEnTokens(const char* begin, const char* end, std::string& out, const ScanKernels* scans,
                    bool space_first) {
  // Every space written but the first stands for at least one input space,
  // so the result takes at most one byte more than the input. The kernels
  // write past their last byte.
  char* w = Extend(out, static_cast<std::size_t>(end - begin) + 1 + (scans != nullptr ? kScanSlack : 0));
  bool pending_space = space_first;
  bool has_previous = false;
  char previous_last = 0;
  // Each distinct quotation-mark token pairs on its own; the two usual ones
  // get plain counters, the rest a map.
  std::uint64_t single_quotes = 0;
  std::uint64_t double_quotes = 0;
  std::map<std::string, std::uint64_t, std::less<>> other_quotes;

  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    if (scans != nullptr && kClassTable[static_cast<unsigned char>(*p)] == 0) {
      // A token that starts outside every run class is in none and is no
      // abbreviation: it goes after the pending space. The kernel copies
      // the tokens after it that need no state (ordinary tokens, marks of
      // the right class, abbreviations after a letter or digit), each as
      // the rules below place it, and stops at any other.
      if (pending_space) *w++ = ' ';
      *w++ = *p++;
      const ScanResult scanned = scans->en_copy(begin, p, end, w);
      p = scanned.p;
      w = scanned.w;
      pending_space = true;
      has_previous = true;
      previous_last = LastNonSpace(begin, p);
      continue;
    }
    // The token is copied while it is classified, one byte after w, where
    // it stays when a space goes before it and moves back by one otherwise.
    const char* start = p;
    char* t = w + 1;
    unsigned char classes = kAllRuns;
    while (p != end && *p != ' ') {
      const char c = *p++;
      classes &= kClassTable[static_cast<unsigned char>(c)];
      *t++ = c;
    }
    const std::string_view token(start, static_cast<std::size_t>(p - start));

    bool space_before = false;
    if (classes & kLeft) {
      space_before = pending_space;
      pending_space = false;
    } else if (classes & (kRight | kHyphen)) {
      pending_space = (classes & kRight) != 0;
    } else if (has_previous && IsAbbreviation(token) &&
               (IsAsciiLetter(previous_last) || IsAsciiDigit(previous_last))) {
      pending_space = true;
    } else if (classes & kQuote) {
      std::uint64_t* count;
      if (token == "'") {
        count = &single_quotes;
      } else if (token == "\"") {
        count = &double_quotes;
      } else {
        auto it = other_quotes.find(token);
        if (it == other_quotes.end()) it = other_quotes.emplace(std::string(token), 0).first;
        count = &it->second;
      }
      if (*count % 2 == 1) {  // closes
        pending_space = true;
        ++*count;
      } else if (token == "'" && has_previous && previous_last == 's') {
        pending_space = true;  // a possessive, not counted
      } else {  // opens
        space_before = pending_space;
        pending_space = false;
        ++*count;
      }
    } else {
      space_before = pending_space;
      pending_space = true;
    }
    if (space_before) {
      *w = ' ';
      w = t;
    } else {
      std::memmove(w, w + 1, token.size());
      w = t - 1;
    }
    has_previous = true;
    previous_last = token.back();
  }
  Shrink(out, w);
}

}  // namespace

// Appends the English running text of the tokens in [begin, end) to out.
// The result starts with a space when the first token is placed after the
// separator, and never ends with one.
void AppendEn(const char* begin, const char* end, std::string& out, const ScanKernels* scans) {
  AppendEnTokens(begin, end, out, scans, true);
}

void AppendEnglishLine(char* begin, char* end, std::string& out, const ScanKernels* scans, bool clean, bool plain,
                       RangeRecord* record) {
  std::uint32_t* const origins = record != nullptr ? record->origins(begin) : nullptr;
  end = WithoutLineBreaks(begin, end, clean, scans, origins);
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    if (record != nullptr) record->Unit(begin, end, out.size(), out.size() + static_cast<std::size_t>(end - begin));
    out.append(begin, end);
    return;
  }
  if (!plain) end = ReplaceEscapes(begin, end, scans, origins);
  const std::size_t start = out.size();
  if (IsSpaces(begin, end)) {
    out.append(begin, end);
  } else {
    // Every rule sets the pending space at the first token, so without a
    // space first only that token moves.
    AppendEnTokens(begin, end, out, scans, false);
  }
  // Trailing, then leading spaces go.
  const std::size_t last = out.find_last_not_of(' ');
  out.resize(last == std::string::npos || last < start ? start : last + 1);
  const std::size_t first = out.find_first_not_of(' ', start);
  if (first != std::string::npos && first > start) out.erase(start, first - start);
  // The pass writes every byte of every token as it is (the escapes were
  // undone before it) and chooses only the spaces between them: the line
  // is one unit.
  if (record != nullptr) record->Unit(begin, end, start, out.size());
}

}  // namespace decoder_detokenizer
