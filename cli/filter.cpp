#include "filter.h"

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
#include <thread>
#include <utility>

#include "block_io.h"
#include "detokenizer.h"
#include "dictionary.h"
#include "file_io.h"
#include "line_pass.h"
#include "ordered_pipeline.h"
#include "progress.h"
#include "registry.h"

namespace detoken_cli {

namespace {

using decoder_detokenizer::LinePass;
using detoken_pipeline::TextBlock;
using detoken_pipeline::WriteAll;

// One thread reads and writes in large blocks, for few system calls; several
// keep smaller ones in flight, for little memory to fault in.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kThreadBlockSize = 1 << 18;
constexpr unsigned kMaxThreads = 1024;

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

std::optional<unsigned> ParseThreads(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > kMaxThreads) return std::nullopt;
  return n;
}

// Applies option `name` (as the user wrote it, for messages) with its value.
void Apply(char option, const std::string& name, const std::string& value, Options& options) {
  switch (option) {
    case 'l':
      options.language = value;
      break;
    case 'd':
      options.dictionary = value;
      break;
    case 's':
      options.style = value;
      break;
    case 'j': {
      const std::optional<unsigned> n = ParseThreads(value);
      if (!n) {
        throw UsageError{"invalid thread count '" + value + "' for " + name + " (0 to " +
                         std::to_string(kMaxThreads) + ")"};
      }
      options.threads = *n;
      break;
    }
    case 'o':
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

// Makes the chosen pass, loading its dictionary when it takes one, or says
// why it cannot.
std::optional<LinePass> ChosenPass(const Options& options, const Setting& setting) {
  if (!options.pass->takes_dictionary) return decoder_detokenizer::MakePass(*options.pass, nullptr);
  std::string path = options.dictionary;
  if (path.empty()) {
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
  return decoder_detokenizer::MakePass(*options.pass, &dictionary);
}

int Filter(const Options& options, const Setting& setting) {
  const std::string& program = setting.program;
  std::optional<LinePass> pass = ChosenPass(options, setting);
  if (!pass) return 1;

  // Every input must open before the output is made; a regular file's size
  // counts toward the progress, and its identity toward the same-file test.
  std::uint64_t total_bytes = 0;
  bool sizes_known = true;
  std::vector<std::pair<std::string, struct stat>> regular_inputs;
  for (const std::string& input : options.inputs) {
    const basic_method::ScopedFd fd(input == "-" ? ::dup(0) : basic_method::OpenInputFd(input));
    struct stat info;
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
      Say(program, detoken_pipeline::InputName(input) + ": " + std::strerror(errno));
      return 1;
    }
    if (S_ISREG(info.st_mode)) {
      total_bytes += static_cast<std::uint64_t>(info.st_size);
      regular_inputs.emplace_back(input, info);
    } else {
      sizes_known = false;
    }
  }

  const std::string output_name = options.output.empty() ? "standard output" : options.output;
  struct stat output_info;
  const bool output_exists = options.output.empty() ? ::fstat(1, &output_info) == 0
                                                    : ::stat(options.output.c_str(), &output_info) == 0;
  if (output_exists && S_ISREG(output_info.st_mode)) {
    for (const auto& [input, info] : regular_inputs) {
      if (SameFile(info, output_info)) {
        Say(program, detoken_pipeline::InputName(input) + ": input file is the output file " +
                         output_name);
        return 1;
      }
    }
  }
  int out = 1;
  if (!options.output.empty()) {
    out = ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
      Say(program, options.output + ": " + std::strerror(errno));
      return 1;
    }
  }
  // Closed at every return; the one of a complete run is checked.
  struct CloseAtEnd {
    int& fd;
    ~CloseAtEnd() {
      if (fd != 1) ::close(fd);
    }
  } close_at_end{out};

  unsigned threads = options.threads == 0 ? std::thread::hardware_concurrency() : options.threads;
  if (threads == 0) threads = 1;
  // Someone typing at a terminal sees each line's answer, as stdio gives
  // it. A program that waits for each answer before it writes the next line
  // gains nothing from workers, and a block must not wait for the next.
  const bool line_buffered = options.line_buffered || (out == 1 && ::isatty(1) == 1);
  if (line_buffered) threads = 1;
  const bool show_progress =
      options.progress == 1 || (options.progress == -1 && ::isatty(2) == 1);
  Progress progress(2, show_progress, program, sizes_known ? total_bytes : 0);

  detoken_pipeline::BlockReader reader(options.inputs, threads == 1 ? kBlockSize : kThreadBlockSize,
                                       line_buffered);
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  try {
    detoken_pipeline::RunInOrder<TextBlock>(
        threads, threads + 3, detoken_pipeline::Filler::kOwnThread,
        [&](TextBlock& block) { return reader.Fill(block); },
        [&](TextBlock& block) {
          block.output.clear();
          // Room for the usual output at once, not by doubling.
          block.output.reserve(block.input_size + block.input_size / 8 + 64);
          block.lines = pass->AppendLines(&block.input[0], &block.input[0] + block.input_size,
                                          block.output);
        },
        [&](TextBlock& block) {
          if (const int error = WriteAll(out, block.output.data(), block.output.size())) {
            throw WriteFailure{error};
          }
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
  // A file system may report a lost write only at the close (NFS, say).
  if (out != 1 && ::close(std::exchange(out, 1)) != 0) {
    progress.Clear();
    Say(program, output_name + ": " + std::strerror(errno));
    return 1;
  }
  if (!reader.error().empty()) {
    progress.Clear();
    Say(program, reader.error());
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
  std::vector<std::string> candidates = {dir + "/" + installed};
  char here[PATH_MAX];
  char build[PATH_MAX];
  if (::realpath(dir.c_str(), here) != nullptr && ::realpath(build_dir.c_str(), build) != nullptr &&
      std::strcmp(here, build) == 0) {
    candidates.push_back(source_dictionary);
  }
  return candidates;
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
    return WriteAll(1, text.data(), text.size()) == 0 ? 0 : 1;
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
