// The run of the detoken filter: the pass and its dictionary, the inputs
// opened once, the output checked and made, and the pipeline between them.
#include "cli/filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "pipeline/block_io.h"
#include "registry/dictionary.h"
#include "io/file_io.h"
#include "cli/json_lines.h"
#include "cli/options.h"
#include "pipeline/ordered_pipeline.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "registry/registry.h"
#include "pipeline/threads.h"

namespace detoken_cli {

namespace {

using decoder_detokenizer::LinePass;
using detoken_pipeline::TextBlock;
using detoken_pipeline::WriteAll;

// One thread reads and writes in large blocks, for few system calls; several
// keep smaller ones in flight, for little memory to fault in.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kThreadBlockSize = 1 << 18;

struct WriteFailure {
  int error;
};

// Writes "PROGRAM: message\n" to standard error.
void Say(const std::string& program, const std::string& message) {
  const std::string line = program + ": " + message + "\n";
  WriteAll(2, line.data(), line.size());
}

// Writes a note, saying how to silence it: a run cut into many (GNU
// parallel's blocks) gives it once for each.
void Note(const std::string& program, const std::string& note) {
  Say(program, "NOTE: " + note + "; -q silences notes");
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes the chosen pass, loading its dictionary when it takes one (the
// path of a dictionary file then goes to dictionary_path), or says why it
// cannot.
std::optional<LinePass> ChosenPass(const Options& options, const Setting& setting,
                                   std::string& dictionary_path) {
  if (!decoder_detokenizer::NeedsDictionary(*options.pass, options.pass_options)) {
    return decoder_detokenizer::MakePass(*options.pass, nullptr, options.pass_options);
  }
  decoder_detokenizer::PunctuationForms dictionary;
  decoder_detokenizer::DictionaryLoad load;
  if (options.dictionary.empty()) {
    decoder_detokenizer::ShippedDictionaryLoad shipped =
        decoder_detokenizer::LoadShippedDictionary(setting.dictionaries, dictionary);
    dictionary_path = shipped.path;
    load = std::move(shipped.load);
  } else {
    dictionary_path = options.dictionary;
    load = decoder_detokenizer::LoadPunctuationQuietly(options.dictionary, dictionary);
  }
  for (const std::string& warning : load.warnings) Say(setting.program, warning);
  if (!load.error.empty()) {
    Say(setting.program, load.error);
    return std::nullopt;
  }
  return decoder_detokenizer::MakePass(*options.pass, &dictionary, options.pass_options);
}

std::size_t BlockSize(unsigned threads) { return threads == 1 ? kBlockSize : kThreadBlockSize; }

// The inputs of a run, each opened once, before the output is made: the
// descriptor checked here is the one read (a named pipe cannot be opened
// twice).
struct OpenedInputs {
  std::vector<detoken_pipeline::Input> inputs;  // for the reader, which then owns them
  std::vector<std::pair<std::string, struct stat>> regular;  // for the same-file test
  std::uint64_t total_bytes = 0;  // of the regular files, for the progress
  bool sizes_known = true;        // every input is a regular file

  OpenedInputs() = default;
  OpenedInputs(const OpenedInputs&) = delete;
  OpenedInputs& operator=(const OpenedInputs&) = delete;
  ~OpenedInputs() {
    for (const detoken_pipeline::Input& input : inputs) {
      if (input.fd > 0) ::close(input.fd);
    }
  }
};

// Opens every input, or says which cannot be and why.
bool OpenInputs(const Options& options, const Setting& setting, OpenedInputs& opened) {
  for (const std::string& input : options.inputs) {
    int fd = -1;
    if (input == "-" && setting.standard_input_closed) {
      errno = EBADF;
    } else {
      fd = detoken_pipeline::OpenInput(input);
    }
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
      Say(setting.program, detoken_pipeline::InputName(input) + ": " + std::strerror(errno));
      if (fd > 0) ::close(fd);
      return false;
    }
    opened.inputs.push_back({input, fd});
    if (S_ISREG(info.st_mode)) {
      opened.total_bytes += static_cast<std::uint64_t>(info.st_size);
      opened.regular.emplace_back(input, info);
    } else {
      opened.sizes_known = false;
    }
  }
  return true;
}

// Refuses an output that is read by the run, an input or the dictionary:
// it would be emptied, or grow while it is read; and a standard output
// that was closed.
bool OutputIsFree(const Options& options, const Setting& setting, const OpenedInputs& opened,
                  const std::string& dictionary_path, const std::string& output_name) {
  const std::string& program = setting.program;
  const bool to_standard_output = options.output.empty();
  if (to_standard_output && setting.standard_output_closed) {
    Say(program, output_name + ": " + std::strerror(EBADF));
    return false;
  }
  struct stat output_info;
  const bool output_exists = to_standard_output ? ::fstat(1, &output_info) == 0
                                                : ::stat(options.output.c_str(), &output_info) == 0;
  if (!output_exists || !S_ISREG(output_info.st_mode)) return true;
  for (const auto& [input, info] : opened.regular) {
    if (SameFile(info, output_info)) {
      Say(program, detoken_pipeline::InputName(input) + ": input file is the output file " + output_name);
      return false;
    }
  }
  struct stat dictionary_info;
  if (!dictionary_path.empty() && ::stat(dictionary_path.c_str(), &dictionary_info) == 0 &&
      SameFile(dictionary_info, output_info)) {
    Say(program, dictionary_path + ": dictionary is the output file " + output_name);
    return false;
  }
  return true;
}

int Filter(const Options& options, const Setting& setting) {
  const std::string& program = setting.program;
  std::string dictionary_path;  // of the pass, when it takes one
  std::optional<LinePass> pass = ChosenPass(options, setting, dictionary_path);
  if (!pass) return 1;
  // Notes on the language are for a run of its rules.
  const bool rules_run = decoder_detokenizer::RunsThePass(options.pass_options);
  if (options.generic && rules_run && !options.quiet) {
    Note(program, decoder_detokenizer::GenericNote(options.language));
  }

  // Someone typing at a terminal sees each line's answer, as stdio gives
  // it. A program that waits for each answer before it writes the next line
  // gains nothing from workers, and a block must not wait for the next: one
  // thread reads, works and writes. Otherwise reading has a thread of its
  // own and writing is the calling thread's, beside the workers, even one.
  const bool to_standard_output = options.output.empty();
  const bool line_buffered =
      options.line_buffered || (to_standard_output && !setting.standard_output_closed && ::isatty(1) == 1);
  const unsigned threads = line_buffered ? 1 : options.threads;

  OpenedInputs opened;
  if (!OpenInputs(options, setting, opened)) return 1;
  detoken_pipeline::BlockReader reader(std::move(opened.inputs), BlockSize(threads), line_buffered);
  opened.inputs.clear();
  const std::string output_name = to_standard_output ? "standard output" : options.output;
  if (!OutputIsFree(options, setting, opened, dictionary_path, output_name)) return 1;
  Output output;
  if (!to_standard_output) {
    if (const int error = output.Open(options.output, setting.standard_output_closed)) {
      Say(program, options.output + ": " + std::strerror(error));
      return 1;
    }
  }
  const int out = output.fd();
  if (!line_buffered) detoken_pipeline::WidenPipe(out);

  const bool on_a_terminal = ::isatty(2) == 1;
  const bool show_progress = options.progress == 1 || (options.progress == -1 && on_a_terminal);
  Progress progress(2, show_progress, on_a_terminal, program, opened.sizes_known ? opened.total_bytes : 0,
                    options.progress == 1);

  // The first block alone says whether the text looks like another
  // language's: the filler finds it, the writer shows it in turn.
  bool first_block = !options.quiet && rules_run;
  std::string hint;

  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  // A failure of the work or of the output stops the reader too, so that
  // the run ends at once even when the input is a pipe that stays quiet.
  const auto or_stop_reading = [&reader](auto&& step) {
    try {
      step();
    } catch (...) {
      reader.Cancel();
      throw;
    }
  };
  try {
    detoken_pipeline::RunInOrder<TextBlock>(
        threads, detoken_pipeline::InFlightBlocks(threads),
        line_buffered ? detoken_pipeline::Filler::kCallingThread : detoken_pipeline::Filler::kOwnThread,
        [&](TextBlock& block) {
          const bool filled = reader.Fill(block);
          if (filled && first_block) {
            first_block = false;
            hint = decoder_detokenizer::LanguageHint(options.language,
                                                     std::string_view(block.input.data(), block.input_size));
          }
          return filled;
        },
        [&](TextBlock& block) {
          or_stop_reading([&] {
            detoken_pipeline::PrepareOutput(block, BlockSize(threads));
            char* const begin = &block.input[0];
            block.lines = options.json ? AppendJsonLines(*pass, begin, begin + block.input_size, block.output)
                                       : pass->AppendLines(begin, begin + block.input_size, block.output);
          });
        },
        [&](TextBlock& block) {
          if (!hint.empty()) {
            Note(program, hint);
            hint.clear();
          }
          or_stop_reading([&] {
            if (const int error = WriteAll(out, block.output.data(), block.output.size())) {
              throw WriteFailure{error};
            }
          });
          lines += block.lines;
          bytes += block.input_size;
          progress.Update(lines, bytes);
        });
  } catch (const WriteFailure& failure) {
    progress.Clear();
    if (failure.error == EPIPE) return 141;  // the reader went away: end quietly
    Say(program, output_name + ": " + std::strerror(failure.error));
    return 1;
  } catch (const std::bad_alloc&) {
    progress.Clear();
    Say(program, "out of memory after " + std::to_string(lines) + " lines");
    return 1;
  }
  // A failed read leaves the output as it was (a file) or with the lines
  // done before it (standard output, a pipe).
  if (!reader.error().empty()) {
    progress.Clear();
    Say(program, reader.error());
    return 1;
  }
  if (const int error = output.Commit()) {
    progress.Clear();
    Say(program, output_name + ": " + std::strerror(error));
    return 1;
  }
  progress.Finish(lines, bytes);
  return 0;
}

}  // namespace

std::vector<std::string> ShippedDictionaryCandidates(const std::string& dir,
                                                     const std::string& installed,
                                                     const std::string& build_dir,
                                                     const std::string& source_dictionary) {
  char here[PATH_MAX];
  char build[PATH_MAX];
  if (::realpath(dir.c_str(), here) != nullptr && ::realpath(build_dir.c_str(), build) != nullptr &&
      std::strcmp(here, build) == 0) {
    return {source_dictionary};
  }
  const std::string dictionary = dir + "/" + installed;
  if (installed.compare(0, 3, "../") != 0) return {dictionary};
  // Whoever may write beside the program may replace the program itself; a
  // place outside its directory (in a parent that anyone may write in) is
  // trusted only as far as the program is: the installation's marker there,
  // and it, the dictionary and their directory each of root or of the
  // owner of the program's directory, and writable by no one else.
  struct stat program_dir;
  if (::stat(dir.c_str(), &program_dir) != 0) return {};
  const auto trusted = [&program_dir](const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && (info.st_uid == 0 || info.st_uid == program_dir.st_uid) &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  const std::string data_dir = dictionary.substr(0, dictionary.rfind('/'));
  if (!trusted(data_dir) || !trusted(data_dir + "/" + kInstallMarker) || !trusted(dictionary)) return {};
  return {dictionary};
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

int RunFilter(int argc, char** argv, const Setting& setting) {
  Options options;
  try {
    options = ParseOptions(argc, argv, setting.program);
  } catch (const UsageError& error) {
    Say(setting.program, error.problem + "; try '" + setting.program + " --help'");
    return 2;
  }
  if (options.help || options.version || options.list_languages || options.list_subword_forms) {
    const std::string text = options.help             ? Usage(setting.program)
                             : options.version        ? setting.program + " " DETOKEN_VERSION "\n"
                             : options.list_languages ? LanguageList()
                                                      : SubwordFormList();
    const int error = setting.standard_output_closed ? EBADF : WriteAll(1, text.data(), text.size());
    if (error != 0) Say(setting.program, std::string("standard output: ") + std::strerror(error));
    return error == 0 ? 0 : 1;
  }
  try {
    return Filter(options, setting);
  } catch (const std::exception& error) {
    Say(setting.program, std::string(dynamic_cast<const std::bad_alloc*>(&error) != nullptr
                                         ? "out of memory"
                                         : error.what()));
    return 1;
  }
}

}  // namespace detoken_cli
