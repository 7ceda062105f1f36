// Python's str and bytes items as the library reads them: an item's code
// units, read with the interpreter lock and used without it, their UTF-8,
// and the running text of an item's lines. Internal to the module.
#ifndef DETOKEN_PYTHON_CONVERSIONS_H_
#define DETOKEN_PYTHON_CONVERSIONS_H_

#include <Python.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "python/src/text_codec.h"

namespace detoken_python {

// A str or bytes item as its code units: for a str the units Python holds
// (kind 1, 2 or 4 bytes each), for bytes the bytes (kind 0). Read without
// the lock while the item is held.
struct Item {
  const void* data = nullptr;
  std::size_t length = 0;
  int kind = 0;
};

// With the lock: the code units of object into item; false, with a
// TypeError set ("<takes>, not int"), for anything but str or bytes.
// Inline, as Utf8Of: the calling thread reads every item of a run with the
// lock held, and the workers convert every line.
inline bool ReadItem(PyObject* object, const char* takes, Item& item) {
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

// The UTF-8 of an item into text (bytes as they are); false at a surrogate.
inline bool Utf8Of(const Item& item, Buffer& text) {
  text.clear();
  if (item.kind == 0) {
    std::memcpy(text.Extend(item.length), item.data, item.length);
    text.Shrink(text.data() + item.length);
    return true;
  }
  return detoken_python::AppendUtf8(item.data, item.length, item.kind, text);
}

// Sets the UnicodeEncodeError that Python gives for a str with a lone
// surrogate.
void SetEncodeError(PyObject* object);

// Appends the running text of the lines of [begin, end) to output, each
// line on its own, with its line end ("\n" or "\r\n") as it was. The pass
// may rewrite the bytes of a line.
void AppendLines(const decoder_detokenizer::LinePass& pass, char* begin, char* end, std::string& output);

// Appends the running text of one item of an iterable of lines: the lines
// of the text without its own line end, as a file's lines have one; a line
// break inside it stays.
void AppendItem(const decoder_detokenizer::LinePass& pass, char* begin, char* end, std::string& output);

// What one line and where its tokens went take, kept from line to line.
struct RangesWork {
  decoder_detokenizer::RangeRecord record;
  std::string scratch;
};

// Appends the running text of the line [begin, end) (the UTF-8 of an item,
// without its own line end, "\n" or "\r\n", as a file's lines have one) to
// output, and sets ranges to where each of its tokens went: in characters
// when characters (for a str; the text's bytes that are not UTF-8 are then
// written as U+FFFD, one for each ill-formed subpart, as the command's
// --json writes them), else in bytes. False, with nothing appended, when a
// line feed stands inside the line: it is more than one line.
bool AppendLineWithRanges(const decoder_detokenizer::LinePass& pass, char* begin, char* end, bool characters,
                          std::string& output, std::vector<decoder_detokenizer::TextRange>& ranges,
                          RangesWork& work);

// The error for an item that AppendLineWithRanges refused, for method.
std::string LineFeedInside(const char* method);

}  // namespace detoken_python

#endif  // DETOKEN_PYTHON_CONVERSIONS_H_
