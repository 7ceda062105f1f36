#include "steps/token_ranges.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace decoder_detokenizer {

namespace {

constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();

// Widens token's range to take [from, to).
void Give(std::vector<TextRange>& ranges, std::uint32_t token, std::size_t from, std::size_t to) {
  if (token >= ranges.size()) return;  // kNoToken among them
  TextRange& range = ranges[token];
  range.first = std::min(range.first, from);
  range.second = std::max(range.second, to);
}

// The number of tokens that start in [from, to) of line: bytes other than
// the space after a space or the line's start. A sum over the bytes, which
// the compiler does many bytes at a time.
std::uint32_t TokensStarting(const char* line, std::size_t from, std::size_t to) {
  std::uint32_t started = 0;
  std::size_t i = from;
  if (i == 0 && i < to) started = line[i++] != ' ';
  for (; i < to; ++i) started += static_cast<std::uint32_t>((line[i] != ' ') & (line[i - 1] == ' '));
  return started;
}

// [*first, *last) of text without the spaces at its ends.
void TrimSpaces(const char* text, std::size_t* first, std::size_t* last) {
  while (*first < *last && text[*first] == ' ') ++*first;
  while (*last > *first && text[*last - 1] == ' ') --*last;
}

}  // namespace

void RangeRecord::Start(const char* begin, const char* end, std::size_t out_begin, bool unchanged) {
  line_ = begin;
  size_ = static_cast<std::size_t>(end - begin);
  out_begin_ = out_begin;
  units_.clear();
  unchanged_ = unchanged;
  origins_made_ = false;
  tokens_ = unchanged ? TokensStarting(begin, 0, size_) : MakeOrigins();
}

std::uint32_t RangeRecord::MakeOrigins() const {
  if (origins_made_) return static_cast<std::uint32_t>(tokens_);
  origins_made_ = true;
  const char* const begin = line_;
  origins_.resize(size_);
  // A token starts at each byte other than the space that follows a space
  // or the line's start; without a branch a byte, and with only the count
  // carried from one byte to the next.
  std::uint32_t* const origins = origins_.data();
  const std::size_t size = size_;
  std::uint32_t started = 0;  // tokens started so far
  if (size > 0) {
    started = begin[0] != ' ';
    origins[0] = begin[0] == ' ' ? kNoToken : 0;
  }
  for (std::size_t i = 1; i < size; ++i) {
    const bool space = begin[i] == ' ';
    started += static_cast<std::uint32_t>(!space & (begin[i - 1] == ' '));
    origins[i] = (started - 1) | (0u - static_cast<std::uint32_t>(space));  // a space: kNoToken, all ones
  }
  return started;
}

bool RangeRecord::Verbatim(const UnitRecord& unit, const std::string& out) const {
  // Walk the unit's input and output together: a byte that both have next
  // is the input byte's (the spaces between tokens are no token's); else a
  // space of the input is one the pass dropped (a space that a step wrote
  // for a token, as a byte piece <0x20>, too), a space of the output one it
  // wrote, and anything else means that the unit wrote other bytes than it
  // read. The bytes each token gave go to runs_, a run of output bytes at a
  // time.
  runs_.clear();
  const char* const line = line_;
  const char* const text = out.data();
  const std::uint32_t* const origins = origins_.data();
  const std::size_t to = unit.to;
  const std::size_t out_end = unit.out_end;
  std::size_t i = unit.from;
  std::size_t j = unit.out_begin;
  for (;;) {
    if (i < to && j < out_end && line[i] == text[j]) {
      const std::uint32_t token = origins[i];
      const std::size_t run = j;
      do {
        ++i;
        ++j;
      } while (i < to && j < out_end && line[i] == text[j] && origins[i] == token);
      if (token != kNoToken) runs_.push_back({token, run, j});
    } else if (i < to && line[i] == ' ') {
      ++i;
    } else if (j < out_end && text[j] == ' ') {
      ++j;
    } else {
      return i == to && j == out_end;
    }
  }
}

bool RangeRecord::VerbatimTokens(const UnitRecord& unit, const std::string& out, std::uint32_t first) const {
  // Each token of the unit in turn, its bytes next in the output after the
  // spaces the pass wrote: what Verbatim finds a byte at a time, when no
  // step moved a byte.
  runs_.clear();
  const char* const line = line_;
  const char* const text = out.data();
  std::uint32_t token = first;
  std::size_t i = unit.from;
  std::size_t j = unit.out_begin;
  for (;;) {
    while (i < unit.to && line[i] == ' ') ++i;
    while (j < unit.out_end && text[j] == ' ') ++j;
    if (i == unit.to) return j == unit.out_end;
    std::size_t token_end = i + 1;
    while (token_end < unit.to && line[token_end] != ' ') ++token_end;
    const std::size_t length = token_end - i;
    if (unit.out_end - j < length || std::memcmp(line + i, text + j, length) != 0) return false;
    runs_.push_back({token++, j, j + length});
    i += length;
    j += length;
  }
}

void RangeRecord::Finish(const std::string& out, std::vector<TextRange>& ranges) const {
  ranges.assign(tokens_, TextRange(kUnset, 0));
  // Of an unchanged line, the tokens that start before counted_to.
  std::size_t counted_to = 0;
  std::uint32_t counted = 0;
  const auto give_runs = [&] {
    for (const Run& run : runs_) Give(ranges, run.token, run.begin - out_begin_, run.end - out_begin_);
  };
  for (const UnitRecord& unit : units_) {
    std::size_t first = unit.out_begin;
    std::size_t last = unit.out_end;
    TrimSpaces(out.data(), &first, &last);
    if (unchanged_) {
      std::size_t first_in = unit.from;
      std::size_t last_in = unit.to;
      TrimSpaces(line_, &first_in, &last_in);
      if (first_in == last_in) continue;  // spaces, no token's
      counted += TokensStarting(line_, counted_to, first_in + 1);
      const std::uint32_t token = counted - 1;
      const std::uint32_t more = TokensStarting(line_, first_in + 1, last_in);
      counted += more;
      counted_to = last_in;
      // A unit of one token: its output, but the outer spaces, is the
      // token's, whether its bytes or a form.
      if (more == 0) {
        if (first < last) Give(ranges, token, first - out_begin_, last - out_begin_);
        continue;
      }
      if (VerbatimTokens(unit, out, token)) {
        give_runs();
        continue;
      }
      MakeOrigins();
    }
    if (Verbatim(unit, out)) {
      give_runs();
      continue;
    }
    // A form: the unit's output, but its outer spaces, is the first token's
    // it read (which the pass took the form for).
    for (std::size_t k = unit.from; k < unit.to; ++k) {
      if (origins_[k] != kNoToken) {
        if (first < last) Give(ranges, origins_[k], first - out_begin_, last - out_begin_);
        break;
      }
    }
  }
  // A token that wrote nothing stands where the one before it ended.
  std::size_t at = 0;
  for (TextRange& range : ranges) {
    if (range.first == kUnset) {
      range = TextRange(at, at);
    } else {
      range.first = std::max(range.first, at);
      at = std::max(range.second, range.first);
      range.second = at;
    }
  }
}

std::size_t& RangesThatFollow::Offset(std::size_t k) {
  TextRange& range = (*ranges_)[k / 2];
  return k % 2 == 0 ? range.first : range.second;
}

void RangesThatFollow::Rewrite(std::size_t at, std::size_t before, std::size_t after) {
  // The offsets not yet moved are those of the text as it was; the
  // rewrite's place in it is at less the moves before.
  const std::size_t was = at - shift_;
  const std::size_t offsets = 2 * ranges_->size();
  // Offsets at or before the rewrite are where they will stay; those inside
  // it end within what it wrote; those after it wait, with one more move.
  for (; next_ < offsets && Offset(next_) <= was; ++next_) Offset(next_) += shift_;
  for (; next_ < offsets && Offset(next_) < was + before; ++next_) Offset(next_) = at + std::min(Offset(next_) - was, after);
  shift_ += after - before;
}

void RangesThatFollow::Finish() {
  for (const std::size_t offsets = 2 * ranges_->size(); next_ < offsets; ++next_) Offset(next_) += shift_;
}

void ResizeRanges(std::vector<TextRange>& ranges, std::size_t at, std::size_t before, std::size_t after) {
  RangesThatFollow follow(ranges);
  follow.Rewrite(at, before, after);
  follow.Finish();
}

namespace {

// The length of the well-formed UTF-8 sequence at p (of the n bytes left),
// or, with *whole false, of the maximal ill-formed subpart there: the lead
// byte and the continuation bytes that could still have made a sequence of
// it. Each continuation byte's range is the one Unicode's table of
// well-formed sequences gives, which keeps out overlong forms, surrogates
// and what lies past U+10FFFF.
std::size_t SequenceAt(const unsigned char* p, std::size_t n, bool* whole) {
  const unsigned char lead = p[0];
  *whole = true;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *whole = false;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k == n || p[k] < low || p[k] > high) {
      *whole = false;
      return k;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

}  // namespace

bool RangesInCharacters(const char* begin, const char* end, std::vector<TextRange>& ranges) {
  const auto* const text = reinterpret_cast<const unsigned char*>(begin);
  const auto size = static_cast<std::size_t>(end - begin);
  // Most lines of most languages written in Latin letters are ASCII, whose
  // bytes are its characters: one look, eight bytes at a time.
  std::uint64_t high = 0;
  std::size_t look = 0;
  for (; look + 8 <= size; look += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + look, 8);
    high |= word;
  }
  for (; look < size; ++look) high |= text[look];
  if ((high & 0x8080808080808080ULL) == 0) return true;
  bool well_formed = true;
  std::size_t at = 0;          // the byte the walk has reached
  std::size_t characters = 0;  // that start before at
  // Each offset in turn, begin and end of each range, in order: the walk
  // goes on to the first character boundary at or after it.
  const auto to_characters = [&](std::size_t& offset) {
    while (at < offset) {
      if (text[at] < 0x80) {
        ++at;
      } else {
        bool whole;
        at += SequenceAt(text + at, size - at, &whole);
        well_formed = well_formed && whole;
      }
      ++characters;
    }
    offset = characters;
  };
  for (TextRange& range : ranges) {
    to_characters(range.first);
    to_characters(range.second);
  }
  // The rest, for whether the text is well formed.
  while (at < size && well_formed) {
    if (text[at] < 0x80) {
      ++at;
    } else {
      bool whole;
      at += SequenceAt(text + at, size - at, &whole);
      well_formed = whole;
    }
  }
  return well_formed;
}

void AppendWellFormed(const char* begin, const char* end, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  while (p != stop) {
    bool whole;
    const std::size_t n = SequenceAt(p, static_cast<std::size_t>(stop - p), &whole);
    if (whole) {
      out.append(reinterpret_cast<const char*>(p), n);
    } else {
      out += "\xEF\xBF\xBD";
    }
    p += n;
  }
}

}  // namespace decoder_detokenizer
