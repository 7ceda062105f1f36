// The module detoken._detoken, the C++ core of the Python package: the pass
// object (one text at once, or an iterable of lines, whole or block by
// block, through runs.h), the registry's choice, the dictionary's load, the
// command's filter, and the module's definition. What the arguments mean,
// their defaults, repr and pickling are the package's Python code
// (detoken/__init__.py); the C++ holds only what the library decides or
// what must run without the interpreter lock.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/filter.h"
#include "io/file_io.h"
#include "pipeline/threads.h"
#include "python/src/conversions.h"
#include "python/src/runs.h"
#include "python/src/text_codec.h"
#include "registry/dictionary.h"
#include "registry/registry.h"

namespace py = pybind11;

namespace {

using decoder_detokenizer::LinePass;
using decoder_detokenizer::PunctuationForms;
using detoken_python::AllLines;
using detoken_python::AppendLines;
using detoken_python::Buffer;
using detoken_python::InterpreterLock;
using detoken_python::Item;
using detoken_python::LineBlocks;
using detoken_python::ReadItem;
using detoken_python::SetEncodeError;
using detoken_python::Utf8Of;
using detoken_python::WithoutLock;

// Texts longer than this are converted and detokenized with the
// interpreter lock released.
constexpr std::size_t kReleaseLockAbove = 1 << 16;

// Converts item (object's) to UTF-8 in text and runs work on it, both
// without the interpreter lock for a long text; raises the encoder's error
// for a str that UTF-8 cannot hold.
template <typename Work>
void RunOnUtf8(py::handle object, const Item& item, Buffer& text, const Work& work) {
  bool encoded = true;
  const auto run = [&] {
    encoded = Utf8Of(item, text);
    if (encoded) work();
  };
  if (item.length > kReleaseLockAbove) {
    InterpreterLock lock;
    WithoutLock(lock, run);
  } else {
    run();
  }
  if (!encoded) {
    SetEncodeError(object.ptr());
    throw py::error_already_set();
  }
}

// The result of an item of kind (0: bytes), as a new reference, or null
// with the error set. The text of a str is well formed by now.
PyObject* TextResult(int kind, const std::string& output) {
  return kind == 0 ? PyBytes_FromStringAndSize(output.data(), static_cast<Py_ssize_t>(output.size()))
                   : PyUnicode_DecodeUTF8(output.data(), static_cast<Py_ssize_t>(output.size()), "strict");
}

// The workers for a thread count, by the command's rule.
unsigned Threads(long long requested) {
  const std::optional<unsigned> threads = detoken_pipeline::ResolveThreads(requested);
  if (!threads) throw py::value_error("threads must be " + detoken_pipeline::ThreadCountRange());
  return *threads;
}

// One pass, made by make_pass() only; it never changes, so any number of
// threads may use it at once.
class Pass {
 public:
  explicit Pass(LinePass pass) : pass_(std::make_shared<const LinePass>(std::move(pass))) {}

  // Each line of the text on its own, its line end kept.
  py::object Detokenize(py::handle object) const {
    Item item;
    if (!ReadItem(object.ptr(), "detokenize() takes str, bytes or a list or tuple of tokens", item)) {
      throw py::error_already_set();
    }
    Buffer text;
    std::string output;
    RunOnUtf8(object, item, text, [&] {
      output.reserve(text.Length() + text.Length() / 8 + 16);
      AppendLines(*pass_, text.Bytes(), text.Bytes() + text.Length(), output);
    });
    PyObject* result = TextResult(item.kind, output);
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
  }

  // Only taking the items and making the results hold the lock; the
  // conversions and the passes run on `threads` workers without it.
  py::list DetokenizeLines(py::handle lines, long long requested) const {
    return AllLines(pass_, lines, Threads(requested), "detokenize_lines() takes str or bytes");
  }

  // One line, and where each of its tokens went: (text, [(begin, end),
  // ...]), in characters of a str, in bytes of bytes.
  py::object DetokenizeWithRanges(py::handle object) const {
    Item item;
    if (!ReadItem(object.ptr(), "detokenize_with_ranges() takes str or bytes", item)) throw py::error_already_set();
    Buffer text;
    std::string output;
    std::vector<decoder_detokenizer::TextRange> ranges;
    detoken_python::RangesWork work;
    bool one_line = true;
    RunOnUtf8(object, item, text, [&] {
      output.reserve(text.Length() + text.Length() / 8 + 16);
      one_line = detoken_python::AppendLineWithRanges(*pass_, text.Bytes(), text.Bytes() + text.Length(), item.kind != 0,
                                                      output, ranges, work);
    });
    if (!one_line) throw py::value_error(detoken_python::LineFeedInside("detokenize_with_ranges"));
    PyObject* result = TextResult(item.kind, output);
    if (result == nullptr) throw py::error_already_set();
    result = detoken_python::RangesResult(result, ranges.data(), ranges.size());
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
  }

  py::list DetokenizeLinesWithRanges(py::handle lines, long long requested) const {
    return AllLines(pass_, lines, Threads(requested), "detokenize_lines_with_ranges() takes str or bytes",
                    "detokenize_lines_with_ranges");
  }

  LineBlocks Blocks(py::handle lines, long long requested) const {
    return LineBlocks(pass_, lines, Threads(requested));
  }

 private:
  std::shared_ptr<const LinePass> pass_;
};

// The registry's choice for language and style (empty: the language's
// default): (entry_language, style, is_default, takes_dictionary,
// takes_cjk_latin_space, note, error), where entry_language is the
// language of the chosen entry as passes() names it ("" for the rules most
// languages share), note says that a language without rules of its own
// gets those and error, when not empty, why there is no such pass.
py::tuple ChoosePass(const std::string& language, const std::string& style) {
  const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(language, style);
  if (choice.entry == nullptr) return py::make_tuple("", "", false, false, false, "", choice.error);
  return py::make_tuple(choice.generic ? std::string() : std::string(choice.entry->language),
                        std::string(choice.entry->style), choice.entry->is_default, choice.entry->takes_dictionary,
                        choice.entry->takes_cjk_latin_space,
                        choice.generic ? decoder_detokenizer::GenericNote(language) : std::string(), "");
}

// The registry's subword form named name: (runs_pass, error), runs_pass
// whether the language's pass runs after the form's step, error, when not
// empty, why there is no such form.
py::tuple ChooseSubword(const std::string& name) {
  const decoder_detokenizer::SubwordChoice choice = decoder_detokenizer::ChooseSubwordForm(name);
  if (choice.form == nullptr) return py::make_tuple(false, choice.error);
  return py::make_tuple(choice.form->pass_after, "");
}

// The pass of language and style, with the subword form named subword ("":
// none) first; entries, (key, first form, second form) byte strings, are
// its dictionary when it needs one.
Pass MakePass(const std::string& language, const std::string& style, const py::object& entries,
              bool cjk_latin_space, const std::string& subword) {
  const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(language, style);
  if (choice.entry == nullptr) throw py::value_error(choice.error);
  decoder_detokenizer::PassOptions options;
  if (!subword.empty()) {
    const decoder_detokenizer::SubwordChoice form = decoder_detokenizer::ChooseSubwordForm(subword);
    if (form.form == nullptr) throw py::value_error(form.error);
    options.subword = form.form;
  }
  if (cjk_latin_space && !(choice.entry->takes_cjk_latin_space && decoder_detokenizer::RunsThePass(options))) {
    throw py::value_error(language + " style " + std::string(choice.entry->style) + " does not take cjk_latin_space");
  }
  options.cjk_latin_space = cjk_latin_space;
  if (!decoder_detokenizer::NeedsDictionary(*choice.entry, options)) {
    return Pass(decoder_detokenizer::MakePass(*choice.entry, nullptr, options));
  }
  if (entries.is_none()) throw py::value_error(language + " takes a dictionary");
  PunctuationForms dictionary;
  for (const py::handle entry : entries) {
    const auto [key, first, second] = entry.cast<std::tuple<std::string, std::string, std::string>>();
    dictionary.emplace(key, std::make_pair(first, second));
  }
  return Pass(decoder_detokenizer::MakePass(*choice.entry, &dictionary, options));
}

// (errno, error, entries, warnings) of a load into map: errno when the file
// could not be opened or read, error for other failures, both as the
// loader words them, the entries as (key, first, second) byte strings.
py::tuple LoadResult(const decoder_detokenizer::DictionaryLoad& load, const PunctuationForms& map) {
  py::list entries;
  for (const auto& [key, forms] : map) {
    entries.append(py::make_tuple(py::bytes(key), py::bytes(forms.first), py::bytes(forms.second)));
  }
  py::list warnings;
  for (const std::string& warning : load.warnings) warnings.append(py::bytes(warning));
  return py::make_tuple(load.system_error, py::bytes(load.error), entries, warnings);
}

// Reads the dictionary at path without the lock (it may be a pipe that
// another Python thread feeds): LoadResult's tuple.
py::tuple LoadDictionary(const py::bytes& path_bytes) {
  const std::string path = path_bytes;
  PunctuationForms map;
  decoder_detokenizer::DictionaryLoad load;
  InterpreterLock lock;
  WithoutLock(lock, [&] { load = decoder_detokenizer::LoadPunctuationQuietly(path, map); });
  return LoadResult(load, map);
}

// The shipped dictionary by the library's one search: the first of
// candidates that is there, else the copy built into the library, so that
// a package without its file still has it. (path, then LoadResult's
// tuple), path b"" for the built-in copy; read without the lock.
py::tuple LoadShippedDictionary(const std::vector<std::string>& candidates) {
  PunctuationForms map;
  decoder_detokenizer::ShippedDictionaryLoad shipped;
  InterpreterLock lock;
  WithoutLock(lock, [&] { shipped = decoder_detokenizer::LoadShippedDictionary(candidates, map); });
  const py::tuple load = LoadResult(shipped.load, map);
  return py::make_tuple(py::bytes(shipped.path), load[0], load[1], load[2], load[3]);
}

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// The command's filter over argv (argv[0] the program's name), with the
// shipped dictionary among dictionaries, as the program of this process;
// returns its exit status. input_closed, output_closed: the standard
// stream was closed when the interpreter started (its sys.__stdin__ or
// sys.__stdout__ is None), so that a file that took its number since is
// not taken for it.
int RunFilter(std::vector<std::string> argv, std::vector<std::string> dictionaries, bool input_closed,
              bool output_closed) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  detoken_cli::Setting setting;
  setting.dictionaries = std::move(dictionaries);
  // As the command starts: no file of the run may take a standard stream's
  // number, and one that was closed stays an error to use.
  setting.standard_input_closed = input_closed || IsClosed(0);
  setting.standard_output_closed = output_closed || IsClosed(1);
  basic_method::OpenStandardDescriptors();
  int status = 1;
  InterpreterLock lock;
  WithoutLock(lock, [&] { status = detoken_cli::RunFilter(static_cast<int>(argv.size()), pointers.data(), setting); });
  return status;
}

// Refuses to make an object: a pass that Python made itself, without
// make_pass(), would be uninitialised memory.
PyObject* RefuseNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError, "cannot create '%s' objects: detoken.Detokenizer makes them", type->tp_name);
  return nullptr;
}

}  // namespace

PYBIND11_MODULE(_detoken, m) {
  m.doc() = "The C++ core of the detoken package; use detoken.Detokenizer.";
  m.attr("__version__") = DETOKEN_VERSION;
  m.attr("MAX_THREADS") = detoken_pipeline::kMaxThreads;
  m.attr("THREAD_COUNT_RANGE") = detoken_pipeline::ThreadCountRange();

  py::class_<Pass> pass(m, "Pass", py::is_final(), "A line pass; made by make_pass().");
  reinterpret_cast<PyTypeObject*>(pass.ptr())->tp_new = RefuseNew;
  pass.def("detokenize", &Pass::Detokenize,
           "detokenize(text: str | bytes) -> str | bytes\n\nEach line on its own, its line end kept.")
      .def("detokenize_lines", &Pass::DetokenizeLines,
           "detokenize_lines(lines: Iterable[str | bytes], threads: int) -> list[str | bytes]\n\n"
           "threads as the command's -j takes it (0: one per core).")
      .def("detokenize_with_ranges", &Pass::DetokenizeWithRanges,
           "detokenize_with_ranges(line: str | bytes) -> tuple[str | bytes, list[tuple[int, int]]]\n\n"
           "The running text of one line and, for each token, where it went: [begin, end) in characters of\n"
           "a str, in bytes of bytes.")
      .def("detokenize_lines_with_ranges", &Pass::DetokenizeLinesWithRanges,
           "detokenize_lines_with_ranges(lines: Iterable[str | bytes], threads: int) -> list[tuple[...]]\n\n"
           "detokenize_with_ranges of every line, on threads workers.")
      .def("line_blocks", &Pass::Blocks,
           "line_blocks(lines: Iterable[str | bytes], threads: int) -> LineBlocks\n\n"
           "The results of detokenize_lines, a list for each block of lines.");

  py::class_<LineBlocks> blocks(m, "LineBlocks", py::is_final(),
                                "The results of Pass.line_blocks(), a list for each block of lines.");
  reinterpret_cast<PyTypeObject*>(blocks.ptr())->tp_new = RefuseNew;
  blocks.def("__iter__", [](py::object self) { return self; })
      .def("__next__", &LineBlocks::Next)
      .def("close", &LineBlocks::Close, "Stops the run: its threads end, its references are given back.");

  m.def("choose_pass", &ChoosePass,
        "choose_pass(language: str, style: str) -> (entry_language, style, is_default, takes_dictionary, "
        "takes_cjk_latin_space, note, error)");
  m.def("make_pass", &MakePass, py::arg("language"), py::arg("style"), py::arg("entries"),
        py::arg("cjk_latin_space") = false, py::arg("subword") = "",
        "make_pass(language: str, style: str, entries, cjk_latin_space: bool = False, subword: str = '') -> Pass");
  m.def("choose_subword", &ChooseSubword, "choose_subword(name: str) -> (runs_pass, error)");
  m.def(
      "subword_forms",
      [] {
        py::list forms;
        for (const decoder_detokenizer::SubwordForm& form : decoder_detokenizer::SubwordForms()) {
          forms.append(py::make_tuple(std::string(form.name), std::string(form.help), form.pass_after));
        }
        return forms;
      },
      "The subword forms: (name, help, runs_pass).");
  m.def(
      "passes",
      [] {
        py::list passes;
        for (const decoder_detokenizer::PassEntry& entry : decoder_detokenizer::PassEntries()) {
          passes.append(py::make_tuple(std::string(entry.language), std::string(entry.name), std::string(entry.style),
                                       entry.is_default, entry.takes_dictionary, entry.takes_cjk_latin_space,
                                       std::string(entry.help), std::string(entry.example_in),
                                       std::string(entry.example_out)));
        }
        return passes;
      },
      "The passes with rules of their own: (language, name, style, is_default, takes_dictionary,\n"
      "takes_cjk_latin_space, help, example_in, example_out).");
  m.def("load_dictionary", &LoadDictionary, "load_dictionary(path: bytes) -> (errno, error, entries, warnings)");
  m.def("load_shipped_dictionary", &LoadShippedDictionary,
        "load_shipped_dictionary(candidates: list[bytes]) -> (path, errno, error, entries, warnings)\n\n"
        "path b\"\" for the copy built into the library, BUILT_IN_DICTIONARY in messages.");
  m.attr("BUILT_IN_DICTIONARY") = decoder_detokenizer::kBuiltInDictionaryName;
  m.def("run_filter", &RunFilter,
        "run_filter(argv: list[bytes], dictionaries: list[bytes], input_closed: bool, output_closed: bool) -> int");
}
