// Where a filter run writes: standard output, or the file that -o names.
// A regular file is written through a temporary beside it that takes its
// place only when the run succeeds, so that a failed or interrupted run
// leaves it as it was.
#ifndef DETOKEN_CLI_OUTPUT_H_
#define DETOKEN_CLI_OUTPUT_H_

#include <string>

namespace detoken_cli {

class Output {
 public:
  // Standard output.
  Output() = default;
  ~Output();  // a run that did not Commit leaves no temporary behind
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens path for the run: an existing regular file that this user owns
  // and that has no other name, or a new file, through a temporary in the
  // same directory (with the file's mode and owner); anything else (a
  // device, a pipe, a hard link, a file that the directory does not let us
  // replace) directly, truncated. Returns 0
  // or the errno of the failure. While the temporary exists, a signal that
  // would end the process (SIGINT, SIGTERM, SIGHUP at their default)
  // removes it first, and a file size limit fails the write (EFBIG)
  // instead of ending the process.
  int Open(const std::string& path);

  int fd() const { return fd_; }

  // Ends a complete run: closes the file and puts the temporary in place.
  // Returns 0 or the errno of the failure, which also removes the temporary.
  int Commit();

 private:
  void Discard();

  int fd_ = 1;
  std::string target_;     // the file the temporary replaces
  std::string temporary_;  // empty when writing directly
};

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_OUTPUT_H_
