#include "options.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "threads.h"

namespace detoken_cli {

namespace {

enum class Option { kLang, kDict, kStyle, kThreads, kOutput, kLineBuffered, kProgress, kQuiet, kHelp, kVersion };

// One option: how it is written, whether it takes a value, and its lines of
// --help ("%s" stands for the program's name).
struct OptionSpec {
  Option option;
  char short_name;        // '\0': a long name only
  std::string_view long_name;
  std::string_view value;  // the value's name in --help; empty: it takes none
  std::string_view help;   // lines separated by '\n'
};

// Every option, in the order --help shows them.
constexpr OptionSpec kOptions[] = {
    {Option::kLang, 'l', "lang", "LANG", "the pass: zh (Chinese, the default) or en (English)"},
    {Option::kDict, 'd', "dict", "DICT",
     "punctuation dictionary for zh (default: the shipped\n"
     "punct.dict)"},
    {Option::kStyle, '\0', "style", "STYLE",
     "for en: classic (the default) applies the library's own\n"
     "rules, as the plug-in and batch mode do; original\n"
     "restores text as the common English tokenizers wrote\n"
     "it (spaced dashes kept, '' and `` quotes, \"€ 76\",\n"
     "\"d 'être\", \"R & D\", Chinese characters cut apart)"},
    {Option::kThreads, 'j', "threads", "N", "N worker threads; 0 means one per core (default 1)"},
    {Option::kOutput, 'o', "output", "OUT", "write to OUT instead of standard output"},
    {Option::kLineBuffered, 'b', "line-buffered", "",
     "write each line as soon as it is done, for a program\n"
     "that drives %s line by line (one thread; the\n"
     "default when standard output is a terminal)"},
    {Option::kProgress, '\0', "progress", "",
     "show progress on standard error even when it is not\n"
     "a terminal"},
    {Option::kQuiet, '\0', "quiet", "", "never show progress"},
    {Option::kHelp, 'h', "help", "", "show this help and exit"},
    {Option::kVersion, '\0', "version", "", "show the version and exit"},
};

constexpr char kUsageHead[] =
    "Usage: %s [OPTIONS] [FILE...]\n"
    "Turn tokenized text (as a translation decoder writes it) into running text,\n"
    "one line out for each line in. Reads each FILE in turn, or standard input\n"
    "when there is none or for '-'; writes to standard output.\n"
    "\n";

constexpr char kUsageTail[] =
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

// Where the help of every option begins on its line.
constexpr std::size_t kHelpColumn = 24;

// text with each "%s" replaced by program.
std::string Named(std::string_view text, const std::string& program) {
  std::string named;
  for (std::size_t at = 0;;) {
    const std::size_t mark = text.find("%s", at);
    named.append(text.substr(at, mark - at));
    if (mark == std::string_view::npos) return named;
    named += program;
    at = mark + 2;
  }
}

const OptionSpec* FindShort(char name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.short_name != '\0' && spec.short_name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindLong(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.long_name == name) return &spec;
  }
  return nullptr;
}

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
void Apply(Option option, const std::string& name, const std::string& value, Options& options) {
  switch (option) {
    case Option::kLang:
      options.language = value;
      break;
    case Option::kDict:
      if (value.empty()) throw UsageError{"invalid dictionary '' for " + name + " (a file name)"};
      options.dictionary = value;
      break;
    case Option::kStyle:
      options.style = value;
      break;
    case Option::kThreads: {
      const std::optional<unsigned> n = ParseThreads(value);
      if (!n) {
        throw UsageError{"invalid thread count '" + value + "' for " + name + " (" +
                         detoken_pipeline::ThreadCountRange() + ")"};
      }
      options.threads = *n;
      break;
    }
    case Option::kOutput:
      if (value.empty()) throw UsageError{"invalid output '' for " + name + " (a file name)"};
      options.output = value;
      break;
    case Option::kLineBuffered:
      options.line_buffered = true;
      break;
    case Option::kProgress:
      options.progress = 1;
      break;
    case Option::kQuiet:
      options.progress = 0;
      break;
    case Option::kHelp:
      options.help = true;
      break;
    case Option::kVersion:
      options.version = true;
      break;
  }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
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
      const OptionSpec* spec = FindLong(std::string_view(name).substr(2));
      if (spec == nullptr) throw UsageError{"unknown option '" + name + "'"};
      std::string value;
      if (!spec->value.empty()) {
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
      Apply(spec->option, name, value, options);
    } else {
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string name = std::string("-") + arg[k];
        const OptionSpec* spec = FindShort(arg[k]);
        if (spec == nullptr) throw UsageError{"unknown option '" + name + "'"};
        if (spec->value.empty()) {
          Apply(spec->option, name, "", options);
          continue;
        }
        // The rest of the word is the value, or else the next word.
        std::string value;
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          throw UsageError{"option '" + name + "' needs a value"};
        }
        Apply(spec->option, name, value, options);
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
  std::string text = Named(kUsageHead, program);
  for (const OptionSpec& spec : kOptions) {
    std::string names = spec.short_name != '\0' ? std::string("  -") + spec.short_name + ", " : "      ";
    names += "--" + std::string(spec.long_name);
    if (!spec.value.empty()) names += " " + std::string(spec.value);
    names.resize(std::max(kHelpColumn, names.size() + 1), ' ');
    text += names;
    const std::string help = Named(spec.help, program);
    for (std::size_t at = 0;;) {
      const std::size_t end = help.find('\n', at);
      text.append(help, at, end == std::string::npos ? std::string::npos : end + 1 - at);
      if (end == std::string::npos) break;
      text.append(kHelpColumn, ' ');
      at = end + 1;
    }
    text += '\n';
  }
  return text + Named(kUsageTail, program);
}

}  // namespace detoken_cli
