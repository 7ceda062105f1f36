// The detoken line filter: tokenized lines in, one line of running text out
// for each, in either language, on any number of threads. The command and
// `python -m detoken` both run it.
#ifndef DETOKEN_CLI_FILTER_H_
#define DETOKEN_CLI_FILTER_H_

#include <string>
#include <vector>

namespace detoken_cli {

// Where the filter runs from.
struct Setting {
  std::string program = "detoken";        // the name that begins every message
  std::vector<std::string> dictionaries;  // where the shipped dictionary may be, in order
};

// Where the shipped dictionary of a program or module whose file lies in
// dir may be: dir/installed (the installed layout), then source_dictionary
// when dir is build_dir, the build tree of the source that dictionary
// belongs to.
std::vector<std::string> ShippedDictionaryCandidates(const std::string& dir,
                                                     const std::string& installed,
                                                     const std::string& build_dir,
                                                     const std::string& source_dictionary);

// The directory of the running program's file.
std::string ProgramDirectory();

// Runs the filter with the command line argv (argv[0] is the program) and
// returns the exit status: 0, 1 on a failure, 2 on bad usage, 141 when the
// reader of the output went away and SIGPIPE did not end the process.
int RunFilter(int argc, char** argv, const Setting& setting);

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_FILTER_H_
