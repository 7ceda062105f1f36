#include "cli/json_lines.h"

#include <cstring>
#include <vector>

namespace detoken_cli {

namespace {

using decoder_detokenizer::TextRange;

// Appends text as a JSON string: the quotation mark, the backslash and the
// control characters escaped as json.dumps escapes them.
void AppendJsonString(const std::string& text, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // the start of the bytes not yet appended
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, at - run);
    run = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text, run, std::string::npos);
  out += '"';
}

void AppendNumber(std::size_t n, std::string& out) {
  char digits[24];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(p, static_cast<std::size_t>(digits + sizeof digits - p));
}

// What a worker keeps from line to line, so that a run allocates only while
// its lines grow.
struct Scratch {
  decoder_detokenizer::RangeRecord record;
  std::vector<TextRange> ranges;
  std::string text;
  std::string well_formed;
};

}  // namespace

std::uint64_t AppendJsonLines(const decoder_detokenizer::LinePass& pass, char* begin, char* end, std::string& out) {
  thread_local Scratch scratch;
  std::uint64_t lines = 0;
  while (begin != end) {
    char* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (feed == nullptr) feed = end;
    // A line's own end is "\n" or "\r\n", as a line of Python's is.
    char* const line_end = feed > begin && feed[-1] == '\r' ? feed - 1 : feed;
    scratch.text.clear();
    pass.AppendLineWithRanges(begin, line_end, scratch.text, scratch.ranges, scratch.record);
    const bool well_formed = decoder_detokenizer::RangesInCharacters(
        scratch.text.data(), scratch.text.data() + scratch.text.size(), scratch.ranges);
    const std::string* text = &scratch.text;
    if (!well_formed) {
      scratch.well_formed.clear();
      decoder_detokenizer::AppendWellFormed(scratch.text.data(), scratch.text.data() + scratch.text.size(),
                                            scratch.well_formed);
      text = &scratch.well_formed;
    }
    out += "{\"text\": ";
    AppendJsonString(*text, out);
    out += ", \"ranges\": [";
    for (std::size_t k = 0; k < scratch.ranges.size(); ++k) {
      if (k > 0) out += ", ";
      out += '[';
      AppendNumber(scratch.ranges[k].first, out);
      out += ", ";
      AppendNumber(scratch.ranges[k].second, out);
      out += ']';
    }
    out += "]}\n";
    ++lines;
    begin = feed == end ? end : feed + 1;
  }
  // A very long line's buffers go once it has passed.
  constexpr std::size_t kKeep = std::size_t{1} << 22;
  if (scratch.text.capacity() > kKeep || scratch.well_formed.capacity() > kKeep) scratch = Scratch();
  return lines;
}

}  // namespace detoken_cli
