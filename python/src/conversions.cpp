#include "python/src/conversions.h"

#include <cstring>

namespace detoken_python {

using decoder_detokenizer::LinePass;

void SetEncodeError(PyObject* object) {
  Py_ssize_t size;
  PyUnicode_AsUTF8AndSize(object, &size);
}

void AppendLines(const LinePass& pass, char* begin, char* end, std::string& output) {
  for (;;) {
    auto* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    if (feed == nullptr) {
      pass.AppendLine(begin, end, output);
      return;
    }
    char* line_end = feed > begin && feed[-1] == '\r' ? feed - 1 : feed;
    pass.AppendLine(begin, line_end, output);
    output.append(line_end, feed + 1);
    begin = feed + 1;
  }
}

void AppendItem(const LinePass& pass, char* begin, char* end, std::string& output) {
  if (end > begin && end[-1] == '\n') {
    --end;
    if (end > begin && end[-1] == '\r') --end;
  }
  AppendLines(pass, begin, end, output);
}

}  // namespace detoken_python
