#include "scan/escapes.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "scan/line_breaks.h"
#include "scan/text_scan.h"

namespace decoder_detokenizer {

namespace {

// The sequences that start with "&", in the order they are replaced; "&amp;"
// comes last and is handled apart.
constexpr Escape kAmpersandEscapes[] = {
    {"&bar;", '|'}, {"&lt;", '<'},    {"&gt;", '>'},    {"&bra;", '['}, {"&ket;", ']'},
    {"&quot;", '"'}, {"&apos;", '\''}, {"&#91;", '['}, {"&#93;", ']'},
};

// The first "&" or "@" in [p, end), or end: one pass, eight bytes at a time.
char* FindAmpersandOrAt(char* p, char* end) {
  while (end - p >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t found = FlagBytes(bytes, '&') | FlagBytes(bytes, '@');
    if (found != 0) return p + (__builtin_ctzll(found) >> 3);
    p += 8;
  }
  while (p != end && *p != '&' && *p != '@') ++p;
  return p;
}

}  // namespace

// Replaces " @-@ " by "-" and each sequence of table that starts at an
// "&" by its character, in [begin, end) in place, in one pass; returns the
// new end. With nested_amp, "&amp;" is apart from the table and swallows
// the "amp;"s that follow it ("&amp;amp;" gives "&"); without it, each
// sequence is undone once.
char* ReplaceInPlace(char* begin, char* end, const Escape* table, std::size_t count, bool nested_amp,
                     const ScanKernels* scans, std::uint32_t* origins) {
  // Only "&" and the "@" of " @-@ " can start a replacement; the bytes in
  // between are moved in bulk, and not at all before the first replacement.
  char* r = begin;  // read position
  char* w = begin;  // write position; w <= r, the text only shrinks
  const auto copy_to = [&](char* to) {
    if (w != r) {
      std::memmove(w, r, static_cast<std::size_t>(to - r));
      if (origins != nullptr) {
        std::memmove(origins + (w - begin), origins + (r - begin), static_cast<std::size_t>(to - r) * sizeof *origins);
      }
    }
    w += to - r;
    r = to;
  };
  // A byte written for the sequence that starts at from takes its origin.
  const auto put = [&](char c, const char* from) {
    if (origins != nullptr) origins[w - begin] = origins[from - begin];
    *w++ = c;
  };
  const auto matches = [&](const char* at, std::string_view word) {
    return static_cast<std::size_t>(end - at) >= word.size() &&
           std::memcmp(at, word.data(), word.size()) == 0;
  };
  const auto find = [&](char* from) {
    // The kernels take the line as read-only bytes; c stays in it.
    return scans != nullptr ? from + (scans->find_either(begin, from, end, '&', '@') - from)
                            : FindAmpersandOrAt(from, end);
  };
  for (char* c = find(begin); c != end; c = find(c)) {
    if (*c == '@') {
      // The space before "@" must not have been consumed by a replacement.
      if (c > r && c[-1] == ' ' && matches(c, "@-@ ")) {
        copy_to(c - 1);
        put('-', c);
        r = c + 4;
        c = r;
      } else {
        ++c;
      }
      continue;
    }
    copy_to(c);
    if (nested_amp && matches(c, "&amp;")) {
      put('&', c);
      r = c + 5;
      while (matches(r, "amp;")) r += 4;
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        if (matches(c, table[k].sequence)) {
          put(table[k].replacement, c);
          r = c + table[k].sequence.size();
          break;
        }
      }
    }
    if (r == c) {  // a lone "&" stays
      put('&', c);
      ++r;
    }
    c = r;
  }
  copy_to(end);
  return w;
}

// The escapes of the classic English pass. One pass gives the same text as
// replacing each sequence over the whole text in turn: no two sequences can
// overlap, and no replacement byte can be part of a later sequence, except
// the "&" of "&amp;", after which a following "amp;" collapses too.
char* ReplaceEscapes(char* begin, char* end, const ScanKernels* scans, std::uint32_t* origins) {
  return ReplaceInPlace(begin, end, kAmpersandEscapes, std::size(kAmpersandEscapes), true, scans, origins);
}

// Undoes a tokenizer's escapes in [begin, end) in place and returns the new
// end: " @-@ " (a hyphen inside a word) becomes "-", and each of the
// character references below becomes its character once, left to right,
// as the tokenizer escaped it: "&amp;quot;" is the text "&quot;".
char* UnescapeTokenized(char* begin, char* end, const ScanKernels* scans, std::uint32_t* origins) {
  static constexpr Escape kReferences[] = {
      {"&amp;", '&'},  {"&lt;", '<'},  {"&gt;", '>'},   {"&quot;", '"'}, {"&apos;", '\''}, {"&#91;", '['},
      {"&#93;", ']'},  {"&#124;", '|'}, {"&bar;", '|'}, {"&bra;", '['},  {"&ket;", ']'},
  };
  return ReplaceInPlace(begin, end, kReferences, std::size(kReferences), false, scans, origins);
}

bool MayBeRewritten(const char* begin, const char* end) {
  // The machine's kernel, the portable twins for the scalar one: a search.
  static const ScanKernels& scans = KernelScans(ActiveKernel());
  return scans.find_either(begin, begin, end, '&', '@') != end || scans.find_either(begin, begin, end, '\r', '\n') != end;
}

char* WithoutLineBreaks(char* begin, char* end, bool clean, const ScanKernels* scans, std::uint32_t* origins) {
  if (clean || (scans != nullptr && scans->find_either(begin, begin, end, '\r', '\n') == end)) return end;
  return basic_method::RemoveLineBreaks(begin, end, origins);
}

}  // namespace decoder_detokenizer
