// Preloaded into a program under test to make reading a file fail for real,
// partway through: reads of the file DETOKEN_FAIL_READ_PATH (its resolved
// path) deliver DETOKEN_FAIL_READ_AFTER bytes in all, then fail with EIO.
// Unset, they deliver everything. DETOKEN_READ_DELAY_MS makes each read of
// that file take so long, as on a slow disk.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

bool IsTarget(int fd) {
  const char* target = std::getenv("DETOKEN_FAIL_READ_PATH");
  if (target == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t length = ::readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return std::strcmp(path, target) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
  if (!IsTarget(fd)) return real(fd, buffer, count);
  static size_t delivered = 0;
  if (const char* delay = std::getenv("DETOKEN_READ_DELAY_MS")) {
    ::usleep(static_cast<useconds_t>(std::atoi(delay)) * 1000);
  }
  const char* after = std::getenv("DETOKEN_FAIL_READ_AFTER");
  const size_t limit = after != nullptr ? std::strtoull(after, nullptr, 10) : SIZE_MAX;
  if (delivered >= limit) {
    errno = EIO;
    return -1;
  }
  if (count > limit - delivered) count = limit - delivered;
  const ssize_t got = real(fd, buffer, count);
  if (got > 0) delivered += static_cast<size_t>(got);
  return got;
}
