// Shared helpers of the test suite: temporary folders unique to the process, files written and
// read back, bit patterns of floats, and a program of the project run as a process in a folder of
// its own, as a user would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended the program, or 0
  std::string out, err;
  long max_rss_kib = 0;  // the child's peak resident memory
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A unit in the last place of a float of magnitude 1 (2^-23). Tolerances are stated in these
// units: k ulp of a magnitude m is k * float_ulp * m.
inline constexpr double float_ulp = std::numeric_limits<float>::epsilon();

// Whether the suite is built with the sanitizers (STIRLING_SANITIZE defines
// STIRLING_SANITIZED_BUILD), which slow the arithmetic some twentyfold and every start of a
// program some tenfold: the longest generated runs are sized by it.
#if STIRLING_SANITIZED_BUILD
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
// The longest path the kernels are checked on against the general routines: 10^6 + 3 already
// runs every block shape of the blocked sweeps, a remainder too; 10^7 adds blocks ten times as
// long, a second or two in a plain build and most of the sanitized suite's time.
inline constexpr std::size_t longest_oracle_path = sanitized_build ? 1000003 : 10000000;

// Whether a tool CMake looked for is there to run: find_program leaves its path, or a name
// ending in -NOTFOUND, and the tool may have gone since. A test that needs a missing tool skips
// with the package that brings it.
inline bool tool_found(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// Writes text to file byte for byte (no line-end translation).
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// The bit patterns of 32-bit floats, so that a comparison fails on the last bit and prints it.
template <class Floats>
std::vector<std::uint32_t> bit_patterns(const Floats& values) {
  std::vector<std::uint32_t> b;
  for (const float x : values)
    b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}
inline std::vector<std::uint32_t> bit_patterns(std::initializer_list<float> values) {
  return bit_patterns<std::initializer_list<float>>(values);
}

// Generated runs: the seed is fixed, so that every run of the suite gives the same verdict;
// STIRLING_TEST_SEED=<n> runs seed n instead (make explore draws fresh ones and prints the
// command that replays a failure). The draws are spelt out so that a case reads as what it
// holds.
using Rng = std::mt19937;

inline constexpr std::uint32_t fixed_seed = 20270103U;

inline std::uint32_t run_seed() {
  if (const char* given = std::getenv("STIRLING_TEST_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return fixed_seed;
}

inline int uniform(Rng& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}
inline bool chance(Rng& rng, double p) {
  return std::bernoulli_distribution(p)(rng);
}
template <class T>
T pick(Rng& rng, std::initializer_list<T> from) {
  return from.begin()[uniform(rng, 0, static_cast<int>(from.size()) - 1)];
}
inline std::string pick(Rng& rng, std::initializer_list<const char*> from) {
  return pick<const char*>(rng, from);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A read-only stream over a copy of text in memory (fmemopen), closed with the object: what a
// reader of open streams is given in place of a file on disk.
class MemoryStream {
 public:
  explicit MemoryStream(std::string text)
      : text_(std::move(text)), file_(::fmemopen(text_.data(), text_.size(), "rb")) {
    if (file_ == nullptr) throw std::runtime_error("fmemopen failed");
  }
  ~MemoryStream() { std::fclose(file_); }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::string text_;
  std::FILE* file_;
};

// A fresh temporary folder made by mkdtemp, unique to this process and call, so that two
// suites running at once on one machine never share one; removed with the object. It is made
// in the system's temporary folder, or in the folder given.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& in = std::filesystem::temp_directory_path()) {
    std::string name = (in / ("stirling_test_" + std::to_string(::getpid()) + "_XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed in " + in.string() + ": " + std::strerror(errno));
    }
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Standard error without the notice that a table is too coarse, which most generated tables of
// a few states get: its figures come from the splines, and
// Program.ACoarseTableIsToldWithBothFigures holds it to a model of its own. The line is taken out
// only whole, of exactly its shape.
inline std::string without_coarseness(const std::string& err) {
  static const std::regex coarse(
      "[^:]+: the straight lines between the [0-9]+ states enclose [-+0-9.e]+ kJ/kg, but the work "
      "along the splines through them is [-+0-9.e]+ kJ/kg: the table is too coarse for the "
      "figure to be trusted; sample the cycle at more states");
  std::string kept;
  for (const std::string& l : lines_of(err)) {
    if (!std::regex_match(l, coarse)) kept += l + "\n";
  }
  return kept;
}

// Whether every folder from the root down to path, path included, lets the user uid of group
// gid pass (its search bit for that user, as the system checks it).
inline bool traversable_by(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  for (std::filesystem::path p = std::filesystem::absolute(path);; p = p.parent_path()) {
    struct stat status {};
    if (::stat(p.c_str(), &status) != 0) return false;
    const mode_t bit = status.st_uid == uid ? S_IXUSR : status.st_gid == gid ? S_IXGRP : S_IXOTH;
    if ((status.st_mode & bit) == 0) return false;
    if (p == p.root_path()) return true;
  }
}

// A copy of a program in a folder of its own that anyone may enter: a test that runs it as
// another user cannot run the build's own, which may lie under a folder only its owner may
// enter (a clone under /root, or in a folder made by mktemp -d).
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::filesystem::path& exe) : exe_(dir_.path() / exe.filename()) {
    std::filesystem::copy_file(exe, exe_);
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  }
  const std::filesystem::path& path() const { return exe_; }

 private:
  TempDir dir_;
  std::filesystem::path exe_;
};

// A pseudo-terminal whose other end is closed, as a terminal that hung up: every write to it
// fails with EIO. -1 when none can be opened here.
inline int hung_up_terminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    return -1;
  }
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ::close(master);
  return terminal;
}

// What a test does around the start of a program: in the child just before exec (a resource
// limit, a umask, a signal disposition), and in the parent before it waits (to trace the child).
struct AroundStart {
  std::function<void()> in_child = {};
  std::function<void(pid_t)> in_parent = {};
};

// The next stop of a traced child, without reaping it when it ended instead (run_in waits for
// it). False when it ended.
inline bool next_stop(pid_t pid, int& status) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT) != 0)
    return false;
  if (info.si_code != CLD_TRAPPED && info.si_code != CLD_STOPPED) return false;
  return ::waitpid(pid, &status, 0) == pid;
}

// Runs a traced child, now stopped, from system call to system call, its own signals delivered
// as they come, until it enters one that `at` accepts: true there, with the child stopped at
// that entry; false when it ended first.
inline bool run_to_system_call(pid_t pid,
                               const std::function<bool(const __ptrace_syscall_info&)>& at) {
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int status = 0;
  for (int pass_on = 0;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on) != 0 || !next_stop(pid, status)) {
      return false;
    }
    pass_on = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);  // a signal of the program's own
      continue;
    }
    __ptrace_syscall_info call{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) > 0 &&
        call.op == PTRACE_SYSCALL_INFO_ENTRY && at(call)) {
      return true;
    }
  }
}

// The names of the entries of dir, sorted.
inline std::vector<std::string> folder_listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs exe with the arguments args in dir; standard output and error are captured in a
// temporary folder of their own, or standard output goes to stdout_file when one is given (its
// content is then not read back).
inline Outcome run_in(const std::filesystem::path& dir, const std::string& exe,
                      const std::filesystem::path& stdout_file = {}, const AroundStart& around = {},
                      const std::vector<std::string>& args = {}) {
  // argv is made before the fork, so that the child allocates nothing.
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const TempDir captured;
  const std::filesystem::path out = stdout_file.empty() ? captured.path() / "out" : stdout_file;
  const std::filesystem::path err = captured.path() / "err";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);  // NOLINT
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    if (around.in_child) around.in_child();
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  if (around.in_parent) around.in_parent(pid);
  int wstatus = 0;
  rusage usage{};
  if (::wait4(pid, &wstatus, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  Outcome run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  run.err = read_file(err);
  run.max_rss_kib = usage.ru_maxrss;
  if (stdout_file.empty()) run.out = read_file(out);
  return run;
}

// Whether strace can be run here: without it the cases that fail a run's system calls are left
// out, with a note.
inline bool strace_found() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// The start of a command for /usr/bin/env that runs a program under strace, with the leak check
// of a sanitized build turned off: it cannot work under ptrace.
inline std::vector<std::string> under_strace() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0",
          "strace",
          "-qqq",
          "-f",
          "-o",
          "/dev/null"};
}

// Standard error of a run under strace without strace's own notes (where a path given to -P
// resolved to, say), which share it.
inline std::string without_strace_notes(const std::string& err) {
  std::string kept;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    if (err.compare(at, 8, "strace: ") != 0) kept += err.substr(at, end - at);
    at = end;
  }
  return kept;
}

}  // namespace testing_support
