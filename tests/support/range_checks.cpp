/*
 * Holds a pass that reports token ranges to its rules by running one line through it twice,
 * without ranges and with them, and describing the first disagreement as text. RangeFault first
 * settles the text, then the number of ranges, then their layout, and last the bytes each token
 * maps to, because the later steps index by what the earlier ones have established. The UTF-8 and
 * escape helpers decide which tokens have a mapping strict enough to test. A fixed table names the
 * passes held to this and the sets they run on, and GivesRanges answers from the same table.
 */
#include "support/range_checks.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "passes/chinese.h"

namespace detoken_testing {

using decoder_detokenizer::TextRange;

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Its views point at string literals, which last as long.
const std::vector<PassWithRanges>& PassesWithRanges() {
  // Each pass joins this list, with its sets, once it reports its units.
  static const std::vector<PassWithRanges> passes = {
      {"en", "classic",
       {"en.tok", "lang/en-fortunes.tok", "lang/en-fortunes.a.tok", "lang/en-licenses.tok", "lang/en-licenses.a.tok",
        "subword/en-fortunes.bpe", "subword/en-fortunes.spm"}},
      {"en", "original",
       {"en.tok", "lang/en-fortunes.tok", "lang/en-fortunes.a.tok", "lang/en-licenses.tok", "lang/en-licenses.a.tok",
        "subword/en-fortunes.bpe", "subword/en-fortunes.spm"}},
      {"zh", "classic",
       {"zh.tok", "lang/zh-fortunes.tok", "lang/zh-fortunes.char.tok", "subword/zh-fortunes.bpe",
        "subword/zh-fortunes.spm"}},
      {"zh", "mixed",
       {"zh.tok", "lang/zh-fortunes.tok", "lang/zh-fortunes.char.tok", "subword/zh-fortunes.bpe",
        "subword/zh-fortunes.spm"}},
      // The languages on the shared engine: each on its sets, and those
      // without a set of their own on a set of a language near them (the
      // same marks, or an apostrophe inside words: tr and uk on German and
      // Russian text that has them); the generic rules on a few.
      {"fr", "original", {"lang/fr.tok", "lang/fr.a.tok", "subword/fr.bpe", "subword/fr.spm"}},
      {"de", "original", {"lang/de.tok", "lang/de.a.tok", "subword/de.bpe", "subword/de.spm"}},
      {"it", "original", {"lang/it.tok", "lang/it.a.tok"}},
      {"es", "original", {"lang/es.tok", "lang/es.a.tok"}},
      {"pt", "original", {"lang/pt.tok", "lang/pt.a.tok"}},
      {"cs", "original", {"lang/cs.tok", "lang/cs.a.tok"}},
      {"pl", "original", {"lang/pl.tok", "lang/pl.a.tok"}},
      {"ru", "original", {"lang/ru.tok", "lang/ru.a.tok", "subword/ru.bpe", "subword/ru.spm"}},
      {"fi", "original", {"lang/fi.tok", "lang/fi.a.tok"}},
      {"nl", "original", {"lang/nl.tok", "lang/nl.a.tok"}},
      {"ja", "original", {"lang/ja.tok", "lang/ja.char.tok", "subword/ja.bpe", "subword/ja.spm"}},
      {"ko", "original", {"lang/ja.char.tok"}},
      {"sv", "original", {"lang/fi.tok"}},
      {"da", "original", {"lang/de.tok"}},
      {"sk", "original", {"lang/cs.tok"}},
      {"sl", "original", {"lang/cs.a.tok"}},
      {"hr", "original", {"lang/pl.tok"}},
      {"hu", "original", {"lang/fi.a.tok"}},
      {"ro", "original", {"lang/it.tok"}},
      {"bg", "original", {"lang/ru.tok"}},
      {"uk", "original", {"lang/ru.a.tok"}},
      {"tr", "original", {"lang/de.a.tok"}},
      {"ca", "original", {"lang/es.tok"}},
      {"ga", "original", {"lang/en-fortunes.tok"}},
      {"", "original", {"lang/fr.tok", "lang/de.a.tok", "lang/ja.tok", "lang/en-licenses.a.tok", "subword/ru.bpe"}},
  };
  return passes;
}

// Language and style must both match exactly: an entry whose language is listed only under another
// style gives false. The empty language is matched like the others, by the last row.
bool GivesRanges(const decoder_detokenizer::PassEntry& entry) {
  for (const PassWithRanges& pass : PassesWithRanges()) {
    if (pass.language == entry.language && pass.style == entry.style) return true;
  }
  return false;
}

// The tokens are views into line and copy nothing, so the buffer behind line must outlive them. A
// run of spaces yields no empty token: "a  b " gives "a" and "b". Only the space separates; a tab
// stays within its token.
std::vector<std::string_view> TokensOf(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    // For the last token find gives npos, which min turns into the end of the line.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    tokens.push_back(line.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// The ranges are half-open, so an empty one prints with equal ends, as in "[3,3)". No ranges at
// all give "".
std::string RangesText(const std::vector<TextRange>& ranges) {
  std::string text;
  for (const TextRange& range : ranges) {
    if (!text.empty()) text += ' ';
    text += "[" + std::to_string(range.first) + "," + std::to_string(range.second) + ")";
  }
  return text;
}

namespace {

// The code point of the well-formed UTF-8 sequence at text[at], with its
// length, or 0 for none.
std::size_t Decode(std::string_view text, std::size_t at, std::uint32_t& c) {
  // The cast keeps bytes from 0x80 up positive where char is signed; without it the comparisons
  // below would go wrong.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char b0 = byte(0);
  std::size_t length;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  // The ranges of lead bytes leave out 0xC0 and 0xC1, which could only begin an overlong form,
  // continuation bytes, and those above 0xF4.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    c = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    c = b0 & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop reads its
  // continuation bytes.
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9 the lead leaves 0x03, and 0x03 << 6 | 0x29
    // is 0xE9, "é".
    c = c << 6 | (byte(k) & 0x3Fu);
  }
  // Indexed by length, this is the least code point that needs that many bytes, so overlong forms
  // fail: E0 80 80 decodes to 0, below 0x800. The next line also refuses surrogates and values
  // past the end of Unicode, such as F4 90 80 80, which is 0x110000.
  static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return length;
}

// Letters and digits of the scripts the corpora are written in, and the
// marks that combine with them.
bool IsLetterOrDigit(std::uint32_t c) {
  // Both ends of a run are included. The gaps matter: 0xD7 and 0xF7, the signs × and ÷, lie
  // between runs of letters and must not count as letters.
  static const std::pair<std::uint32_t, std::uint32_t> kRuns[] = {
      {'0', '9'},         {'A', 'Z'},         {'a', 'z'},         {0xAA, 0xAA},       {0xB5, 0xB5},
      {0xBA, 0xBA},       {0xC0, 0xD6},       {0xD8, 0xF6},       {0xF8, 0x2AF},      {0x300, 0x36F},
      {0x370, 0x373},     {0x376, 0x377},     {0x37B, 0x37D},     {0x386, 0x386},     {0x388, 0x3FF},
      {0x400, 0x481},     {0x48A, 0x52F},     {0x531, 0x556},     {0x561, 0x587},     {0x5D0, 0x5EA},
      {0x620, 0x64A},     {0x660, 0x669},     {0x1E00, 0x1FFF},   {0x3041, 0x3096},   {0x30A1, 0x30FA},
      {0x30FC, 0x30FE},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xAC00, 0xD7A3},   {0xFF10, 0xFF19},
      {0xFF21, 0xFF3A},   {0xFF41, 0xFF5A},   {0x20000, 0x2FA1F},
  };
  for (const auto& [low, high] : kRuns) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

// One malformed sequence or one other character, such as the apostrophe of "don't", makes the
// whole token false, which spares it the strict check that it maps to itself.
bool IsLettersOrDigits(std::string_view token) {
  for (std::size_t at = 0; at < token.size();) {
    std::uint32_t c = 0;
    const std::size_t length = Decode(token, at, c);
    if (length == 0 || !IsLetterOrDigit(c)) return false;
    at += length;
  }
  // An empty token never enters the loop, so it has to be refused here.
  return !token.empty();
}

// The escapes that some pass undoes, and their characters.
constexpr std::pair<std::string_view, char> kEscapes[] = {
    {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},   {"&quot;", '"'}, {"&apos;", '\''}, {"&#91;", '['},
    {"&#93;", ']'},  {"&#124;", '|'}, {"&bar;", '|'},  {"&bra;", '['},  {"&ket;", ']'},
};

// Whether token k of tokens is a piece that joins the one before it into a
// word, under form.
bool JoinsThePieceBefore(const std::vector<std::string_view>& tokens, std::size_t k,
                         const decoder_detokenizer::SubwordForm& form) {
  // The first token has none before it, and this test also keeps the index k - 1 below in range.
  if (k == 0) return false;
  if (form.step == decoder_detokenizer::SubwordStep::kContinuationMarks) {
    const std::string_view before = tokens[k - 1];
    // The mark sits on the earlier piece: in "lo@@ w" the second token joins because the first
    // ends in "@@".
    return before.size() >= 2 && before.substr(before.size() - 2) == "@@";
  }
  return tokens[k].compare(0, 3, "\xE2\x96\x81") != 0;  // a piece without a ▁ goes on the word
}

// The text of a piece for the search below: a byte piece of "&" or ";"
// (SentencePiece's <0x26>, <0x3B>) is that byte.
std::string_view PieceText(std::string_view piece) {
  if (piece == "<0x26>") return "&";
  if (piece == "<0x3B>") return ";";
  return piece;
}

// Whether token k is inside an escape that an earlier piece of its word
// began: an "&" with no ";" after it in the pieces before.
bool InsideAnEscape(const std::vector<std::string_view>& tokens, std::size_t k,
                    const decoder_detokenizer::SubwordForm* form) {
  // Without a subword form, or with one whose pass_after is false, no token is excused from
  // mapping to itself.
  if (form == nullptr || !form->pass_after) return false;
  // The walk goes back one piece at a time, the index dropping inside the body, and stops at the
  // start of the word. For "&", "quot", ";" as joined pieces, the last one finds neither sign in
  // "quot", goes on to "&" and returns true.
  for (std::size_t piece = k; JoinsThePieceBefore(tokens, piece, *form);) {
    const std::string_view before = PieceText(tokens[--piece]);
    const std::size_t amp = before.rfind('&');
    const std::size_t semicolon = before.rfind(';');
    // Within one piece the sign nearest its end decides: "a;&" leaves an escape open, while "&lt;"
    // has closed its own and gives false on the next line.
    if (amp != std::string_view::npos && (semicolon == std::string_view::npos || semicolon < amp)) return true;
    if (semicolon != std::string_view::npos) return false;
  }
  return false;
}

}  // namespace

std::string RangeFault(const decoder_detokenizer::LinePass& pass, const std::string& line, const RangeCheck& check) {
  // Each run gets its own copy of the line, so nothing it does to those bytes can reach the other
  // run, or line itself, which the tokens and the messages still need.
  std::string plain_line = line;
  std::string expected;
  pass.AppendLine(plain_line.data(), plain_line.data() + plain_line.size(), expected);
  std::string ranged_line = line;
  std::string text;
  std::vector<TextRange> ranges;
  decoder_detokenizer::RangeRecord record;
  pass.AppendLineWithRanges(ranged_line.data(), ranged_line.data() + ranged_line.size(), text, ranges, record);

  // The references let a message show the text and ranges as the pass left them. The result is
  // never empty, so it cannot be taken for success.
  const auto fault = [&](const std::string& what) {
    return what + "\n  line:   [" + line + "]\n  text:   [" + text + "]\n  ranges: " + RangesText(ranges);
  };
  if (text != expected) return fault("the text is not the pass's without ranges [" + expected + "]");
  const std::vector<std::string_view> tokens = TokensOf(line);
  // The counts must agree before the last loop, which uses one index for both tokens and ranges.
  if (ranges.size() != tokens.size()) {
    return fault(std::to_string(ranges.size()) + " ranges for " + std::to_string(tokens.size()) + " tokens");
  }
  std::size_t at = 0;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const TextRange& range = ranges[k];
    // Here at is the end of the range before, so [0,2) followed by [1,3) fails because 1 is less
    // than 2. An empty range is allowed, for a token that leaves no bytes of its own.
    if (range.first < at || range.second < range.first || range.second > text.size()) {
      return fault("range " + std::to_string(k) + " is out of order, overlaps or leaves the text");
    }
    for (std::size_t b = at; b < range.first; ++b) {
      if (text[b] != ' ') return fault("byte " + std::to_string(b) + " is outside every range and no space");
    }
    at = range.second;
  }
  // The same rule holds after the last range; for a line without tokens it covers the whole text.
  for (std::size_t b = at; b < text.size(); ++b) {
    if (text[b] != ' ') return fault("byte " + std::to_string(b) + " is outside every range and no space");
  }
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const std::string_view token = tokens[k];
    const std::string got = text.substr(ranges[k].first, ranges[k].second - ranges[k].first);
    if (IsLettersOrDigits(token) && !InsideAnEscape(tokens, k, check.form)) {
      std::string capital(token);
      // The rule is applied to the token alone, from offset 0. Both spellings are accepted, since
      // this loop does not work out which token starts a line.
      if (check.capitals != nullptr) decoder_detokenizer::CapitalizeLineStarts(capital, 0, *check.capitals);
      if (got != token && got != capital) {
        return fault("token " + std::to_string(k) + " [" + std::string(token) + "] maps to [" + got + "]");
      }
      continue;
    }
    // Only a token that is exactly one escape is tested here. Other tokens, such as punctuation,
    // are held to the layout checks alone.
    for (const auto& [escape, character] : kEscapes) {
      if (token != escape) continue;
      bool mapped = got == escape || got == std::string(1, character);
      for (int mark = 0; mark < decoder_detokenizer::kMarkCount; ++mark) {
        if (decoder_detokenizer::kMarks[mark] != character) continue;
        // An empty form is skipped, or an empty range would match it and pass as a mapped escape.
        // For "&quot;" the accepted results are the escape, the plain quote, and the first or
        // second form of that mark.
        mapped = mapped || (!pass.First(mark).empty() && got == pass.First(mark)) ||
                 (!pass.Second(mark).empty() && got == pass.Second(mark));
      }
      if (!mapped) return fault("escape " + std::to_string(k) + " [" + std::string(token) + "] maps to [" + got + "]");
    }
  }
  return "";
}

}  // namespace detoken_testing
