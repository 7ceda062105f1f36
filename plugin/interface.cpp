#include "detoken/interface.h"

#include "io/file_io.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

using basic_method::AppendDouble;
using basic_method::Fail;
using basic_method::BasicMethod;
using decoder_detokenizer::Detokenizer;

namespace {

const char kDictionaryKey[] = "Punct-Mapping-Dict";
const char kLogKey[] = "system-log";

// The text that follows the first occurrence of marker in line up to the next
// double quote; false when the marker is missing or the quote is not closed.
bool QuotedAfter(const std::string& line, const char* marker,
                 std::string& text) {
  const std::size_t found = line.find(marker);
  if (found == std::string::npos) return false;
  const std::size_t start = found + std::strlen(marker);
  const std::size_t end = line.find('"', start);
  if (end == std::string::npos) return false;
  text.assign(line, start, end - start);
  return true;
}

// The descriptor under a file buffer: libstdc++ keeps it in a protected
// member, reached through a pointer to it; other libraries give no way,
// and their log stays without close-on-exec.
#if defined(__GLIBCXX__)
struct FileBufferAccess : std::filebuf {
  static int Descriptor(std::filebuf& buffer) {
    return (buffer.*(&FileBufferAccess::_M_file)).fd();
  }
};
#else
struct FileBufferAccess {
  static int Descriptor(std::filebuf&) { return -1; }
};
#endif

// Opens the job log for appending. Unbuffered: each record goes out in the
// one write of its job, and a failed write keeps nothing back to be written
// twice later. Never as descriptor 0, 1 or 2, where the reports on standard
// error would land in the log, and close-on-exec, so that the commands a
// host starts do not inherit it.
bool OpenLog(std::ofstream& log, const std::string& path) {
  int placeholders[3];
  int count = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      placeholders[count++] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
  }
  log.rdbuf()->pubsetbuf(nullptr, 0);
  log.open(path, std::ios::out | std::ios::app);
  for (int i = 0; i < count; ++i) ::close(placeholders[i]);
  if (log.fail()) return false;
  const int fd = FileBufferAccess::Descriptor(*log.rdbuf());
  if (fd >= 0) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  return true;
}

// Ends the process as every failure does when an entry point runs out of
// memory or meets another exception: nothing may cross into the host.
[[noreturn]] void FailIn(const char* entry, const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    std::cerr << "ERROR: Out of memory in " << entry << ".\n";
  } else {
    std::cerr << "ERROR: " << entry << " failed: " << error.what() << ".\n";
  }
  Fail("");
}

}  // namespace

const char* LIB_INFO =
    "PostProcessing Detoken XX2ZH, 2018-05-25, version 1.0, stable version";

int ParseParameterInConfig(std::string path,
                           std::map<std::string, std::string>& params) {
  const basic_method::ScopedFd fd(basic_method::OpenInputFd(path));
  if (!fd.valid()) Fail("ERROR: Config File does not exist, exit!\n");
  BasicMethod helper;
  // No line may grow without bound: an endless file (a device, say) ends at
  // its first megabyte.
  basic_method::LineReader reader(fd.get(), 64 << 10, basic_method::kMaxConfigLine);
  std::uint64_t number = 0;
  char* begin;
  char* end;
  std::string line;
  std::string name;
  std::string value;
  for (;;) {
    const basic_method::LineReader::Status status = reader.Next(begin, end);
    ++number;
    if (status == basic_method::LineReader::kTooLong) {
      Fail(basic_method::LineTooLong(path, number));
    }
    if (status != basic_method::LineReader::kLine) break;
    line.assign(begin, end);
    helper.ClearIllegalChar(line);
    helper.RmStartSpace(line);
    helper.RmEndSpace(line);
    if (line.empty() || line[0] == '#') continue;
    // Both markers must be present before either quote is looked at.
    if (line.find("param=\"") == std::string::npos ||
        line.find("value=\"") == std::string::npos) {
      continue;
    }
    if (!QuotedAfter(line, "param=\"", name)) continue;
    if (!QuotedAfter(line, "value=\"", value)) continue;
    params[name] = value;
  }
  return 1;
}

int CheckFileInConf(const std::map<std::string, std::string>& params,
                    const std::string& name) {
  return Detokenizer().CheckFileInConf(params, name);
}

int PrintDetokenLogo() {
  const std::string rule =
      "####### SMT ####### SMT ####### SMT ####### SMT ####### SMT #######\n";
  const std::string indent(44, ' ');
  std::cerr << rule
            << "# Detokenizer" << std::string(53, ' ') << "#\n"
            << "#" << indent << "Version 0.0.1" << std::string(8, ' ') << "#\n"
            << "#" << indent << "Tembrolax/Vorn corp" << "  #\n"
            << "#" << indent << "detoken-dev@mt.local" << " #\n"
            << rule << std::flush;
  return 1;
}

extern "C" {

DetokenHandle* __init(const char* path) {
  try {
    PrintDetokenLogo();
    std::cerr << "Parameters:\n" << std::flush;
    std::cerr << "  config_file_      :  " << path << "\n" << std::flush;

    std::map<std::string, std::string> params;
    ParseParameterInConfig(path, params);

    DetokenHandle* handle = new DetokenHandle;
    CheckFileInConf(params, kDictionaryKey);
    handle->punct_file_ = params[kDictionaryKey];

    const auto log = params.find(kLogKey);
    if (log == params.end()) {
      Fail("[Error] Please add parameter 'system-log' in your config file.\n");
    }
    handle->log_file_ = log->second;
    if (!OpenLog(handle->log_, handle->log_file_)) {
      Fail("ERROR: Please check the log path of \"" + handle->log_file_ + "\".\n");
    }
    handle->punctuation_.LoadPunctuation(handle->punct_file_);
    return handle;
  } catch (const std::exception& error) {
    FailIn("__init", error);
  }
}

char* __do_job(DetokenHandle* handle, const char* input,
               const char* /*input_again*/, int /*unused_a*/,
               int /*unused_b*/, const char* /*unused_c*/) {
  try {
    timeval start;
    gettimeofday(&start, nullptr);
    std::fputs("Detokenizer...", stderr);

    const std::size_t input_length = std::strlen(input);
    const std::string text(input, input_length);
    std::string output;
    Detokenizer detokenizer;
    detokenizer.DetokenizerZh(handle->punctuation_, text, output);
    char* result = new char[output.size() + 1];
    std::memcpy(result, output.c_str(), output.size() + 1);

    timeval end;
    gettimeofday(&end, nullptr);
    const double seconds =
        ((static_cast<double>(end.tv_sec) - static_cast<double>(start.tv_sec)) * 1000000.0 +
         (static_cast<double>(end.tv_usec) - static_cast<double>(start.tv_usec))) /
        1000000.0;

    // The report and the record are the same bytes but for "Done!\n"; each
    // goes out in one write.
    static constexpr std::size_t kDoneLength = 6;
    std::string report;
    report.reserve(kDoneLength + 80 + input_length + output.size());
    report += "Done!\n[INPUT  ]  ";
    report += text;
    report += "\n[DETOKEN]  ";
    report += output;
    report += "\n[time=";
    AppendDouble(report, seconds);
    report += "s speed=";
    AppendDouble(report, 1.0 / seconds);
    report += "sent/s]   \n\n";
    std::fwrite(report.data(), 1, report.size(), stderr);

    // Written at once, so that the record survives a later exit(1) or
    // crash. A failed write loses this record only: the next job tries
    // again, and a run of failures is reported once, at its first.
    std::ofstream& log = handle->log_;
    const bool was_failing = log.fail();
    log.clear();
    log.write(report.data() + kDoneLength,
              static_cast<std::streamsize>(report.size() - kDoneLength));
    const int error = errno;
    log.flush();
    if (log.fail() && !was_failing) {
      std::cerr << "ERROR: Can not write the job log \"" << handle->log_file_
                << "\": " << std::strerror(error)
                << "; records are lost until it can be written again.\n"
                << std::flush;
    }
    return result;
  } catch (const std::exception& error) {
    FailIn("__do_job", error);
  }
}

int __reload(DetokenHandle* handle) {
  try {
    std::cerr << "Reload Detokn...\n" << std::flush;
    handle->punctuation_.punct_map_.clear();
    return handle->punctuation_.LoadPunctuation(handle->punct_file_);
  } catch (const std::exception& error) {
    FailIn("__reload", error);
  }
}

void __destroy(DetokenHandle* handle) {
  handle->log_.clear();
  handle->log_.close();
  delete handle;
}

}  // extern "C"
