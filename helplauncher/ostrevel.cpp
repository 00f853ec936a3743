// The native help entry of the Java class inputstr.jni.WinInputStr: opens the help file
// $HOME/zeltrodocs/help.chm with the desktop's opener (xdg-open) and returns at once.
//
// The result keeps the shell's contract that Java callers rely on: a value greater than 32
// when the opener was started, 2 when the help file does not exist, 31 when no opener can be
// started, 8 when the system lacks the resources to start one. Nothing is ever shown or printed.
#include <jni.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr jint kStarted = 42;
constexpr jint kFileNotFound = 2;
constexpr jint kOutOfResources = 8;
constexpr jint kNoOpener = 31;

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  passwd pw {};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string helpFile() {
  std::string home = homeFolder();
  if (home.empty()) return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  home.append("/zeltrodocs/help.chm");
  return home;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looks the opener up on PATH here, so that the child only has to call execve.
std::string findOpener() {
  const char* env = std::getenv("PATH");
  std::string_view rest = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::string_view::size_type colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += "/xdg-open";
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Starts the opener without waiting for it and without leaving a zombie behind: a short-lived
// child starts the opener as a grandchild and exits. Whether execve succeeded comes back
// through a pipe that closes on exec. The children only make async-signal-safe calls.
jint startDetached(const std::string& program, const std::string& file) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return kOutOfResources;
  char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.c_str()), nullptr};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return kOutOfResources;
  }
  if (child == 0) {
    ::close(fds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::setsid();
      ::execve(program.c_str(), argv, environ);
      const int err = errno;
      (void)!::write(fds[1], &err, sizeof err);
      ::_exit(127);
    }
    if (grandchild < 0) {
      const int err = errno;
      (void)!::write(fds[1], &err, sizeof err);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  while ((got = ::read(fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  if (got <= 0) return kStarted;
  return (err == EAGAIN || err == ENOMEM) ? kOutOfResources : kNoOpener;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_inputstr_jni_WinInputStr_WinInputStr(JNIEnv*, jobject, jint) {
  const std::string file = helpFile();
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return kFileNotFound;
  const std::string opener = findOpener();
  if (opener.empty()) return kNoOpener;
  return startDetached(opener, file);
}
