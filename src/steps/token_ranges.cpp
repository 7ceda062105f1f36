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

}  // namespace

void RangeRecord::Start(const char* begin, const char* end, std::size_t out_begin) {
  line_ = begin;
  out_begin_ = out_begin;
  units_.clear();
  origins_.resize(static_cast<std::size_t>(end - begin));
  // A token starts at each byte other than the space that follows a space
  // or the line's start; without a branch a byte, and with only the count
  // carried from one byte to the next.
  std::uint32_t* const origins = origins_.data();
  const std::size_t size = origins_.size();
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
  tokens_ = started;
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

void RangeRecord::Finish(const std::string& out, std::vector<TextRange>& ranges) const {
  ranges.assign(tokens_, TextRange(kUnset, 0));
  for (const UnitRecord& unit : units_) {
    if (Verbatim(unit, out)) {
      for (const Run& run : runs_) Give(ranges, run.token, run.begin - out_begin_, run.end - out_begin_);
      continue;
    }
    // A form: the unit's output, but its outer spaces, is the first token's
    // it read (which the pass took the form for).
    std::size_t first = unit.out_begin;
    std::size_t last = unit.out_end;
    while (first < last && out[first] == ' ') ++first;
    while (last > first && out[last - 1] == ' ') --last;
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

void ResizeRanges(std::vector<TextRange>& ranges, std::size_t at, std::size_t before, std::size_t after) {
  if (before == after) return;
  const auto moved = [&](std::size_t offset) {
    if (offset <= at) return offset;
    if (offset >= at + before) return offset - before + after;
    return at + std::min(offset - at, after);
  };
  for (TextRange& range : ranges) {
    // A range that holds the rewritten bytes takes all of them.
    const bool holds = range.first <= at && range.second >= at + before && range.second > range.first;
    range.first = moved(range.first);
    range.second = holds ? range.second - before + after : moved(range.second);
  }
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
