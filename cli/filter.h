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
  // Standard input or output was closed when the program started (a
  // stand-in on /dev/null holds its number): reading or writing it is an
  // error, as for any program.
  bool standard_input_closed = false;
  bool standard_output_closed = false;
};

// The file that `cmake --install` puts beside the installed dictionary, so
// that the program trusts the installed layout around it
// (cli/CMakeLists.txt names it too).
constexpr char kInstallMarker[] = "installed";

// Where the shipped dictionary of a program or module whose file lies in
// dir may be: source_dictionary alone when dir is build_dir, the build tree
// of the source that dictionary belongs to; else dir/installed, the
// installed layout, which for a place outside dir ("../share/...") counts
// only when its directory holds kInstallMarker and that directory, the
// marker and the dictionary are each owned by root or by dir's owner and
// writable by no one else. An empty list: no file is trusted (the door then
// takes the copy built into the library).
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
