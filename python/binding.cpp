// The Python module detoken._detoken: a thin binding over the library's line
// passes (LinePass), the ordered pipeline and the command's filter. It
// converts strings and releases the interpreter lock; the passes are the
// library's own.
#include <dlfcn.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <tuple>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detokenizer.h"
#include "dictionary.h"
#include "filter.h"
#include "line_pass.h"
#include "ordered_pipeline.h"
#include "text_codec.h"

namespace py = pybind11;

namespace {

using decoder_detokenizer::LinePass;
using decoder_detokenizer::PunctuationMap;
using detoken_python::Buffer;

// Texts longer than this are detokenized with the interpreter lock released.
constexpr std::size_t kReleaseLockAbove = 1 << 16;

// Where the shipped dictionary may be: beside this module in an installed
// package, or the source tree's when the module is the build tree's.
std::vector<std::string> ShippedDictionaries() {
  Dl_info info;
  std::string dir = ".";
  if (::dladdr(reinterpret_cast<void*>(&ShippedDictionaries), &info) != 0 && info.dli_fname != nullptr) {
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) dir = path.substr(0, slash);
  }
  return detoken_cli::ShippedDictionaryCandidates(dir, "punct.dict", DETOKEN_MODULE_BUILD_DIR,
                                                  DETOKEN_SOURCE_DIR "/conf/punct.dict");
}

// A str or bytes item as its code units: for a str the units Python holds
// (kind 1, 2 or 4 bytes each), for bytes the bytes (kind 0). Read without
// the lock while the item is held.
struct Item {
  const void* data = nullptr;
  std::size_t length = 0;
  int kind = 0;
};

Item ItemOf(PyObject* object, const char* what) {
  Item item;
  if (PyUnicode_Check(object)) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(object) != 0) throw py::error_already_set();
#endif
    item.data = PyUnicode_DATA(object);
    item.length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(object));
    item.kind = PyUnicode_KIND(object);
  } else if (PyBytes_Check(object)) {
    item.data = PyBytes_AS_STRING(object);
    item.length = static_cast<std::size_t>(PyBytes_GET_SIZE(object));
  } else {
    throw py::type_error(std::string(what) + " takes str or bytes, not " + Py_TYPE(object)->tp_name);
  }
  return item;
}

// The UTF-8 of an item into text (bytes as they are); false at a surrogate.
bool Utf8Of(const Item& item, Buffer& text) {
  text.clear();
  if (item.kind == 0) {
    std::memcpy(text.Extend(item.length), item.data, item.length);
    text.Shrink(text.data() + item.length);
    return true;
  }
  return detoken_python::AppendUtf8(item.data, item.length, item.kind, text);
}

// Raises the UnicodeEncodeError that Python gives for a str with a lone
// surrogate.
[[noreturn]] void RaiseEncodeError(PyObject* object) {
  Py_ssize_t size;
  PyUnicode_AsUTF8AndSize(object, &size);
  throw py::error_already_set();
}

py::object BytesOrStr(const std::string& text, bool is_bytes) {
  PyObject* object = is_bytes ? PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))
                              : PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

// A block of lines for the pipeline. The workers read the items' code
// units and write each result's: UTF-8 bytes for bytes, code units for str,
// so that under the lock a result is one allocation and one copy.
struct LineBlock {
  struct Line {
    Item item;
    bool surrogate = false;  // the str cannot be encoded
    bool invalid = false;    // the result is not valid UTF-8 (a dictionary form is not)
    std::size_t begin = 0;   // of the result in output
    std::size_t end = 0;
    detoken_python::CodeUnits units;
  };
  std::vector<py::object> items;  // held, so that their units stay; touched only with the lock
  std::vector<Line> lines;
  Buffer scratch;       // the UTF-8 of one line
  std::string output;   // results in UTF-8
  Buffer units;         // results in code units

  LineBlock() = default;
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;
  ~LineBlock() {
    if (!items.empty()) {  // a run that stopped early: release them with the lock
      py::gil_scoped_acquire acquire;
      items.clear();
    }
  }
};

class Detokenizer {
 public:
  // Loads the dictionary for "zh": the one at dictionary, or the shipped one.
  Detokenizer(const std::string& lang, const py::object& dictionary, bool verbose, const std::string& style)
      : lang_(CheckLanguage(lang)),
        style_(CheckStyle(lang_, style)),
        dictionary_(lang_ == "zh" ? Load(dictionary, verbose, source_) : PunctuationMap()),
        pass_(MakePass(lang_, style_, dictionary_)) {}

  // Made again from its state, on another machine perhaps.
  Detokenizer(std::string lang, std::string style, std::string source, PunctuationMap dictionary)
      : lang_(CheckLanguage(lang)),
        style_(CheckStyle(lang_, style)),
        source_(std::move(source)),
        dictionary_(std::move(dictionary)),
        pass_(MakePass(lang_, style_, dictionary_)) {}

  const std::string& lang() const { return lang_; }
  const std::string& style() const { return style_; }
  const std::string& source() const { return source_; }

  py::object Detokenize(const py::handle& object) const {
    const Item item = ItemOf(object.ptr(), "detokenize()");
    Buffer line;
    if (!Utf8Of(item, line)) RaiseEncodeError(object.ptr());
    std::string output;
    output.reserve(line.size() + line.size() / 8 + 16);
    if (line.size() > kReleaseLockAbove) {
      py::gil_scoped_release release;
      pass_.AppendLine(line.data(), line.data() + line.size(), output);
    } else {
      pass_.AppendLine(line.data(), line.data() + line.size(), output);
    }
    return BytesOrStr(output, item.kind == 0);
  }

  py::list DetokenizeLines(const py::handle& lines, unsigned threads) const {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Large blocks, for few turns of the lock, but at least four for each
    // thread when the number of lines is known.
    const Py_ssize_t hint = PyObject_LengthHint(lines.ptr(), 0);
    if (hint < 0) throw py::error_already_set();
    constexpr std::size_t kLinesPerBlock = 32768;
    const std::size_t lines_per_block =
        hint == 0 ? kLinesPerBlock
                  : std::clamp<std::size_t>(static_cast<std::size_t>(hint) / (4 * threads), 256, kLinesPerBlock);
    constexpr std::size_t kUnitsPerBlock = 1 << 20;
    py::iterator iterator = py::iter(lines);
    py::list results;
    py::gil_scoped_release release;
    // Only taking items and making results holds the lock: fill and drain
    // take it for a block at a time, the workers never.
    detoken_pipeline::RunInOrder<LineBlock>(
        threads, threads + 3, detoken_pipeline::Filler::kCallingThread,
        [&](LineBlock& block) {
          py::gil_scoped_acquire acquire;
          block.items.clear();
          block.lines.clear();
          std::size_t units = 0;
          while (block.lines.size() < lines_per_block && units < kUnitsPerBlock) {
            PyObject* next = PyIter_Next(iterator.ptr());
            if (next == nullptr) {
              if (PyErr_Occurred() != nullptr) throw py::error_already_set();
              break;
            }
            block.items.push_back(py::reinterpret_steal<py::object>(next));
            LineBlock::Line line;
            line.item = ItemOf(next, "detokenize_lines()");
            units += line.item.length;
            block.lines.push_back(line);
          }
          return !block.lines.empty();
        },
        [&](LineBlock& block) {
          block.output.clear();
          block.units.clear();
          for (LineBlock::Line& line : block.lines) {
            line.surrogate = !Utf8Of(line.item, block.scratch);
            if (line.surrogate) continue;
            line.begin = block.output.size();
            pass_.AppendLine(block.scratch.data(), block.scratch.data() + block.scratch.size(), block.output);
            line.end = block.output.size();
            if (line.item.kind == 0) continue;
            line.invalid = !detoken_python::AppendCodeUnits(block.output.data() + line.begin,
                                                            block.output.data() + line.end, block.units,
                                                            line.units);
          }
        },
        [&](LineBlock& block) {
          py::gil_scoped_acquire acquire;
          for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const LineBlock::Line& line = block.lines[i];
            if (line.surrogate) RaiseEncodeError(block.items[i].ptr());
            PyObject* result;
            if (line.item.kind == 0 || line.invalid) {
              const char* text = block.output.data() + line.begin;
              const auto size = static_cast<Py_ssize_t>(line.end - line.begin);
              // An invalid result raises the decoder's own error.
              result = line.item.kind == 0 ? PyBytes_FromStringAndSize(text, size)
                                           : PyUnicode_DecodeUTF8(text, size, "strict");
            } else {
              result = PyUnicode_New(static_cast<Py_ssize_t>(line.units.count),
                                     static_cast<Py_UCS4>(line.units.max_char));
              if (result != nullptr) {
                std::memcpy(PyUnicode_DATA(result), block.units.data() + line.units.offset,
                            line.units.count * static_cast<std::size_t>(line.units.kind));
              }
            }
            if (result == nullptr) throw py::error_already_set();
            results.append(py::reinterpret_steal<py::object>(result));
          }
          block.items.clear();
        });
    return results;
  }

  // (lang, where the dictionary came from, the dictionary's entries): the
  // contents travel, not a path that may not exist where it is unpickled.
  py::tuple State() const {
    py::list entries;
    for (const auto& [key, forms] : dictionary_.punct_map_) {
      entries.append(py::make_tuple(py::bytes(key), py::bytes(forms.first), py::bytes(forms.second)));
    }
    return py::make_tuple(lang_, source_, entries, style_);
  }

  static Detokenizer FromState(const py::tuple& state) {
    if (state.size() != 4) throw py::value_error("not a Detokenizer state");
    PunctuationMap dictionary;
    for (const py::handle entry : state[2].cast<py::list>()) {
      const auto [key, first, second] = entry.cast<std::tuple<std::string, std::string, std::string>>();
      dictionary.punct_map_.emplace(key, std::make_pair(first, second));
      dictionary.punct_set_.insert(key);
    }
    return Detokenizer(state[0].cast<std::string>(), state[3].cast<std::string>(),
                       state[1].cast<std::string>(), std::move(dictionary));
  }

 private:
  static std::string CheckLanguage(const std::string& lang) {
    if (lang != "zh" && lang != "en") {
      throw py::value_error("lang must be 'zh' or 'en', not '" + lang + "'");
    }
    return lang;
  }

  static std::string CheckStyle(const std::string& lang, const std::string& style) {
    if (style != "classic" && style != "original") {
      throw py::value_error("style must be 'classic' or 'original', not '" + style + "'");
    }
    if (lang != "en" && style != "classic") throw py::value_error("style is for lang='en'");
    return style;
  }

  static LinePass MakePass(const std::string& lang, const std::string& style,
                           const PunctuationMap& dictionary) {
    if (lang == "zh") return LinePass::Chinese(dictionary);
    return style == "original" ? LinePass::EnglishOriginal() : LinePass::English();
  }

  // Reads the dictionary quietly; a file that cannot be read raises OSError
  // (FileNotFoundError, IsADirectoryError, ...) with its path.
  static PunctuationMap Load(const py::object& dictionary, bool verbose, std::string& source) {
    if (!dictionary.is_none()) {
      source = py::module_::import("os").attr("fsdecode")(dictionary).cast<std::string>();
    } else {
      const std::vector<std::string> candidates = ShippedDictionaries();
      for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) == 0) {
          source = candidate;
          break;
        }
      }
      if (source.empty()) {
        std::string tried;
        for (const std::string& candidate : candidates) tried += (tried.empty() ? "" : ", ") + candidate;
        throw py::value_error("no shipped punctuation dictionary found (looked for " + tried +
                              "); pass dictionary=PATH");
      }
    }
    PunctuationMap map;
    const decoder_detokenizer::DictionaryLoad load = decoder_detokenizer::LoadPunctuationQuietly(source, map);
    if (load.system_error != 0) {
      PyErr_SetObject(PyExc_OSError, py::make_tuple(load.system_error, std::strerror(load.system_error),
                                                    source)
                                         .ptr());
      throw py::error_already_set();
    }
    if (!load.error.empty()) throw py::value_error(load.error);
    if (verbose) {
      const py::object err = py::module_::import("sys").attr("stderr");
      for (const std::string& warning : load.warnings) err.attr("write")(warning + "\n");
      const std::size_t entries = map.punct_map_.size();
      err.attr("write")("detoken: loaded " + source + ": " + std::to_string(entries) +
                        (entries == 1 ? " entry\n" : " entries\n"));
    }
    return map;
  }

  std::string lang_;
  std::string style_;   // of English: "classic" or "original"
  std::string source_;  // the dictionary's path when it was loaded, "" for en
  PunctuationMap dictionary_;
  LinePass pass_;
};

int RunFilter(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  detoken_cli::Setting setting;
  setting.dictionaries = ShippedDictionaries();
  py::gil_scoped_release release;
  return detoken_cli::RunFilter(static_cast<int>(args.size()), pointers.data(), setting);
}

}  // namespace

PYBIND11_MODULE(_detoken, m) {
  m.doc() = "Detokenization of machine translation output into running text (Chinese or English).";
  m.attr("__version__") = DETOKEN_VERSION;

  py::class_<Detokenizer>(m, "Detokenizer", R"doc(
A detokenizer for one language, made once and used for any number of texts.

Detokenizer(lang="zh", dictionary=None, verbose=False, style="classic")

lang: "zh" (Chinese running text with the punctuation dictionary's forms) or
    "en" (English); anything else raises ValueError.
style: for "en", "classic" applies the library's own English rules (as the
    plug-in and batch mode do); "original" restores text as the common
    English tokenizers wrote it (spaced dashes kept, '' and `` quotes,
    currency signs, elisions, Chinese characters cut apart).
dictionary: path of a punctuation dictionary for "zh" (three tab-separated
    fields a line); None uses the shipped one. A file that cannot be read
    raises OSError (FileNotFoundError when it is missing).
verbose: report the dictionary load on sys.stderr.

Objects never change once made: they are safe to use from several threads
at once, and they pickle by value (the dictionary's contents travel).)doc")
      .def(py::init<const std::string&, const py::object&, bool, const std::string&>(),
           py::arg("lang") = "zh", py::arg("dictionary") = py::none(), py::arg("verbose") = false,
           py::arg("style") = "classic")
      .def("detokenize", &Detokenizer::Detokenize, py::arg("text"),
           "detokenize(text: str | bytes) -> str | bytes\n\n"
           "The running text of one line, as the library's line operation gives it\n"
           "(carriage returns and line feeds are removed). bytes in gives bytes out,\n"
           "for text that is not UTF-8; a str with a lone surrogate raises\n"
           "UnicodeEncodeError.")
      .def("__call__", &Detokenizer::Detokenize, py::arg("text"), "The same as detokenize(text).")
      .def("detokenize_lines", &Detokenizer::DetokenizeLines, py::arg("lines"), py::arg("threads") = 1,
           "detokenize_lines(lines: Iterable[str | bytes], threads: int = 1) -> list[str | bytes]\n\n"
           "detokenize() of every line of an iterable, in input order, on `threads`\n"
           "threads (0: one per core), with the interpreter lock released while the\n"
           "lines are worked on.")
      .def_property_readonly("lang", &Detokenizer::lang, "\"zh\" or \"en\".")
      .def_property_readonly("style", &Detokenizer::style, "\"classic\" or \"original\" (English only).")
      .def_property_readonly(
          "dictionary",
          [](const Detokenizer& d) -> py::object {
            if (d.source().empty()) return py::none();
            return py::str(d.source());
          },
          "Path of the dictionary as it was loaded (None for \"en\").")
      .def("__repr__",
           [](const Detokenizer& d) {
             return "Detokenizer(lang='" + d.lang() + "'" +
                    (d.source().empty() ? "" : ", dictionary='" + d.source() + "'") +
                    (d.style() == "classic" ? "" : ", style='" + d.style() + "'") + ")";
           })
      .def(py::pickle([](const Detokenizer& d) { return d.State(); },
                      [](const py::tuple& state) { return Detokenizer::FromState(state); }));

  m.def("_run_filter", &RunFilter, py::arg("argv"),
        "Runs the detoken command's filter with argv; returns its exit status.");
}
