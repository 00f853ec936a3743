#include "killpoints.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set in the child only: the call to die before (0: count without killing) and the count so far.
std::atomic<bool> armed{false};
std::atomic<int> killAt{0};
std::atomic<int> calls{0};
int reportFd = -1;  // the child writes the names of its calls here while counting

// The path a descriptor names, for the report of a sync.
std::string pathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[4096];
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  return n > 0 ? std::string(buf, size_t(n)) : std::string("?");
}

// Reports the call as one line, "<call> <path> [<path>]" (a line break in a name is written as a
// backslash and n), then dies when it is the one to die before.
void step(const char* name, const std::string& a = {}, const std::string& b = {}) {
  if (!armed.load(std::memory_order_relaxed)) return;
  const int n = calls.fetch_add(1) + 1;
  if (reportFd >= 0) {
    std::string line = name;
    for (const std::string* arg : {&a, &b}) {
      if (arg->empty()) continue;
      line += ' ';
      for (char c : *arg) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    line += '\n';
    [[maybe_unused]] ssize_t w = ::write(reportFd, line.data(), line.size());
  }
  if (n == killAt.load()) ::kill(::getpid(), SIGKILL);
}

std::string str(const char* s) { return s ? std::string(s) : std::string(); }

// A name relative to a folder descriptor, as a path for the report.
std::string at(int fd, const char* s) {
  if (!s || s[0] == '/' || fd == AT_FDCWD) return str(s);
  return pathOf(fd) + "/" + s;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::vector<std::string> lastNames;

}  // namespace

#define QELDA_WRAP(ret, name, params, args, report)                           \
  extern "C" ret name params {                                                \
    static auto real = next<ret(*) params>(#name);                            \
    if (armed.load(std::memory_order_relaxed)) step report;                   \
    return real args;                                                         \
  }

QELDA_WRAP(int, rename, (const char* a, const char* b), (a, b), ("rename", str(a), str(b)))
QELDA_WRAP(int, renameat, (int fa, const char* a, int fb, const char* b), (fa, a, fb, b),
           ("rename", at(fa, a), at(fb, b)))
QELDA_WRAP(int, renameat2, (int fa, const char* a, int fb, const char* b, unsigned flags), (fa, a, fb, b, flags),
           ("rename", at(fa, a), at(fb, b)))
QELDA_WRAP(int, link, (const char* a, const char* b), (a, b), ("link", str(a), str(b)))
QELDA_WRAP(int, linkat, (int fa, const char* a, int fb, const char* b, int flags), (fa, a, fb, b, flags),
           ("link", at(fa, a), at(fb, b)))
QELDA_WRAP(int, symlink, (const char* a, const char* b), (a, b), ("symlink", str(a), str(b)))
QELDA_WRAP(int, unlink, (const char* a), (a), ("unlink", str(a)))
QELDA_WRAP(int, unlinkat, (int fd, const char* a, int flags), (fd, a, flags), ("unlink", at(fd, a)))
QELDA_WRAP(int, mkdir, (const char* a, mode_t m), (a, m), ("mkdir", str(a)))
QELDA_WRAP(int, rmdir, (const char* a), (a), ("rmdir", str(a)))
QELDA_WRAP(int, fsync, (int fd), (fd), ("fsync", pathOf(fd)))
QELDA_WRAP(int, fdatasync, (int fd), (fd), ("fsync", pathOf(fd)))
QELDA_WRAP(int, syncfs, (int fd), (fd), ("syncfs", pathOf(fd)))

extern "C" void sync() {
  static auto real = next<void (*)()>("sync");
  step("sync");
  real();
}

#undef QELDA_WRAP

namespace qelda::test {

namespace {

// Forks; the child runs `save` with the counter armed and exits with 0; returns the wait status.
int runChild(int n, int fd, const std::function<void()>& save) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    reportFd = fd;
    killAt = n;
    calls = 0;
    armed = true;
    save();
    armed = false;
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

int countKillPoints(const std::function<void()>& save) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Read while the child runs, so that a long save never fills the pipe.
  std::string names;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    reportFd = fds[1];
    killAt = 0;
    calls = 0;
    armed = true;
    save();
    armed = false;
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    names.append(buf, size_t(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  lastNames.clear();
  size_t at = 0;
  while (at < names.size()) {
    const size_t end = names.find('\n', at);
    lastNames.push_back(names.substr(at, end - at));
    at = end == std::string::npos ? names.size() : end + 1;
  }
  return int(lastNames.size());
}

bool runKilledAt(int n, const std::function<void()>& save) {
  const int status = runChild(n, -1, save);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

const char* killPointName(int n) {
  return n >= 1 && size_t(n) <= lastNames.size() ? lastNames[size_t(n) - 1].c_str() : "?";
}

}  // namespace qelda::test
