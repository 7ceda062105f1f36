/*
 * Turns the UTF-8 of Python items into running text by handing a LinePass one line at a time. Line
 * ends are cut off before the pass and handled here, and results are added after whatever output
 * already holds.
 */
#include "python/src/conversions.h"

#include <cstring>

namespace detoken_python {

using decoder_detokenizer::LinePass;

void SetEncodeError(PyObject* object) {
  Py_ssize_t size;
  // The returned pointer is ignored; the call matters only for the error it leaves set when
  // encoding fails.
  PyUnicode_AsUTF8AndSize(object, &size);
}

void AppendLines(const LinePass& pass, char* begin, char* end, std::string& output) {
  for (;;) {
    auto* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    // The rest after the last line feed goes to the pass even when empty, as after "a\n".
    if (feed == nullptr) {
      pass.AppendLine(begin, end, output);
      return;
    }
    // For "a\r\nb" the pass gets "a", then "\r\n" is copied unchanged.
    char* line_end = feed > begin && feed[-1] == '\r' ? feed - 1 : feed;
    pass.AppendLine(begin, line_end, output);
    output.append(line_end, feed + 1);
    begin = feed + 1;
  }
}

void AppendItem(const LinePass& pass, char* begin, char* end, std::string& output) {
  // Drops one line end at most: "a\n\n" becomes "a\n".
  if (end > begin && end[-1] == '\n') {
    --end;
    if (end > begin && end[-1] == '\r') --end;
  }
  AppendLines(pass, begin, end, output);
}

bool AppendLineWithRanges(const LinePass& pass, char* begin, char* end, bool characters, std::string& output,
                          std::vector<decoder_detokenizer::TextRange>& ranges, RangesWork& work) {
  if (end > begin && end[-1] == '\n') {
    --end;
    if (end > begin && end[-1] == '\r') --end;
  }
  if (std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)) != nullptr) return false;
  const std::size_t start = output.size();
  pass.AppendLineWithRanges(begin, end, output, ranges, work.record);
  if (characters &&
      !decoder_detokenizer::RangesInCharacters(output.data() + start, output.data() + output.size(), ranges)) {
    // Copied out first, because the text is rewritten in place from start; earlier output stays.
    work.scratch.assign(output, start, std::string::npos);
    output.resize(start);
    decoder_detokenizer::AppendWellFormed(work.scratch.data(), work.scratch.data() + work.scratch.size(), output);
  }
  return true;
}

std::string LineFeedInside(const char* method) {
  return std::string(method) + "() takes single lines: this text holds a line feed before its end";
}

}  // namespace detoken_python
