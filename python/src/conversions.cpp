#include "python/src/conversions.h"

#include <cstring>

namespace detoken_python {

using decoder_detokenizer::LinePass;

bool ReadItem(PyObject* object, const char* takes, Item& item) {
  if (PyUnicode_Check(object)) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(object) != 0) return false;
#endif
    item.data = PyUnicode_DATA(object);
    item.length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(object));
    item.kind = PyUnicode_KIND(object);
    return true;
  }
  if (PyBytes_Check(object)) {
    item.data = PyBytes_AS_STRING(object);
    item.length = static_cast<std::size_t>(PyBytes_GET_SIZE(object));
    item.kind = 0;
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s, not %.200s", takes, Py_TYPE(object)->tp_name);
  return false;
}

bool Utf8Of(const Item& item, Buffer& text) {
  text.clear();
  if (item.kind == 0) {
    std::memcpy(text.Extend(item.length), item.data, item.length);
    text.Shrink(text.data() + item.length);
    return true;
  }
  return detoken_python::AppendUtf8(item.data, item.length, item.kind, text);
}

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
