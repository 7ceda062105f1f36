#include "filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "block_io.h"
#include "detokenizer.h"
#include "dictionary.h"
#include "file_io.h"
#include "line_pass.h"
#include "ordered_pipeline.h"
#include "output.h"
#include "progress.h"
#include "registry.h"
#include "threads.h"

namespace detoken_cli {

namespace {

using decoder_detokenizer::LinePass;
using detoken_pipeline::TextBlock;
using detoken_pipeline::WriteAll;

// One thread reads and writes in large blocks, for few system calls; several
// keep smaller ones in flight, for little memory to fault in.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kThreadBlockSize = 1 << 18;

const char kUsage[] =
    "Usage: %s [OPTIONS] [FILE...]\n"
    "Turn tokenized text (as a translation decoder writes it) into running text,\n"
    "one line out for each line in. Reads each FILE in turn, or standard input\n"
    "when there is none or for '-'; writes to standard output.\n"
    "\n"
    "  -l, --lang LANG       the pass: zh (Chinese, the default) or en (English)\n"
    "  -d, --dict DICT       punctuation dictionary for zh (default: the shipped\n"
    "                        punct.dict)\n"
    "      --style STYLE     for en: classic (the default) applies the library's own\n"
    "                        rules, as the plug-in and batch mode do; original\n"
    "                        restores text as the common English tokenizers wrote\n"
    "                        it (spaced dashes kept, '' and `` quotes, \"€ 76\",\n"
    "                        \"d 'être\", \"R & D\", Chinese characters cut apart)\n"
    "  -j, --threads N       N worker threads; 0 means one per core (default 1)\n"
    "  -o, --output OUT      write to OUT instead of standard output\n"
    "  -b, --line-buffered   write each line as soon as it is done, for a program\n"
    "                        that drives %s line by line (one thread; the\n"
    "                        default when standard output is a terminal)\n"
    "      --progress        show progress on standard error even when it is not\n"
    "                        a terminal\n"
    "      --quiet           never show progress\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Progress is shown when standard error is a terminal. Exit status: 0 on\n"
    "success, 1 on a failure, 2 on bad usage.\n"
    "\n"
    "Examples:\n"
    "  %s < in.tok > out.txt                  Chinese, standard input to output\n"
    "  %s -l en -j 0 in.tok -o out.txt        English on every core\n"
    "  %s -l en --style original < in.tok     English from a common tokenizer\n"
    "  %s -d my.dict a.tok b.tok > ab.txt     two files, own dictionary\n"
    "  parallel --pipe --block 64M -k %s -l zh < big.tok > big.txt\n";

struct Options {
  std::string language = "zh";
  std::string style;  // empty: the language's default
  const decoder_detokenizer::PassEntry* pass = nullptr;  // what the registry chose for the two
  std::string dictionary;
  unsigned threads = 1;
  std::string output;  // empty: standard output
  bool line_buffered = false;
  int progress = -1;  // -1: when standard error is a terminal; 0 never; 1 always
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs;
};

// A usage error: the problem, to be followed by the hint to --help.
struct UsageError {
  std::string problem;
};

struct WriteFailure {
  int error;
};

// The -j value: digits only, no sign; a number too large for the rule stays
// too large rather than wrapping.
std::optional<unsigned> ParseThreads(const std::string& text) {
  if (text.empty()) return std::nullopt;
  long long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min(n * 10 + (c - '0'), detoken_pipeline::kMaxThreads + 1);
  }
  return detoken_pipeline::ResolveThreads(n);
}

// Applies option `name` (as the user wrote it, for messages) with its value.
void Apply(char option, const std::string& name, const std::string& value, Options& options) {
  switch (option) {
    case 'l':
      options.language = value;
      break;
    case 'd':
      if (value.empty()) throw UsageError{"invalid dictionary '' for " + name + " (a file name)"};
      options.dictionary = value;
      break;
    case 's':
      options.style = value;
      break;
    case 'j': {
      const std::optional<unsigned> n = ParseThreads(value);
      if (!n) {
        throw UsageError{"invalid thread count '" + value + "' for " + name + " (" +
                         detoken_pipeline::ThreadCountRange() + ")"};
      }
      options.threads = *n;
      break;
    }
    case 'o':
      if (value.empty()) throw UsageError{"invalid output '' for " + name + " (a file name)"};
      options.output = value;
      break;
    case 'b':
      options.line_buffered = true;
      break;
    case 'P':
      options.progress = 1;
      break;
    case 'q':
      options.progress = 0;
      break;
    case 'h':
      options.help = true;
      break;
    case 'V':
      options.version = true;
      break;
  }
}

struct OptionName {
  const char* long_name;
  char option;  // its short letter, or a code for a long-only option
  bool takes_value;
};

constexpr OptionName kOptions[] = {
    {"lang", 'l', true},       {"dict", 'd', true},           {"threads", 'j', true},
    {"style", 's', true},
    {"output", 'o', true},     {"line-buffered", 'b', false}, {"progress", 'P', false},
    {"quiet", 'q', false},     {"help", 'h', false},          {"version", 'V', false},
};

constexpr std::string_view kShortOptions = "ldjobh";

const OptionName* FindOption(char option) {
  for (const OptionName& o : kOptions) {
    if (o.option == option) return &o;
  }
  return nullptr;
}

// GNU-style parsing: options may follow files; "-j8", "-j 8", "--threads=8"
// and "--threads 8" are the same; "--" ends the options; "-" is a file.
Options Parse(int argc, char** argv) {
  Options options;
  bool files_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (files_only || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      files_only = true;
    } else if (arg.compare(0, 2, "--") == 0) {
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const OptionName* found = nullptr;
      for (const OptionName& o : kOptions) {
        if (name.compare(2, std::string::npos, o.long_name) == 0) found = &o;
      }
      if (found == nullptr) throw UsageError{"unknown option '" + name + "'"};
      std::string value;
      if (found->takes_value) {
        if (equals != std::string::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          throw UsageError{"option '" + name + "' needs a value"};
        }
      } else if (equals != std::string::npos) {
        throw UsageError{"option '" + name + "' takes no value"};
      }
      Apply(found->option, name, value, options);
    } else {
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string name = std::string("-") + arg[k];
        if (kShortOptions.find(arg[k]) == std::string_view::npos) {
          throw UsageError{"unknown option '" + name + "'"};
        }
        const OptionName* found = FindOption(arg[k]);
        if (!found->takes_value) {
          Apply(found->option, name, "", options);
          continue;
        }
        std::string value;
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          throw UsageError{"option '" + name + "' needs a value"};
        }
        Apply(found->option, name, value, options);
        break;
      }
    }
  }
  const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(options.language, options.style);
  if (choice.entry == nullptr) throw UsageError{choice.error};
  options.pass = choice.entry;
  if (options.inputs.empty()) options.inputs.push_back("-");
  return options;
}

std::string Usage(const std::string& program) {
  char text[sizeof kUsage + 256];
  const char* p = program.c_str();
  std::snprintf(text, sizeof text, kUsage, p, p, p, p, p, p, p);
  return text;
}

// Writes "PROGRAM: message\n" to standard error.
void Say(const std::string& program, const std::string& message) {
  const std::string line = program + ": " + message + "\n";
  WriteAll(2, line.data(), line.size());
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Makes the chosen pass, loading its dictionary when it takes one (its path
// then goes to dictionary_path), or says why it cannot.
std::optional<LinePass> ChosenPass(const Options& options, const Setting& setting,
                                   std::string& dictionary_path) {
  if (!options.pass->takes_dictionary) return decoder_detokenizer::MakePass(*options.pass, nullptr);
  std::string path = options.dictionary;
  if (path.empty()) {
    if (setting.dictionaries.empty()) {
      Say(setting.program, "no shipped punctuation dictionary (this " + setting.program +
                               " is neither installed nor in its build tree); give one with -d DICT");
      return std::nullopt;
    }
    const decoder_detokenizer::DictionarySearch search = decoder_detokenizer::FindDictionary(setting.dictionaries);
    if (search.path.empty()) {
      Say(setting.program, search.error + "; give one with -d DICT");
      return std::nullopt;
    }
    path = search.path;
  }
  decoder_detokenizer::PunctuationMap dictionary;
  const decoder_detokenizer::DictionaryLoad load =
      decoder_detokenizer::LoadPunctuationQuietly(path, dictionary);
  for (const std::string& warning : load.warnings) Say(setting.program, warning);
  if (!load.error.empty()) {
    Say(setting.program, load.error);
    return std::nullopt;
  }
  dictionary_path = path;
  return decoder_detokenizer::MakePass(*options.pass, &dictionary);
}

std::size_t BlockSize(unsigned threads) { return threads == 1 ? kBlockSize : kThreadBlockSize; }

int Filter(const Options& options, const Setting& setting) {
  const std::string& program = setting.program;
  std::string dictionary_path;  // of the pass, when it takes one
  std::optional<LinePass> pass = ChosenPass(options, setting, dictionary_path);
  if (!pass) return 1;

  // Someone typing at a terminal sees each line's answer, as stdio gives
  // it. A program that waits for each answer before it writes the next line
  // gains nothing from workers, and a block must not wait for the next.
  const bool to_standard_output = options.output.empty();
  const bool line_buffered =
      options.line_buffered || (to_standard_output && !setting.standard_output_closed && ::isatty(1) == 1);
  const unsigned threads = line_buffered ? 1 : options.threads;

  // Every input is opened, once, before the output is made: the descriptor
  // checked here is the one read (a named pipe cannot be opened twice). A
  // regular file's size counts toward the progress, and its identity toward
  // the same-file test.
  std::uint64_t total_bytes = 0;
  bool sizes_known = true;
  std::vector<detoken_pipeline::Input> inputs;
  std::vector<std::pair<std::string, struct stat>> regular_inputs;
  {
    // Owns the descriptors until the reader does.
    struct CloseUnread {
      std::vector<detoken_pipeline::Input>& inputs;
      bool handed = false;
      ~CloseUnread() {
        if (handed) return;
        for (const detoken_pipeline::Input& input : inputs) {
          if (input.fd > 0) ::close(input.fd);
        }
      }
    } close_unread{inputs};
    for (const std::string& input : options.inputs) {
      int fd = -1;
      if (input == "-" && setting.standard_input_closed) {
        errno = EBADF;
      } else {
        fd = detoken_pipeline::OpenInput(input);
      }
      struct stat info;
      if (fd < 0 || ::fstat(fd, &info) != 0) {
        Say(program, detoken_pipeline::InputName(input) + ": " + std::strerror(errno));
        if (fd > 0) ::close(fd);
        return 1;
      }
      inputs.push_back({input, fd});
      if (S_ISREG(info.st_mode)) {
        total_bytes += static_cast<std::uint64_t>(info.st_size);
        regular_inputs.emplace_back(input, info);
      } else {
        sizes_known = false;
      }
    }
    close_unread.handed = true;
  }
  detoken_pipeline::BlockReader reader(std::move(inputs), BlockSize(threads), line_buffered);

  // Nothing that is read may be the output: it would be emptied, or grow
  // while it is read.
  const std::string output_name = to_standard_output ? "standard output" : options.output;
  if (to_standard_output && setting.standard_output_closed) {
    Say(program, output_name + ": " + std::strerror(EBADF));
    return 1;
  }
  struct stat output_info;
  const bool output_exists = to_standard_output ? ::fstat(1, &output_info) == 0
                                                : ::stat(options.output.c_str(), &output_info) == 0;
  if (output_exists && S_ISREG(output_info.st_mode)) {
    for (const auto& [input, info] : regular_inputs) {
      if (SameFile(info, output_info)) {
        Say(program, detoken_pipeline::InputName(input) + ": input file is the output file " +
                         output_name);
        return 1;
      }
    }
    struct stat dictionary_info;
    if (!dictionary_path.empty() && ::stat(dictionary_path.c_str(), &dictionary_info) == 0 &&
        SameFile(dictionary_info, output_info)) {
      Say(program, dictionary_path + ": dictionary is the output file " + output_name);
      return 1;
    }
  }
  Output output;
  if (!to_standard_output) {
    if (const int error = output.Open(options.output)) {
      Say(program, options.output + ": " + std::strerror(error));
      return 1;
    }
  }
  const int out = output.fd();

  const bool show_progress =
      options.progress == 1 || (options.progress == -1 && ::isatty(2) == 1);
  Progress progress(2, show_progress, program, sizes_known ? total_bytes : 0);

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
        threads, detoken_pipeline::InFlightBlocks(threads), detoken_pipeline::Filler::kOwnThread,
        [&](TextBlock& block) { return reader.Fill(block); },
        [&](TextBlock& block) {
          or_stop_reading([&] {
            detoken_pipeline::PrepareOutput(block, BlockSize(threads));
            block.lines = pass->AppendLines(&block.input[0], &block.input[0] + block.input_size,
                                            block.output);
          });
        },
        [&](TextBlock& block) {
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
  // Whoever may write beside the program may replace the program itself;
  // a place outside its directory (a parent that anyone may write in) is
  // trusted only when the installation left its marker beside it.
  const bool outside = installed.compare(0, 3, "../") == 0;
  struct stat info;
  if (outside && ::stat((dir + "/" + kInstallMarker).c_str(), &info) != 0) return {};
  return {dir + "/" + installed};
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
    options = Parse(argc, argv);
  } catch (const UsageError& error) {
    Say(setting.program, error.problem + "; try '" + setting.program + " --help'");
    return 2;
  }
  if (options.help || options.version) {
    const std::string text =
        options.help ? Usage(setting.program) : setting.program + " " DETOKEN_VERSION "\n";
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
