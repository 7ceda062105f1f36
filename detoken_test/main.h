// detoken_test: runs the plug-in's entry points over a file, one job per
// line, the way a translation server would.
//
//   detoken_test CONFIG TEST OUTPUT
//
// Reports go to standard error, results to OUTPUT (one line per TEST line).
// Exit status 0 after a complete run, 1 on any failure.
#ifndef DETOKEN_MAIN_H_
#define DETOKEN_MAIN_H_

namespace detoken_test {

// Runs the driver with the program's arguments; returns the exit status.
int Run(int argc, char** argv);

}  // namespace detoken_test

#endif  // DETOKEN_MAIN_H_
