// The Python module detoken._detoken: a thin binding over the library's line
// passes (LinePass), the ordered pipeline and the command's filter. It
// converts strings and releases the interpreter lock; the passes are the
// library's own.
#include <dlfcn.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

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
#include "filter.h"
#include "ordered_pipeline.h"

namespace py = pybind11;

namespace {

using decoder_detokenizer::LinePass;
using decoder_detokenizer::PunctuationMap;

// Texts longer than this are detokenized with the interpreter lock released.
constexpr Py_ssize_t kReleaseLockAbove = 1 << 16;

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

// The UTF-8 bytes of a str, or the bytes of a bytes-like object.
struct Text {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  bool is_bytes = false;
};

Text TextOf(py::handle object, const char* what) {
  Text text;
  if (PyUnicode_Check(object.ptr())) {
    // Refuses a lone surrogate with UnicodeEncodeError; a NUL is a byte.
    text.data = PyUnicode_AsUTF8AndSize(object.ptr(), &text.size);
    if (text.data == nullptr) throw py::error_already_set();
  } else if (PyBytes_Check(object.ptr())) {
    text.is_bytes = true;
    text.data = PyBytes_AS_STRING(object.ptr());
    text.size = PyBytes_GET_SIZE(object.ptr());
  } else {
    throw py::type_error(std::string(what) + " takes str or bytes, not " +
                         Py_TYPE(object.ptr())->tp_name);
  }
  return text;
}

py::object ObjectOf(const char* data, std::size_t size, bool is_bytes) {
  PyObject* object = is_bytes ? PyBytes_FromStringAndSize(data, static_cast<Py_ssize_t>(size))
                              : PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "strict");
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

// A block of lines for the pipeline: their bytes one after another, and
// their running text.
struct LineBlock {
  std::string input;
  std::vector<std::size_t> input_ends;
  std::vector<bool> is_bytes;
  std::string output;
  std::vector<std::size_t> output_ends;
};

class Detokenizer {
 public:
  // Loads the dictionary for "zh": the one at dictionary, or the shipped one.
  Detokenizer(const std::string& lang, const py::object& dictionary, bool verbose)
      : lang_(CheckLanguage(lang)),
        dictionary_(lang_ == "zh" ? Load(dictionary, verbose, source_) : PunctuationMap()),
        pass_(lang_ == "zh" ? LinePass::Chinese(dictionary_) : LinePass::English()) {}

  // Made again from its state, on another machine perhaps.
  Detokenizer(std::string lang, std::string source, PunctuationMap dictionary)
      : lang_(CheckLanguage(lang)), source_(std::move(source)), dictionary_(std::move(dictionary)),
        pass_(lang_ == "zh" ? LinePass::Chinese(dictionary_) : LinePass::English()) {}

  const std::string& lang() const { return lang_; }
  const std::string& source() const { return source_; }

  py::object Detokenize(const py::handle& object) const {
    const Text text = TextOf(object, "detokenize()");
    std::string line(text.data, static_cast<std::size_t>(text.size));
    std::string output;
    output.reserve(line.size() + line.size() / 8 + 16);
    if (text.size > kReleaseLockAbove) {
      py::gil_scoped_release release;
      pass_.AppendLine(&line[0], &line[0] + line.size(), output);
    } else {
      pass_.AppendLine(&line[0], &line[0] + line.size(), output);
    }
    return ObjectOf(output.data(), output.size(), text.is_bytes);
  }

  py::list DetokenizeLines(const py::handle& lines, unsigned threads) const {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    py::iterator items = py::iter(lines);
    py::list results;
    constexpr std::size_t kLinesPerBlock = 4096;
    constexpr std::size_t kBytesPerBlock = 1 << 18;
    py::gil_scoped_release release;
    // Only the conversions hold the lock: fill and drain take it for a
    // block at a time, the workers never.
    detoken_pipeline::RunInOrder<LineBlock>(
        threads, threads + 3,
        [&](LineBlock& block) {
          py::gil_scoped_acquire acquire;
          block.input.clear();
          block.input_ends.clear();
          block.is_bytes.clear();
          while (block.input_ends.size() < kLinesPerBlock && block.input.size() < kBytesPerBlock) {
            PyObject* next = PyIter_Next(items.ptr());
            if (next == nullptr) {
              if (PyErr_Occurred() != nullptr) throw py::error_already_set();
              break;
            }
            const py::object item = py::reinterpret_steal<py::object>(next);
            const Text text = TextOf(item, "detokenize_lines()");
            block.input.append(text.data, static_cast<std::size_t>(text.size));
            block.input_ends.push_back(block.input.size());
            block.is_bytes.push_back(text.is_bytes);
          }
          return !block.input_ends.empty();
        },
        [&](LineBlock& block) {
          block.output.clear();
          block.output.reserve(block.input.size() + block.input.size() / 8 + 64);
          block.output_ends.clear();
          std::size_t begin = 0;
          for (const std::size_t end : block.input_ends) {
            pass_.AppendLine(&block.input[0] + begin, &block.input[0] + end, block.output);
            block.output_ends.push_back(block.output.size());
            begin = end;
          }
        },
        [&](LineBlock& block) {
          py::gil_scoped_acquire acquire;
          std::size_t begin = 0;
          for (std::size_t i = 0; i < block.output_ends.size(); ++i) {
            const std::size_t end = block.output_ends[i];
            results.append(ObjectOf(block.output.data() + begin, end - begin, block.is_bytes[i]));
            begin = end;
          }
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
    return py::make_tuple(lang_, source_, entries);
  }

  static Detokenizer FromState(const py::tuple& state) {
    if (state.size() != 3) throw py::value_error("not a Detokenizer state");
    PunctuationMap dictionary;
    for (const py::handle entry : state[2].cast<py::list>()) {
      const auto [key, first, second] = entry.cast<std::tuple<std::string, std::string, std::string>>();
      dictionary.punct_map_.emplace(key, std::make_pair(first, second));
      dictionary.punct_set_.insert(key);
    }
    return Detokenizer(state[0].cast<std::string>(), state[1].cast<std::string>(), std::move(dictionary));
  }

 private:
  static std::string CheckLanguage(const std::string& lang) {
    if (lang != "zh" && lang != "en") {
      throw py::value_error("lang must be 'zh' or 'en', not '" + lang + "'");
    }
    return lang;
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
      err.attr("write")(load.warnings);
      const std::size_t entries = map.punct_map_.size();
      err.attr("write")("detoken: loaded " + source + ": " + std::to_string(entries) +
                        (entries == 1 ? " entry\n" : " entries\n"));
    }
    return map;
  }

  std::string lang_;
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

Detokenizer(lang="zh", dictionary=None, verbose=False)

lang: "zh" (Chinese running text with the punctuation dictionary's forms) or
    "en" (English); anything else raises ValueError.
dictionary: path of a punctuation dictionary for "zh" (three tab-separated
    fields a line); None uses the shipped one. A file that cannot be read
    raises OSError (FileNotFoundError when it is missing).
verbose: report the dictionary load on sys.stderr.

Objects never change once made: they are safe to use from several threads
at once, and they pickle by value (the dictionary's contents travel).)doc")
      .def(py::init<const std::string&, const py::object&, bool>(), py::arg("lang") = "zh",
           py::arg("dictionary") = py::none(), py::arg("verbose") = false)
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
                    (d.source().empty() ? "" : ", dictionary='" + d.source() + "'") + ")";
           })
      .def(py::pickle([](const Detokenizer& d) { return d.State(); },
                      [](const py::tuple& state) { return Detokenizer::FromState(state); }));

  m.def("_run_filter", &RunFilter, py::arg("argv"),
        "Runs the detoken command's filter with argv; returns its exit status.");
}
