/*
 * Turns a command line into the Options of a run, and builds the texts for --help,
 * --list-languages and --list-subword-forms. One table, kOptions, serves both sides: ParseOptions
 * looks arguments up in it and Usage prints it, so a new option needs an enumerator, a row there
 * and a case in Apply. ParseOptions first walks the arguments, with Apply storing each option in a
 * Parse; it then chooses the language's pass and checks the options that depend on it, so --style
 * may come before --lang. A bad command line leaves by a thrown UsageError. Where help or a
 * message tells which passes or forms an option suits, the names are read from the registry's
 * lists.
 */
#include "cli/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "pipeline/threads.h"

namespace detoken_cli {

namespace {

using decoder_detokenizer::PassEntries;
using decoder_detokenizer::PassEntry;

// Identifies an option however it was spelled: -j, --threads and -threads all lead to kThreads,
// which lets Parse::values notice a conflict between two spellings.
enum class Option {
  kLang, kStyle, kDict, kCjkLatinSpace, kSubword, kThreads, kOutput, kLineBuffered, kPenn, kCapitalize,
  kJson, kProgress, kQuiet, kListLanguages, kListSubwordForms, kHelp, kVersion,
};

// One option: how it is written, whether it takes a value, and its lines of
// --help ("%s" stands for the program's name, "%D" for the passes that take
// a dictionary, "%C" for those that take --cjk-latin-space, "%F" for the
// subword forms and "%P" for those that run the language's rules after).
struct OptionSpec {
  Option option;
  char short_name;        // '\0': a long name only
  std::string_view long_name;
  std::string_view word;   // the single-dash word of other detokenizers' scripts; empty: none
  // This decides the parsing as well as the help: a row with a name here makes ParseOptions
  // consume a value, and makes Apply refuse a second, different one.
  std::string_view value;  // the value's name in --help; empty: it takes none
  // Goes through Named, so a '%' before s, D, C, F or P is replaced; before another character both
  // are kept.
  std::string_view help;   // lines separated by '\n'
};

// Every option, in the order --help shows them.
constexpr OptionSpec kOptions[] = {
    {Option::kLang, 'l', "lang", "-l", "LANG",
     "the language (default zh, Chinese); any language code\n"
     "is taken, or a tag of one (pt-BR, de_DE.UTF-8), and\n"
     "--list-languages lists those with rules of their own"},
    {Option::kStyle, '\0', "style", "", "STYLE",
     "the language's style (default: its own);\n"
     "--list-languages shows each language's styles"},
    {Option::kDict, 'd', "dict", "", "DICT",
     "punctuation dictionary (default: the shipped\n"
     "punct.dict), for %D"},
    {Option::kCjkLatinSpace, '\0', "cjk-latin-space", "", "",
     "one space between Han characters and Latin words,\n"
     "for %C"},
    {Option::kSubword, '\0', "subword", "", "FORM",
     "the input is a neural model's subword units:\n"
     "%F, undone first; after\n"
     "%P the language's rules run, the\n"
     "others are running text once undone\n"
     "(--list-subword-forms says what each form is)"},
    {Option::kThreads, 'j', "threads", "-threads", "N", "N worker threads; 0 means one per core (default 1)"},
    {Option::kOutput, 'o', "output", "", "OUT", "write to OUT (-, or no -o: standard output)"},
    {Option::kLineBuffered, 'b', "line-buffered", "-b", "",
     "write each line as soon as it is done, for a program\n"
     "that drives %s line by line (one thread; the\n"
     "default when standard output is a terminal)"},
    {Option::kPenn, '\0', "penn", "-penn", "",
     "the input is in the Penn Treebank convention: `` and ''\n"
     "quotes, -LRB- and the like, do n't and I 'm; undone\n"
     "before the pass"},
    {Option::kCapitalize, 'u', "capitalize", "-u", "",
     "make the first letter of each line a capital, as the\n"
     "language writes one (after any opening quote or\n"
     "bracket)"},
    {Option::kJson, '\0', "json", "", "",
     "write each line as a JSON object: its running text\n"
     "and where each token went in it, {\"text\": \"...\",\n"
     "\"ranges\": [[start, end], ...]}, one [start, end) a\n"
     "token in characters (code points); bytes that are\n"
     "not UTF-8 become U+FFFD"},
    {Option::kProgress, '\0', "progress", "", "",
     "show progress on standard error even when it is not\n"
     "a terminal (then one line per update), and the\n"
     "summary of a run however short"},
    {Option::kQuiet, 'q', "quiet", "-q", "",
     "no notes (a language without rules of its own, a\n"
     "hint that the text is in another language), and no\n"
     "progress unless --progress"},
    {Option::kListLanguages, '\0', "list-languages", "", "",
     "list the languages with rules of their own, their\n"
     "styles and what each does, and exit"},
    {Option::kListSubwordForms, '\0', "list-subword-forms", "", "",
     "list the forms --subword takes\n"
     "and what each is, and exit"},
    {Option::kHelp, 'h', "help", "-h", "", "show this help and exit"},
    {Option::kVersion, '\0', "version", "", "", "show the version and exit"},
};

// Operands that users of other tools type as a subcommand.
constexpr std::string_view kSubcommands[] = {"detokenize"};

constexpr char kUsageHead[] =
    "Usage: %s [OPTIONS] [FILE...]\n"
    "Turn tokenized text (as a translation decoder writes it) into running text,\n"
    "one line out for each line in. Reads each FILE in turn, or standard input\n"
    "when there is none or for '-'; writes to standard output.\n"
    "\n";

// Usage appends this text as it stands, without Named, so a "%s" written here would be shown
// literally.
constexpr char kWordsHead[] =
    "\n"
    "Single-dash words, as scripts written for other detokenizers type them\n"
    "(each a whole word: -threads 4 is not -t -h -r ...):\n";

// Named fills in the program's name wherever "%s" stands, so examples can be added or removed
// without a matching argument list.
constexpr char kUsageTail[] =
    "\n"
    "Every input is opened before any output is written: one that cannot be\n"
    "opened means no output at all. Progress is shown when standard error is a\n"
    "terminal and the run lasts more than a second.\n"
    "\n"
    "Exit status: 0 on success; 1 on a failure (an input, the output or the\n"
    "dictionary that cannot be opened, read or written); 2 on bad usage.\n"
    "\n"
    "Examples:\n"
    "  %s < in.tok > out.txt                  Chinese, standard input to output\n"
    "  %s -l en -j 0 in.tok -o out.txt        English on every core\n"
    "  %s -l en --style classic < in.tok      English by the library's own rules\n"
    "  %s -l fr -q -threads 4 < in.tok        as other detokenizers' scripts run it\n"
    "  %s -d my.dict a.tok b.tok > ab.txt     two files, own dictionary\n"
    "  %s -l de --subword bpe < model.out     a BPE model's German output\n"
    "  parallel --pipe --block 64M -k %s -q -l zh < big.tok > big.txt\n";

// Where the help of every option begins on its line.
constexpr std::size_t kHelpColumn = 24;

// "-l zh" when every style of zh passes test, else "-l zh --style mixed";
// each such language in turn, joined by " or ".
std::string PassesThat(bool (*test)(const PassEntry&)) {
  // Relies on the registry keeping the styles of one language next to each other: a language split
  // into two groups would be named twice.
  std::string text;
  const std::vector<PassEntry>& entries = PassEntries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The inner loop has already dealt with the whole language at its first entry, so its later
    // entries are passed over.
    if (i > 0 && entries[i].language == entries[i - 1].language) continue;
    std::vector<std::string_view> taking;
    std::size_t styles = 0;
    // Counts every style of the language in styles but collects the passing ones in taking;
    // comparing the two afterwards tells whether the styles must be named.
    for (std::size_t k = i; k < entries.size() && entries[k].language == entries[i].language; ++k, ++styles) {
      if (test(entries[k])) taking.push_back(entries[k].style);
    }
    if (taking.empty()) continue;
    if (!text.empty()) text += " or ";
    text += "-l " + std::string(entries[i].language);
    // With three styles of which a and b pass, this adds " --style a|b"; when all three pass, the
    // language alone is enough.
    if (taking.size() < styles) {
      for (std::size_t t = 0; t < taking.size(); ++t) text += (t == 0 ? " --style " : "|") + std::string(taking[t]);
    }
  }
  return text;
}

bool TakesDictionary(const PassEntry& entry) { return entry.takes_dictionary; }
bool TakesCjkLatinSpace(const PassEntry& entry) { return entry.takes_cjk_latin_space; }

// The subword forms, all ("bpe, spm, spm-tok or joiner") or those that run
// the language's rules after them ("bpe and spm-tok").
std::string FormNames(bool only_with_rules) {
  std::vector<std::string_view> names;
  for (const decoder_detokenizer::SubwordForm& form : decoder_detokenizer::SubwordForms()) {
    if (!only_with_rules || form.pass_after) names.push_back(form.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name gets the word, the ones between get commas: four names give "a, b, c or d",
    // two give "a or b", and one has no separator at all.
    if (i > 0) text += i + 1 < names.size() ? ", " : only_with_rules ? " and " : " or ";
    text += names[i];
  }
  return text;
}

// text with each "%s" replaced by program, and the registry's "%D", "%C",
// "%F" and "%P".
std::string Named(std::string_view text, const std::string& program) {
  // Copies text piece by piece into a new string. Replacements go to the output and are not
  // scanned again, so a program name that contains '%' comes out unchanged.
  std::string named;
  for (std::size_t at = 0;;) {
    const std::size_t mark = text.find('%', at);
    // With no further '%', mark is npos and the length is far too large; substr cuts it at the end
    // of text, so the rest is copied before the return below.
    named.append(text.substr(at, mark - at));
    if (mark == std::string_view::npos || mark + 1 == text.size()) return named;
    const char what = text[mark + 1];
    named += what == 's'   ? program
             : what == 'D' ? PassesThat(TakesDictionary)
             : what == 'C' ? PassesThat(TakesCjkLatinSpace)
             : what == 'F' ? FormNames(false)
             : what == 'P' ? FormNames(true)
                           : std::string(text.substr(mark, 2));
    // Both characters of the pair are done, even when they were kept as they were: in "%%s" the
    // pair is "%%", and the "s" after it is plain text.
    at = mark + 2;
  }
}

const OptionSpec* FindShort(char name) {
  for (const OptionSpec& known : kOptions) {
    // Long-only rows all hold '\0' here, so they are left out explicitly and can't be taken for a
    // letter.
    if (known.short_name != '\0' && known.short_name == name) return &known;
  }
  return nullptr;
}

// Expects the name without its dashes and without "=value". The match is exact: "lan" does not
// find "lang".
const OptionSpec* FindLong(std::string_view name) {
  for (const OptionSpec& known : kOptions) {
    if (known.long_name == name) return &known;
  }
  return nullptr;
}

// Expects the whole argument with its dash. Rows without a word hold an empty one, which is
// skipped so that an empty string can't match them.
const OptionSpec* FindWord(std::string_view word) {
  for (const OptionSpec& known : kOptions) {
    if (!known.word.empty() && known.word == word) return &known;
  }
  return nullptr;
}

bool TakesValue(Option option) {
  for (const OptionSpec& known : kOptions) {
    if (known.option == option) return !known.value.empty();
  }
  // Reached only for an enumerator that has no row in kOptions; Apply would then treat it as a
  // plain switch.
  return false;
}

using decoder_detokenizer::EchoedValue;

// The message for the single-dash word arg, whose letter at k no option
// has: a word that is not a group of short options ("-tok", "-threads=4")
// is named whole.
std::string UnknownInWord(const std::string& arg, std::size_t k) {
  // Past the first letter, the earlier ones were known options without values, so the word is a
  // group and just the bad letter is named: "-qx" gives "unknown option '-x' in '-qx'".
  if (k > 1) {
    // Takes in the UTF-8 continuation bytes (10xxxxxx) after the first byte, so that a letter of
    // several bytes is shown whole and the message doesn't end in half a character.
    std::size_t end = k + 1;
    while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80) ++end;
    return "unknown option '-" + arg.substr(k, end - k) + "' in '" + EchoedValue(arg) + "'";
  }
  std::string problem = "unknown option '" + EchoedValue(arg) + "'";
  const std::size_t equals = arg.find('=');
  // A known word joined to its value by '=' gets a hint: "-threads=4" is looked up as "-threads",
  // which takes a value, and the message ends with "-threads 4". For "-penn=x" there is no hint,
  // as -penn takes no value.
  if (const OptionSpec* word = equals == std::string::npos ? nullptr : FindWord(arg.substr(0, equals));
      word != nullptr && !word->value.empty()) {
    problem += " (" + std::string(word->word) + " takes its value as the next word: " + std::string(word->word) +
               " " + EchoedValue(arg.substr(equals + 1)) + ")";
  }
  return problem;
}

// The -j value: digits only, no sign; a number too large for the rule stays
// too large rather than wrapping.
std::optional<unsigned> ParseThreads(const std::string& text) {
  // An empty value, as from "--threads=", would pass the digit loop untouched and count as 0,
  // which means one thread per core.
  if (text.empty()) return std::nullopt;
  long long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The cap is applied after each digit, so n * 10 never starts from more than one above the
    // limit and can't overflow. Were the limit 100, "1050" would go 1, 10, 101, 101 and still be
    // seen as too large.
    n = std::min(n * 10 + (c - '0'), detoken_pipeline::kMaxThreads + 1);
  }
  return detoken_pipeline::ResolveThreads(n);
}

// The parse in progress: the options, and the value each option was given
// first, so that a second, different one is an error rather than a silent
// choice.
struct Parse {
  Options options;
  // Holds only options that take a value, as typed; repeating a switch such as -q is harmless and
  // is not recorded.
  std::map<Option, std::string> values;
  std::string dictionary_name;  // -d or --dict, as written
  // Kept apart from pass_options until the pass is known, because only then can ParseOptions tell
  // whether it takes the option.
  bool cjk_latin_space = false;
  std::string cjk_latin_space_name;
  // Like the two names above, empty means the option was not given; otherwise it is the spelling
  // to quote if the chosen form can't take it.
  std::string penn_name;
};

// Applies option `name` (as the user wrote it, for messages) with its value.
void Apply(Option option, const std::string& name, const std::string& value, Parse& parse) {
  Options& options = parse.options;
  if (TakesValue(option)) {
    // emplace leaves an existing entry alone, so given->second is the first value when first is
    // false. "-l en --lang en" passes and "-l en --lang de" throws. Values are compared as text,
    // so "-j 4 -j 04" throws too.
    const auto [given, first] = parse.values.emplace(option, value);
    if (!first && given->second != value) {
      throw UsageError{"option '" + name + "' given twice with different values ('" + EchoedValue(given->second) +
                       "' and '" + EchoedValue(value) + "')"};
    }
  }
  switch (option) {
    case Option::kLang:
      options.language = value;
      break;
    case Option::kDict:
      if (value.empty()) throw UsageError{"invalid dictionary '' for " + name + " (a file name)"};
      options.dictionary = value;
      parse.dictionary_name = name;
      break;
    case Option::kStyle:
      if (value.empty()) throw UsageError{"invalid style '' for " + name + " (a style name)"};
      options.style = value;
      break;
    case Option::kCjkLatinSpace:
      parse.cjk_latin_space = true;
      parse.cjk_latin_space_name = name;
      break;
    case Option::kSubword: {
      // An unknown form is refused at once, with the registry's own message. Whether the form goes
      // with the other options is left to ParseOptions, since those may come later on the line.
      const decoder_detokenizer::SubwordChoice choice = decoder_detokenizer::ChooseSubwordForm(value);
      if (choice.form == nullptr) throw UsageError{choice.error};
      options.pass_options.subword = choice.form;
      break;
    }
    case Option::kThreads: {
      const std::optional<unsigned> n = ParseThreads(value);
      if (!n) {
        throw UsageError{"invalid thread count '" + EchoedValue(value) + "' for " + name + " (" +
                         detoken_pipeline::ThreadCountRange() + ")"};
      }
      options.threads = *n;
      break;
    }
    case Option::kOutput:
      // "--output=" has to be refused here, because an empty options.output stands for standard
      // output and the mistake would go unnoticed.
      if (value.empty()) throw UsageError{"invalid output '' for " + name + " (a file name)"};
      // "-" is standard output, as an input of "-" is standard input.
      options.output = value == "-" ? "" : value;
      break;
    case Option::kLineBuffered:
      options.line_buffered = true;
      break;
    case Option::kPenn:
      options.pass_options.penn = true;
      parse.penn_name = name;
      break;
    case Option::kCapitalize:
      options.pass_options.capitalize = true;
      break;
    case Option::kJson:
      options.json = true;
      break;
    case Option::kProgress:
      // Stronger than --quiet on either side of it: ParseOptions lets quiet turn -1 into 0 but
      // leaves 1 alone.
      options.progress = 1;
      break;
    case Option::kQuiet:
      options.quiet = true;
      break;
    case Option::kListLanguages:
      options.list_languages = true;
      break;
    case Option::kListSubwordForms:
      options.list_subword_forms = true;
      break;
    case Option::kHelp:
      // Only sets a flag. The arguments after it are still parsed and checked, so "--help
      // --nosuch" is a usage error, not a help text.
      options.help = true;
      break;
    case Option::kVersion:
      options.version = true;
      break;
  }
}

// The value of the option named name that argv[i] ends with: the next word.
std::string NextValue(int argc, char** argv, int& i, const std::string& name) {
  // The next word is taken whatever it looks like: "-o -q" names an output file "-q". Moving i,
  // which is the caller's loop index, keeps that word from being parsed again as an option or a
  // file.
  if (i + 1 >= argc) throw UsageError{"option '" + name + "' needs a value"};
  return argv[++i];
}

// "-l en --style classic", for the messages on an option the pass does not take.
std::string ChosenPass(const Options& options) {
  // Needs options.pass, so it can be called only once ChoosePass has succeeded. The style is the
  // one in effect, shown even if the user typed none; the language is as typed.
  return "-l " + options.language + " --style " + std::string(options.pass->style);
}

// One line of --help: the names, then the help from kHelpColumn on.
void AppendHelpLine(std::string names, const std::string& help, std::string& text) {
  // Pads to the help column, but keeps at least one space after names that reach it. "
  // --list-subword-forms" has 26 characters and becomes 27, so its first help line starts 3
  // columns further right than the lines below it.
  names.resize(std::max(kHelpColumn, names.size() + 1), ' ');
  text += names;
  for (std::size_t at = 0;;) {
    const std::size_t end = help.find('\n', at);
    // Copies up to and including the line feed, so the next line can be indented right after it.
    // The last line has none of its own and gets it after the loop.
    text.append(help, at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (end == std::string::npos) break;
    text.append(kHelpColumn, ' ');
    at = end + 1;
  }
  text += '\n';
}

}  // namespace

// The tests on each argument go from the most exact to the loosest: operand, "--", whole
// single-dash word, long option, group of letters. Usage errors are thrown as they are met, so the
// first one on the line is reported, and checks that involve several options wait until the whole
// line is read.
Options ParseOptions(int argc, char** argv, const std::string& program) {
  Parse parse;
  Options& options = parse.options;
  bool files_only = false;
  bool first_operand_is_a_file = false;  // it came after "--"
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument are operands too; testing arg.empty() first also guards
    // arg[0].
    if (files_only || arg == "-" || arg.empty() || arg[0] != '-') {
      if (options.inputs.empty()) first_operand_is_a_file = files_only;
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      files_only = true;
    } else if (const OptionSpec* word = FindWord(arg); word != nullptr) {
      // This has to come before the letter group below: as a group, "-penn" would fail at 'p' and
      // "-threads" at 't'.
      Apply(word->option, arg, word->value.empty() ? "" : NextValue(argc, argv, i, arg), parse);
    } else if (arg.compare(0, 2, "--") == 0) {
      // Without an '=', equals is npos and the name is the whole argument.
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const OptionSpec* known = FindLong(std::string_view(name).substr(2));
      if (known == nullptr) throw UsageError{"unknown option '" + EchoedValue(name) + "'"};
      std::string value;
      if (!known->value.empty()) {
        // With '=' the value is what follows it, even if that is nothing: "--dict= x" gives an
        // empty value, which Apply refuses, and does not take x.
        value = equals != std::string::npos ? arg.substr(equals + 1) : NextValue(argc, argv, i, name);
      } else if (equals != std::string::npos) {
        throw UsageError{"option '" + name + "' takes no value"};
      }
      Apply(known->option, name, value, parse);
    } else {
      // Letters are applied one by one until one takes a value, which ends the word: "-qj4" is -q
      // and -j 4, and "-qj" followed by "4" means the same.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string name = std::string("-") + arg[k];
        const OptionSpec* known = FindShort(arg[k]);
        if (known == nullptr) throw UsageError{UnknownInWord(arg, k)};
        if (known->value.empty()) {
          Apply(known->option, name, "", parse);
          continue;
        }
        // The rest of the word is the value, or else the next word.
        Apply(known->option, name, k + 1 < arg.size() ? arg.substr(k + 1) : NextValue(argc, argv, i, name), parse);
        break;
      }
    }
  }
  // Chosen only now because the language and the style may be typed in either order, and before
  // the checks below, which read options.pass.
  const decoder_detokenizer::PassChoice choice = decoder_detokenizer::ChoosePass(options.language, options.style);
  if (choice.entry == nullptr) throw UsageError{choice.error};
  options.pass = choice.entry;
  options.generic = choice.generic;
  options.pass_options.capitals = choice.capitals;
  if (const decoder_detokenizer::SubwordForm* form = options.pass_options.subword;
      form != nullptr && !form->pass_after) {
    // The options of the language's pass mean nothing to a form that runs
    // none.
    for (const std::string* name : {&parse.dictionary_name, &parse.cjk_latin_space_name, &parse.penn_name}) {
      // The names are tried in a fixed order, so with both -d and --penn given the message is
      // about -d, whichever was typed first.
      if (name->empty()) continue;
      throw UsageError{"option '" + *name + "' is not for --subword " + std::string(form->name) +
                       ", which runs no language's rules (" + FormNames(true) + " do)"};
    }
  }
  // The name doubles as the sign that a dictionary was asked for; it is tested instead of
  // options.dictionary because the message needs the spelling.
  if (!parse.dictionary_name.empty() && !options.pass->takes_dictionary) {
    throw UsageError{"option '" + parse.dictionary_name + "' is not for " + ChosenPass(options) +
                     ", which takes no dictionary (" + PassesThat(TakesDictionary) + " does)"};
  }
  if (parse.cjk_latin_space) {
    if (!options.pass->takes_cjk_latin_space) {
      throw UsageError{"option '" + parse.cjk_latin_space_name + "' is not for " + ChosenPass(options) + " (only for " +
                       PassesThat(TakesCjkLatinSpace) + ")"};
    }
    // Reaches the pass only after the test above, so a pass that doesn't take the option never
    // sees it set.
    options.pass_options.cjk_latin_space = true;
  }
  // -1 means that the user did not ask for progress. Doing this after the loop makes "-q
  // --progress" and "--progress -q" come out the same.
  if (options.quiet && options.progress == -1) options.progress = 0;
  // Catches "detoken detokenize in.tok", where the first word was meant as a subcommand. A file
  // that really has that name is read as usual, and writing it after "--" skips this test
  // altogether.
  if (!options.inputs.empty() && !first_operand_is_a_file) {
    const std::string& first = options.inputs.front();
    struct stat info;
    if (std::find(std::begin(kSubcommands), std::end(kSubcommands), first) != std::end(kSubcommands) &&
        ::stat(first.c_str(), &info) != 0) {
      throw UsageError{"'" + first + "' is not a file here; " + program + " takes no subcommand: " + program +
                       " -l en < in.tok"};
    }
  }
  // Comes after the subcommand test, which looks at what the user typed. From here on inputs has
  // at least one entry, so the caller needs no special case for standard input.
  if (options.inputs.empty()) options.inputs.push_back("-");
  return options;
}

std::string Usage(const std::string& program) {
  std::string text = Named(kUsageHead, program);
  for (const OptionSpec& known : kOptions) {
    // Both starts are 6 characters wide ("  -l, " and six spaces), which lines up the long names
    // whether or not there is a short one.
    std::string names = known.short_name != '\0' ? std::string("  -") + known.short_name + ", " : "      ";
    names += "--" + std::string(known.long_name);
    if (!known.value.empty()) names += " " + std::string(known.value);
    AppendHelpLine(names, Named(known.help, program), text);
  }
  text += kWordsHead;
  for (const OptionSpec& known : kOptions) {
    if (known.word.empty()) continue;
    const std::string value = known.value.empty() ? "" : " " + std::string(known.value);
    // The help column here is the long option with the same value, so the line for -threads reads
    // "-threads N", then "--threads N".
    AppendHelpLine("  " + std::string(known.word) + value, "--" + std::string(known.long_name) + value, text);
  }
  return text + Named(kUsageTail, program);
}

std::string SubwordFormList() {
  // The widest name has to be known before the first line is written, so the forms are gone
  // through twice; each name is then padded to that width plus two spaces.
  std::size_t width = 0;
  for (const decoder_detokenizer::SubwordForm& form : decoder_detokenizer::SubwordForms()) {
    width = std::max(width, form.name.size());
  }
  std::string text;
  for (const decoder_detokenizer::SubwordForm& form : decoder_detokenizer::SubwordForms()) {
    std::string line(form.name);
    line.resize(width + 2, ' ');
    text += line + std::string(form.help) + "\n";
  }
  return text;
}

std::string LanguageList() {
  std::string text;
  std::size_t name_width = 0;
  std::size_t style_width = 0;
  for (const PassEntry& entry : PassEntries()) {
    name_width = std::max(name_width, entry.name.size());
    // The extra one leaves room for the "*" that marks a default style.
    style_width = std::max(style_width, entry.style.size() + 1);
  }
  for (const PassEntry& entry : PassEntries()) {
    std::string line = std::string(entry.language);
    // Codes of two and three letters both fill 4 columns; a longer one still gets a single space,
    // and its line moves to the right.
    line.resize(std::max<std::size_t>(line.size(), 3) + 1, ' ');
    line += entry.name;
    // Adds the spaces this name lacks to the widest one, plus two. As name_width is the maximum
    // over the same entries, the sum can't go below the current length and cut the line.
    line.resize(line.size() + name_width + 2 - entry.name.size(), ' ');
    const std::string style = std::string(entry.style) + (entry.is_default ? "*" : "");
    line += style;
    // The style's length includes its "*": if "classic" were the longest, style_width would be 8,
    // and "classic*" would get 2 spaces and "classic" 3.
    line.resize(line.size() + style_width + 2 - style.size(), ' ');
    text += line + std::string(entry.help) + "\n";
  }
  // Notes in brackets, so that a reader of the list (the bash completion)
  // takes the lines that begin with a letter.
  return text + "(* the style a language gets without --style)\n"
                "(any other language code gets the rules most languages share)\n"
                "(a tag gets the rules of its language: pt-BR, zh-Hant-TW and de_DE.UTF-8 those of pt, zh and de)\n";
}

}  // namespace detoken_cli
