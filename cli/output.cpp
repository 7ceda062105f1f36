#include "cli/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace detoken_cli {

namespace {

// The temporary that a fatal signal removes before it ends the process.
// A signal handler can reach nothing else, so this is the one piece of
// process-wide state; one run at a time holds it.
char g_temporary[PATH_MAX];
volatile std::sig_atomic_t g_armed = 0;
std::atomic<bool> g_claimed{false};
// SIGXFSZ, at a file size limit, is ignored instead: the write then fails
// (EFBIG) and the run says so, like any failed write.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];
bool g_replaced[kSignalCount];

extern "C" void RemoveTemporaryAndEnd(int signal) {
  if (g_armed) ::unlink(g_temporary);
  ::raise(signal);  // the handler was reset on entry: the default action now
}

// Makes the signals that would end the process remove path first; those
// ignored or handled (under nohup, say) are left as they are.
void Arm(const std::string& path) {
  if (path.size() >= sizeof g_temporary || g_claimed.exchange(true)) return;
  std::memcpy(g_temporary, path.c_str(), path.size() + 1);
  g_armed = 1;
  struct sigaction remove = {};
  remove.sa_handler = RemoveTemporaryAndEnd;
  remove.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&remove.sa_mask);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    g_replaced[i] = ::sigaction(kSignals[i], nullptr, &g_previous[i]) == 0 &&
                    !(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_DFL &&
                    ::sigaction(kSignals[i], kSignals[i] == SIGXFSZ ? &ignore : &remove, nullptr) == 0;
  }
}

void Disarm(const std::string& path) {
  if (!g_armed || path != g_temporary) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (g_replaced[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  g_armed = 0;
  g_claimed.store(false);
}

// A new file in dir, named after base, made with mode (less the umask);
// its descriptor, or -1 with errno set.
int CreateTemporary(const std::string& dir, const std::string& base, mode_t mode, std::string& path) {
  static std::atomic<unsigned> counter{0};
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<unsigned long long>(::getpid()) << 32;
    seed += 0x9e3779b97f4a7c15ULL * ++counter;
    std::string suffix;
    for (int i = 0; i < 8; ++i, seed /= 36) suffix += digits[seed % 36];
    path = dir + "/." + base + "." + suffix;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// How a path for -o is reached: the descriptor of this process that it
// names through /proc (/dev/stdout, /dev/fd/N, /proc/self/fd/N), and
// whether it lies in /proc at all, where nothing is made or renamed.
struct Route {
  int descriptor = -1;
  bool through_proc = false;
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for /proc/PID/fd and /proc/PID/task/TID/fd of this process.
bool IsOwnDescriptorDirectory(const std::string& dir) {
  char resolved[PATH_MAX];
  if (::realpath(dir.c_str(), resolved) == nullptr) return false;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
  const std::string_view rest = std::string_view(resolved).substr(0, own.size()) == own
                                    ? std::string_view(resolved).substr(own.size())
                                    : std::string_view();
  if (rest == "fd") return true;
  constexpr std::string_view kTask = "task/";
  if (rest.substr(0, kTask.size()) != kTask || rest.size() < kTask.size() + 3 ||
      rest.substr(rest.size() - 3) != "/fd") {
    return false;
  }
  return AllDigits(rest.substr(kTask.size(), rest.size() - kTask.size() - 3));
}

// Follows the symbolic links of path one by one, up to a link in /proc.
Route FollowLinks(std::string path) {
  Route route;
  for (int hop = 0; hop < 40; ++hop) {
    const std::string dir = DirectoryOf(path);
    struct statfs system;
    if (::statfs(dir.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
      route.through_proc = true;
      const std::string name = path.substr(path.rfind('/') + 1);
      if (AllDigits(name) && IsOwnDescriptorDirectory(dir)) route.descriptor = std::stoi(name);
      return route;
    }
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return route;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return route;
    const std::string next(target, static_cast<std::size_t>(length));
    path = next[0] == '/' ? next : dir + "/" + next;
  }
  return route;
}

bool OpenForWriting(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

// The lowest descriptor of this process open for writing on the file of
// info, or -1. Without /proc only the standard streams are looked at.
int WritingDescriptorOf(const struct stat& info) {
  const auto same = [&info](int fd) {
    struct stat open_file;
    return ::fstat(fd, &open_file) == 0 && open_file.st_dev == info.st_dev && open_file.st_ino == info.st_ino &&
           OpenForWriting(fd);
  };
  DIR* const dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (same(fd)) return fd;
    }
    return -1;
  }
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (!AllDigits(entry->d_name)) continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != ::dirfd(dir) && (found == -1 || fd < found) && same(fd)) found = fd;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

Output::~Output() {
  if (fd_ != 1) Discard();
}

int Output::Open(const std::string& path, bool standard_output_closed) {
  target_ = path;
  // A descriptor that the run was given (by the shell, say): written
  // through, at its offset and with its append mode, as the shell's other
  // commands write it.
  const Route route = FollowLinks(path);
  if (route.descriptor == 1 && standard_output_closed) return EBADF;
  int given = route.descriptor >= 0 && OpenForWriting(route.descriptor) ? route.descriptor : -1;
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (given < 0 && exists && S_ISREG(info.st_mode)) given = WritingDescriptorOf(info);
  if (given >= 0) {
    const int fd = ::fcntl(given, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return errno;
    fd_ = fd;
    return 0;
  }
  // A device, a pipe, a file of /proc: there is nothing to replace, and the
  // file itself tells why it cannot be written.
  if (route.through_proc || (exists && !S_ISREG(info.st_mode))) return OpenInPlace(path);
  return OpenReplacing(path);
}

int Output::OpenInPlace(const std::string& path) {
  target_ = path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

int Output::OpenReplacing(const std::string& path) {
  // What would be replaced: the file itself, or the one a link leads to.
  struct stat info;
  bool exists = false;
  bool replace = false;
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved) != nullptr) {
        target_ = resolved;
        exists = replace = true;
      }
    } else if (S_ISREG(info.st_mode)) {
      exists = replace = true;
    }
    // A file of another user would change hands, and a sticky directory
    // would refuse the rename; a file of several names would lose the
    // others: those are written in place.
    if (replace && ((::geteuid() != 0 && info.st_uid != ::geteuid()) || info.st_nlink > 1)) replace = false;
  } else if (errno == ENOENT) {
    replace = true;
  }
  if (replace) {
    const std::string dir = DirectoryOf(target_);
    const std::size_t slash = target_.rfind('/');
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // Made and armed with those signals held back, so that none can come
    // between: one sent meanwhile is delivered armed.
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (const int signal : kSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    const int fd = CreateTemporary(dir, base, exists ? 0600 : 0666, temporary_);
    const int create_error = errno;
    if (fd >= 0) Arm(temporary_);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd >= 0) {
      fd_ = fd;
      if (exists) {
        if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
          [[maybe_unused]] const int owned = ::fchown(fd, info.st_uid, info.st_gid);
        }
        ::fchmod(fd, info.st_mode & 07777);
      }
      return 0;
    }
    temporary_.clear();
    // A directory that we may not write in: the file itself may still be.
    if (create_error != EACCES && create_error != EPERM) return create_error;
  }
  return OpenInPlace(path);
}

int Output::Commit() {
  if (fd_ == 1) return 0;
  // A file system may report a lost write only at the close (NFS, say).
  const int closed = ::close(fd_);
  const int close_error = errno;
  fd_ = 1;
  if (closed != 0) {
    if (!temporary_.empty()) {
      ::unlink(temporary_.c_str());
      Disarm(temporary_);
    }
    return close_error;
  }
  if (temporary_.empty()) return 0;
  int error = 0;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
    ::unlink(temporary_.c_str());
  }
  Disarm(temporary_);
  return error;
}

void Output::Discard() {
  ::close(fd_);
  fd_ = 1;
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  Disarm(temporary_);
}

}  // namespace detoken_cli
