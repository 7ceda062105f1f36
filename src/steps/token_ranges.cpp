#include "steps/token_ranges.h"

#include <algorithm>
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
  std::uint32_t token = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < origins_.size(); ++i) {
    if (begin[i] == ' ') {
      if (in_token) ++token;
      in_token = false;
      origins_[i] = kNoToken;
    } else {
      in_token = true;
      origins_[i] = token;
    }
  }
  tokens_ = token + (in_token ? 1 : 0);
}

bool RangeRecord::Verbatim(const UnitRecord& unit, const std::string& out, std::vector<TextRange>* ranges) const {
  // Walk the unit's input and output together, the spaces between tokens
  // aside: where they agree byte for byte, each output byte is its input
  // byte's. A space of the output that no input byte matches is the pass's.
  std::size_t i = unit.from;
  std::size_t j = unit.out_begin;
  for (;;) {
    while (i < unit.to && origins_[i] == kNoToken) ++i;
    while (j < unit.out_end && out[j] == ' ' && (i == unit.to || line_[i] != ' ')) ++j;
    if (i == unit.to || j == unit.out_end) return i == unit.to && j == unit.out_end;
    if (line_[i] != out[j]) return false;
    if (ranges != nullptr) Give(*ranges, origins_[i], j - out_begin_, j + 1 - out_begin_);
    ++i;
    ++j;
  }
}

void RangeRecord::Finish(const std::string& out, std::vector<TextRange>& ranges) const {
  ranges.assign(tokens_, TextRange(kUnset, 0));
  for (const UnitRecord& unit : units_) {
    if (Verbatim(unit, out, nullptr)) {
      Verbatim(unit, out, &ranges);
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

}  // namespace decoder_detokenizer
