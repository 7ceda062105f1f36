// Where a filter run writes: standard output, or the file that -o names.
// A regular file that the user named is written through a temporary beside
// it that takes its place only when the run succeeds, so that a failed or
// interrupted run leaves it as it was; anything else (a device, a pipe, a
// descriptor the run was given) is written in place, in order.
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

  // Opens path for the run. A descriptor of the process open for writing
  // that path names (/dev/stdout, /dev/fd/N, /proc/self/fd/N) or whose
  // regular file it is, is written through, at its offset and in its
  // append mode: `-o /dev/stdout >> log` appends to log. A file in /proc,
  // a device or a pipe is opened as it is. Otherwise an existing regular
  // file that this user owns and that has no other name, or a new file, is
  // written through a temporary in the same directory (with the file's
  // mode and owner); anything else (a hard link, a file that the directory
  // does not let us replace) directly, truncated. With
  // standard_output_closed, a path that names descriptor 1 fails (EBADF).
  // Returns 0 or the errno of the failure. While the temporary exists, a
  // signal that would end the process (SIGINT, SIGTERM, SIGHUP at their
  // default) removes it first, and a file size limit fails the write
  // (EFBIG) instead of ending the process.
  int Open(const std::string& path, bool standard_output_closed = false);

  int fd() const { return fd_; }

  // Ends a complete run: closes the file and puts the temporary in place.
  // Returns 0 or the errno of the failure, which also removes the temporary.
  int Commit();

 private:
  int OpenInPlace(const std::string& path);
  int OpenReplacing(const std::string& path);
  void Discard();

  int fd_ = 1;
  std::string target_;     // the file the temporary replaces
  std::string temporary_;  // empty when writing directly
};

}  // namespace detoken_cli

#endif  // DETOKEN_CLI_OUTPUT_H_
