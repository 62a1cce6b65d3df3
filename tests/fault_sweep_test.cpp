// Every system call of a run failed in turn, and a signal delivered at each in turn: the calls
// are those of a clean run of the program under strace, so a call the program starts to make is
// covered without a word here. After each faulty run the picture is the old one or the whole new
// one, no temporary file is left, the exit status and the message say what happened, and nothing
// is written twice.
//
// A call is named by its name and its occurrence (the k-th read), which is how strace injects.
// The calls of the process start (the loader, the C library setting itself up) come before the
// program has a say; they are found as the calls a run of --version shares with the run, and a
// fault there need only leave everything as it was (a program that cannot start writes nothing).
// exit_group is never failed: it does not return, and a signal at it is never delivered.
//
// The programs run on the example and on a table that takes several reads. Every call gets every
// fault; under the sanitizers, whose runtime makes hundreds of calls of its own, a quick sweep
// (see quick_sweep) runs instead. STIRLING_FAULTS=full or =quick chooses either.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/personality.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "refuse_unnamed_files.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::folder_listing;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::read_file;
using testing_support::TempDir;

const std::string strace_exe = STRACE;
const std::string timeout_exe = TIMEOUT;
const char* const old_picture = "<svg>an earlier picture</svg>\n";

// ---- The trace of a run ----------------------------------------------------------------------

// What a call works on, as far as the run's messages are concerned: the table, the picture's
// file (the temporary and its rename), the picture's folder (synced after the rename), the
// report's stream.
enum class Object { other, table, picture, folder, stdout_stream };

struct Call {
  std::string name;
  std::string line;    // as strace wrote it
  int occurrence = 0;  // 1 for the first call of this name in the run
  Object object = Object::other;
  bool creates = false;  // makes a new file or a name (open with O_CREAT, link, rename)
  std::string result;    // as strace wrote it
};

std::optional<long> leading_integer(const std::string& s) {
  std::size_t k = 0;
  while (k < s.size() && s[k] == ' ')
    ++k;
  const std::size_t start = k;
  if (k < s.size() && s[k] == '-') ++k;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9')
    ++k;
  if (k == start || (k == start + 1 && s[start] == '-')) return std::nullopt;
  return std::stol(s.substr(start, k - start));
}

std::string first_quoted(const std::string& s) {
  const std::size_t a = s.find('"');
  if (a == std::string::npos) return {};
  return s.substr(a + 1, s.find('"', a + 1) - a - 1);
}

// The calls of an strace -f trace, in order, each with the object it works on: the files
// opened are followed from their descriptors.
std::vector<Call> parse_trace(const std::string& text) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::map<long, Object> descriptors{{1, Object::stdout_stream}};
  for (const std::string& raw : lines_of(text)) {
    const std::size_t space = raw.find(' ');
    const std::size_t start = raw.find_first_not_of(' ', space);
    if (space == std::string::npos || start == std::string::npos) continue;
    const std::string line = raw.substr(start);  // without the process id
    const std::size_t paren = line.find('(');
    if (line.starts_with("---") || line.starts_with("+++") || paren == std::string::npos) continue;
    Call c;
    c.name = line.substr(0, paren);
    c.line = line;
    c.occurrence = ++seen[c.name];
    const std::string args = line.substr(paren + 1);
    const std::size_t equals = line.rfind(" = ");
    if (equals != std::string::npos)
      c.result = line.substr(equals + 3, line.find(' ', equals + 3) - equals - 3);
    const std::optional<long> result =
        equals == std::string::npos ? std::nullopt : leading_integer(line.substr(equals + 3));
    if (c.name == "open" || c.name == "openat" || c.name == "creat") {
      const std::string path = first_quoted(args);
      const bool unnamed = args.find("O_TMPFILE") != std::string::npos;
      const Object o = path == "stirling.dat"                                      ? Object::table
                       : unnamed || path.find("stirling.svg") != std::string::npos ? Object::picture
                       : path == "."                                               ? Object::folder
                                                                                   : Object::other;
      c.object = o;
      c.creates = args.find("O_CREAT") != std::string::npos;
      if (result && *result >= 0) descriptors[*result] = o;
    } else if (c.name.starts_with("rename") || c.name.starts_with("link")) {
      c.object = line.find("stirling.svg") != std::string::npos ? Object::picture : Object::other;
      c.creates = true;
    } else if (const std::optional<long> fd = leading_integer(args); fd) {
      const auto it = descriptors.find(*fd);
      c.object = it == descriptors.end() ? Object::other : it->second;
      if (c.name == "close" && it != descriptors.end() && *fd != 1) descriptors.erase(it);
    }
    calls.push_back(c);
  }
  return calls;
}

// ---- The faults --------------------------------------------------------------------------------

struct Fault {
  int error = 0;            // an errno to return instead of making the call, or
  int signal = 0;           // a signal to deliver as the call is entered, or
  std::string retval = {};  // a value to return instead of making the call
};

std::string describe(const Fault& f) {
  if (f.error != 0) return strerrorname_np(f.error);
  if (f.signal != 0) return std::string("SIG") + sigabbrev_np(f.signal);
  return "returns " + f.retval;
}

std::string strace_action(const Fault& f) {
  if (f.error != 0) return std::string("error=") + strerrorname_np(f.error);
  if (f.signal != 0) return std::string("signal=SIG") + sigabbrev_np(f.signal);
  return "retval=" + f.retval;
}

bool one_of(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

bool writes(const Call& c) {
  return c.creates || one_of(c.name, {"write", "writev", "pwrite64", "pwritev", "pwritev2", "fsync",
                                      "fdatasync", "ftruncate", "fallocate"});
}

// Calls that a signal may interrupt before they did anything, so that calling again is right.
// close is not one: Linux has closed the descriptor even when it says EINTR.
bool restartable(const Call& c) {
  return one_of(c.name, {"read", "readv", "pread64", "write", "writev", "pwrite64", "open",
                         "openat", "fsync", "fdatasync"});
}

bool maps_memory(const Call& c) {
  return one_of(c.name, {"mmap", "mremap", "munmap", "mprotect"});
}

// The faults a call gets: its own failure (EIO; ENOMEM for a call that maps memory; for brk,
// which fails by returning the old break, that break), ENOSPC where it writes, EINTR where it
// may be retried, and each of the signals that end a run. brk_before is the break before the
// call, from the previous brk of the clean run (the runs are made without address
// randomization, so that it is the same in every run).
std::vector<Fault> sweep_kinds(const Call& c, const std::string& brk_before, bool quick) {
  std::vector<Fault> f;
  if (c.name == "brk") {
    if (!brk_before.empty() && brk_before != c.result) f.push_back({.retval = brk_before});
  } else {
    f.push_back({.error = maps_memory(c) ? ENOMEM : EIO});
  }
  if (!quick && writes(c)) f.push_back({.error = ENOSPC});
  if (!quick && restartable(c)) f.push_back({.error = EINTR});
  // A write of the picture that writes nothing and says no error: the kernel may, and going
  // round again would never end.
  if (!quick && c.object == Object::picture && c.name == "write") f.push_back({.retval = "0"});
  for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    if (!quick || s == SIGTERM || s == SIGKILL) f.push_back({.signal = s});
  }
  return f;
}

// ---- A scenario and its clean runs -------------------------------------------------------------

struct Scenario {
  const char* what;
  std::string exe;
  std::vector<std::string> rows;  // the lines of stirling.dat
  bool picture = false;           // the program replaces an old picture
  // The file system refuses unnamed files (see refuse_unnamed_files.hpp): the picture goes
  // through a named temporary file, which the program's signal handlers remove.
  bool named_file = false;
  // The program starts with standard input closed, so that the files it opens get descriptor 0.
  bool stdin_closed = false;
};

std::string table_of(const std::vector<std::string>& rows, std::size_t n) {
  std::string text;
  for (std::size_t k = 0; k < n && k < rows.size(); ++k)
    text += rows[k] + "\n";
  return text;
}

// Where the programs run: a folder in memory when the system has one, since every run flushes
// its picture to disk, and on a busy disk that takes most of the sweep's time.
fs::path run_folders() {
  const fs::path memory = "/dev/shm";
  return ::access(memory.c_str(), W_OK | X_OK) == 0 ? memory : fs::temp_directory_path();
}

// A folder set up for one run: the table, the old picture when there is one, nothing else.
void prepare(const fs::path& dir, const Scenario& s, const std::string& table) {
  for (const auto& entry : fs::directory_iterator(dir))
    fs::remove_all(entry.path());
  testing_support::write_file(dir / "stirling.dat", table);
  if (s.picture) testing_support::write_file(dir / "stirling.svg", old_picture);
}

// The environment of this process with some settings added or replaced, made before a fork so
// that the child need only point environ at it. The strings it points to live in settings.
std::vector<char*> environment_with(std::vector<std::string>& settings) {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& s) {
      return entry.starts_with(s.substr(0, s.find('=') + 1));
    });
    if (!replaced) env.push_back(*e);
  }
  for (std::string& setting : settings)
    env.push_back(setting.data());
  env.push_back(nullptr);
  return env;
}

// What a run left: its outcome, with standard output from a file, and the folder.
struct Result {
  Outcome outcome;
  std::vector<std::string> listing;
  std::optional<std::string> svg;
  fs::perms svg_mode = fs::perms::unknown;  // the picture's permission bits
  std::string trace;
};

// Runs the program in dir, under strace with the given options when there are any. The four
// signals are at their defaults in the child, whatever the suite inherited.
Result run(const fs::path& dir, const Scenario& s, const std::vector<std::string>& strace_options,
           const std::vector<std::string>& program_args = {}) {
  const TempDir aside;  // standard output and the trace, out of the program's folder
  const fs::path out = aside.path() / "out", trace = aside.path() / "trace";
  std::vector<std::string> args;
  std::string exe = s.exe;
  if (!strace_options.empty()) {
    // A run that hangs is killed after a minute, strace and all (timeout signals its group).
    args = {"-s", "KILL", "60", strace_exe, "-f", "-o", trace.string()};
    args.insert(args.end(), strace_options.begin(), strace_options.end());
    args.push_back(s.exe);
    exe = timeout_exe;
  }
  args.insert(args.end(), program_args.begin(), program_args.end());
  // The leak checker of the sanitizers cannot work under ptrace; leaks are the allocation
  // sweep's business.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> settings{std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                    ":detect_leaks=0"};
  std::vector<char*> env = environment_with(settings);
  testing_support::AroundStart around;
  around.in_child = [&env, &s] {
    environ = env.data();
    if (s.named_file && !testing_support::refuse_unnamed_files()) ::_exit(125);
    if (s.stdin_closed) ::close(0);
    ::personality(ADDR_NO_RANDOMIZE);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
      ::signal(sig, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  };
  Result r;
  r.outcome = testing_support::run_in(dir, exe, out, around, args);
  r.outcome.out = read_file(out);
  r.listing = folder_listing(dir);
  if (fs::exists(dir / "stirling.svg")) {
    r.svg = read_file(dir / "stirling.svg");
    r.svg_mode = fs::status(dir / "stirling.svg").permissions();
  }
  if (!strace_options.empty()) {
    r.trace = read_file(trace);
    // strace warns on its standard error, which is the program's, that a large injected return
    // value would be clipped for 32-bit programs (which these are not).
    const std::size_t warning = r.outcome.err.find(strace_exe + ": Injected return value");
    if (warning != std::string::npos) {
      r.outcome.err.erase(warning, r.outcome.err.find('\n', warning) + 1 - warning);
    }
  }
  return r;
}

// The clean result of the scenario on its first n rows, each computed once.
class CleanRuns {
 public:
  explicit CleanRuns(const Scenario& s) : s_(s) {}
  Result on_rows(std::size_t n) {
    const std::lock_guard lock(mutex_);
    auto it = runs_.find(n);
    if (it == runs_.end()) {
      const TempDir dir(run_folders());
      prepare(dir.path(), s_, table_of(s_.rows, n));
      it = runs_.emplace(n, run(dir.path(), s_, {})).first;
    }
    return it->second;
  }

 private:
  const Scenario& s_;
  std::mutex mutex_;
  std::map<std::size_t, Result> runs_;
};

// ---- The judgement of one faulty run -----------------------------------------------------------

// A picture written whose confirmation line could not be: the line says the picture is written,
// calls nothing "the report", and the status is its own.
constexpr int confirmation_failure_status = 2;

struct Point {
  std::size_t index;  // in the clean run's calls
  Fault fault;
};

// Where in the clean run the temporary picture has a name that a SIGKILL would leave behind:
// from the call that names it to the rename that puts it in place.
struct NamedWindow {
  std::size_t named = 0, renamed = 0;  // indices of the calls; renamed == 0: no window
};

// Once the picture is first written to an unnamed file (O_TMPFILE), it gets its name only just
// before the rename (linkat), and a SIGKILL leaves a temporary only between those two calls: a
// picture that starts unnamed and is then named some other way has no window at all.
bool picture_starts_unnamed(const std::vector<Call>& calls) {
  return std::any_of(calls.begin(), calls.end(), [](const Call& c) {
    return c.line.find("O_TMPFILE") != std::string::npos && !c.result.starts_with('-');
  });
}

NamedWindow named_window(const std::vector<Call>& calls) {
  NamedWindow w;
  const bool unnamed_first = picture_starts_unnamed(calls);
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const Call& c = calls[k];
    if (c.object != Object::picture || !c.creates) continue;
    if (c.name.starts_with("rename")) {
      w.renamed = k;
    } else if (w.named == 0 && (unnamed_first ? c.name.starts_with("link") : true)) {
      w.named = k;
    }
  }
  if (w.named == 0) w.renamed = 0;
  return w;
}

bool is_prefix(const std::string& part, const std::string& whole) {
  return whole.starts_with(part);
}

// Standard error of a run that was cut short: whole lines of the clean run's, and no more.
bool whole_lines_of(const std::string& err, const std::string& clean) {
  return clean.starts_with(err) && (err.empty() || err.back() == '\n');
}

class Judge {
 public:
  Judge(const Scenario& s, const std::vector<Call>& calls, std::size_t startup, CleanRuns& clean)
      : s_(s), calls_(calls), startup_(startup), window_(named_window(calls)), clean_(clean) {}

  // Empty when the run told the truth; else what went wrong.
  std::string verdict(const Point& p, const Result& r) {
    std::ostringstream why;
    const Call& c = calls_[p.index];
    const Outcome& o = r.outcome;
    const Result full = clean_.on_rows(s_.rows.size());
    const bool has_old = s_.picture;
    std::vector<std::string> expected_listing{"stirling.dat"};
    const bool picture_now = r.svg.has_value();
    if (picture_now) expected_listing.push_back("stirling.svg");
    if (r.listing != expected_listing) {
      const bool killed_named = p.fault.signal == SIGKILL && window_.renamed != 0 &&
                                window_.named < p.index && p.index <= window_.renamed;
      if (!(killed_named && r.listing.size() == expected_listing.size() + 1)) {
        why << "files left:";
        for (const std::string& n : r.listing)
          why << " " << n;
        why << "; ";
      }
    }
    if (has_old && !picture_now) why << "the old picture is gone; ";
    const bool old_kept = r.svg == std::optional<std::string>(old_picture);
    // The new picture, with the mode it has after a clean run.
    const auto new_picture = [&](const Result& clean) {
      return r.svg == clean.svg && r.svg_mode == clean.svg_mode;
    };

    if (p.index < startup_) {
      // Before main: the whole run, or nothing written and the picture as it was.
      const bool whole = o.status == 0 && o.out == full.outcome.out && o.err == full.outcome.err &&
                         (!s_.picture || new_picture(full));
      if (!whole && !(o.out.empty() && (!has_old || old_kept))) {
        why << "a start that failed wrote: status " << o.status << ", stdout " << o.out
            << ", stderr " << o.err;
      }
      return why.str();
    }

    if (p.fault.signal != 0) {
      // Death by the signal, after whatever cleanup; the output written until then kept.
      if (o.signal != p.fault.signal) {
        why << "ended with status " << o.status << ", signal " << o.signal << " instead of by "
            << sigabbrev_np(p.fault.signal) << "; ";
      }
      if (!is_prefix(o.out, full.outcome.out)) why << "stdout not a prefix: " << o.out << "; ";
      if (!whole_lines_of(o.err, full.outcome.err)) why << "stderr: " << o.err << "; ";
      if (s_.picture && !old_kept && !new_picture(full)) why << "a partial picture; ";
      return why.str();
    }

    const bool memory = c.name == "brk" || maps_memory(c);
    const bool wrote_nothing = c.name == "write" && p.fault.retval == "0";
    const std::string error_text = std::strerror(memory          ? ENOMEM
                                                 : wrote_nothing ? EIO
                                                                 : p.fault.error);
    // The picture is written by the program's own loop, which goes round again when a signal
    // interrupts a write before it wrote anything: that is no failure.
    if (p.fault.error == EINTR && c.object == Object::picture && c.name == "write" &&
        o.status != 0) {
      why << "an interrupted write of the picture not tried again: status " << o.status
          << ", stderr " << o.err;
      return why.str();
    }
    if (o.status == 0) {
      // The fault was absorbed: the whole output, or the report of the rows read before a
      // read failed, with the notice that says so. A failed write or flush of the picture or of
      // the report cannot be absorbed (EINTR may be retried), for the data may not be there;
      // nor can a read of the table that fails unsaid. Another way to the same end (a second
      // way to name the picture, say) may take over from a call that failed.
      const bool carries_data = one_of(
          c.name, {"write", "writev", "pwrite64", "pwritev", "pwritev2", "fsync", "fdatasync"});
      const bool must_fail = p.fault.error != EINTR && carries_data &&
                             (c.object == Object::picture || c.object == Object::stdout_stream);
      const bool must_say = c.object == Object::table && c.name.find("read") != std::string::npos;
      if (o.out == full.outcome.out && o.err == full.outcome.err &&
          (!s_.picture || new_picture(full)) && !must_fail && !must_say) {
        return why.str();
      }
      const std::string head = "stirling.dat: line ";
      const std::string read_error = ": read error: " + error_text + "; ";
      const std::string first = lines_of(o.err).empty() ? "" : lines_of(o.err).front();
      const std::size_t at = first.find(read_error);
      if (c.object == Object::table && first.starts_with(head) && at != std::string::npos &&
          first.ends_with(" states used") && !must_fail) {
        const std::size_t n = std::stoul(first.substr(at + read_error.size()));
        const Result part = clean_.on_rows(n);
        if (o.out == part.outcome.out && o.err == first + "\n" + part.outcome.err &&
            (!s_.picture || new_picture(part))) {
          return why.str();
        }
      }
      why << "exit 0 without the whole output: stdout " << o.out << ", stderr " << o.err;
      return why.str();
    }
    // The confirmation comes after the picture is in place: its failure is a case of its own.
    const bool confirmation = s_.picture && c.object == Object::stdout_stream;
    const int failure_status = confirmation ? confirmation_failure_status : 1;
    if (o.status != failure_status) {
      why << "status " << o.status << ", signal " << o.signal << "; stderr " << o.err;
      return why.str();
    }
    // A failure: one line naming the cause after whole lines of the notices, the output until
    // then kept, the old picture unless the picture was complete before the failure.
    const std::vector<std::string> err_lines = lines_of(o.err);
    const std::string last = err_lines.empty() ? "" : err_lines.back();
    if (err_lines.empty() ||
        !whole_lines_of(o.err.substr(0, o.err.size() - last.size() - 1), full.outcome.err)) {
      why << "not one line of error after the notices: " << o.err << "; ";
    }
    const bool names_cause = last.find(error_text) != std::string::npos ||
                             (memory && last == "Memory allocation failed");
    if (!names_cause) why << "the message does not name " << error_text << ": " << last << "; ";
    const char* subject = c.object == Object::table ? "stirling.dat: "
                          : c.object == Object::picture || c.object == Object::folder
                              ? "stirling.svg: "
                              : "";
    if (!last.starts_with(subject)) why << "the message does not name " << subject << last << "; ";
    if (c.object == Object::stdout_stream && !s_.picture &&
        last != "cannot write the report: " + error_text) {
      why << "the message of an unwritten report: " << last << "; ";
    }
    if (confirmation && (!last.starts_with("stirling.svg is written") ||
                         last.find("report") != std::string::npos)) {
      why << "the message of an unwritten confirmation: " << last << "; ";
    }
    if (!is_prefix(o.out, full.outcome.out)) why << "stdout not a prefix: " << o.out << "; ";
    if (s_.picture && (confirmation ? !new_picture(full) : !old_kept)) {
      why << (confirmation ? "the picture is not the new one; " : "the old picture changed; ");
    }
    return why.str();
  }

 private:
  const Scenario& s_;
  const std::vector<Call>& calls_;
  std::size_t startup_;
  NamedWindow window_;
  CleanRuns& clean_;
};

// ---- The sweep ---------------------------------------------------------------------------------

// Under the sanitizers a run starts the sanitizer runtime, hundreds of calls of its own whose
// failure it does not survive gracefully (a failed mmap can hang it); those are not the
// program's, and every run is slower: the sweep is the quick one unless asked for whole.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

bool quick_sweep() {
  const char* mode = std::getenv("STIRLING_FAULTS");
  if (mode != nullptr && std::string(mode) == "full") return false;
  return sanitized || (mode != nullptr && std::string(mode) == "quick");
}

std::vector<std::string> call_names(const std::vector<Call>& calls) {
  std::vector<std::string> names;
  for (const Call& c : calls)
    names.push_back(c.name);
  return names;
}

// How the traced process ended, from the trace's last line: "+++ exited with N +++" or
// "+++ killed by SIGX ... +++".
std::string traced_end(const std::string& trace) {
  const std::size_t at = trace.rfind("+++ ");
  return at == std::string::npos ? "" : trace.substr(at, trace.find('\n', at) - at);
}

std::string expected_end(const Outcome& o) {
  if (o.signal != 0) return std::string("+++ killed by SIG") + sigabbrev_np(o.signal);
  return "+++ exited with " + std::to_string(o.status) + " +++";
}

// Runs work on four threads at once; what one of them throws becomes a failure.
template <class Work>
void on_four_threads(Work work, std::mutex& mutex, std::vector<std::string>& failures) {
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      try {
        work();
      } catch (const std::exception& e) {
        const std::lock_guard lock(mutex);
        failures.push_back(std::string("a worker stopped: ") + e.what());
      }
    });
  }
  for (std::thread& t : workers)
    t.join();
}

// A picture said to be written outlives a power cut: in the clean run its content is flushed
// after its last write and before the rename that puts it in place, and the folder is flushed
// after the rename, so that the rename itself is on disk.
void expect_flushed_in_order(const std::vector<Call>& calls) {
  std::size_t last_write = 0, content_flush = 0, rename = 0, folder_flush = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const Call& c = calls[k];
    if (c.object == Object::picture && c.name.starts_with("rename")) rename = k;
    if (c.object == Object::picture && c.name.starts_with("write")) last_write = k;
    if (c.object == Object::picture && c.name == "fsync" && last_write != 0) content_flush = k;
    if (c.object == Object::folder && c.name == "fsync" && rename != 0) folder_flush = k;
  }
  ASSERT_NE(rename, 0U) << "no rename puts the picture in place";
  EXPECT_TRUE(last_write < content_flush && content_flush < rename)
      << "the picture's content is not flushed before its rename";
  EXPECT_GT(folder_flush, rename) << "the folder is not flushed after the rename";
}

// Runs every fault at every call of the scenario's clean run; the failures, one line each.
void sweep(const Scenario& s) {
  if (strace_exe.empty() || strace_exe.find("NOTFOUND") != std::string::npos ||
      timeout_exe.find("NOTFOUND") != std::string::npos) {
    GTEST_SKIP() << "strace and timeout are needed (Debian: strace, coreutils)";
  }
  if (s.named_file && !testing_support::unnamed_files_can_be_refused()) {
    GTEST_SKIP() << "a system-call filter cannot be installed here, so the named temporary file "
                    "cannot be made to be used";
  }
  const TempDir first(run_folders());
  prepare(first.path(), s, table_of(s.rows, s.rows.size()));
  const Result traced = run(first.path(), s, {"-e", "trace=all"});
  prepare(first.path(), s, table_of(s.rows, s.rows.size()));
  const Result version = run(first.path(), s, {"-e", "trace=all"}, {"--version"});
  // A program that ran under strace has its end in the trace; only then may it be judged.
  if (traced_end(traced.trace).empty()) {
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted?): " << traced.outcome.err;
  }
  ASSERT_EQ(traced.outcome.status, 0) << "the clean run failed: " << traced.outcome.err;
  CleanRuns clean(s);
  const Result full = clean.on_rows(s.rows.size());
  ASSERT_EQ(traced.outcome.out, full.outcome.out) << "a traced run differs from a plain one";
  ASSERT_EQ(traced.svg, full.svg);

  const std::vector<Call> calls = parse_trace(traced.trace);
  const std::vector<std::string> names = call_names(calls),
                                 version_names = call_names(parse_trace(version.trace));
  const std::size_t startup = static_cast<std::size_t>(
      std::mismatch(names.begin(), names.end(), version_names.begin(), version_names.end()).first -
      names.begin());
  ASSERT_GT(startup, 0U);
  ASSERT_LT(startup, calls.size());
  if (s.picture) expect_flushed_in_order(calls);

  const bool quick = quick_sweep();
  std::vector<Point> points;
  std::string brk_before;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const std::string break_before = brk_before;
    if (calls[k].name == "brk") brk_before = calls[k].result;
    // The exec that starts the program is strace's own; the exit does not return.
    if (one_of(calls[k].name, {"execve", "exit_group", "exit"})) continue;
    if (k < startup && (quick || sanitized)) continue;
    // Under the sanitizers memory is mapped by their allocator, which ends the run on purpose
    // when it is refused.
    if (sanitized && maps_memory(calls[k])) continue;
    for (const Fault& f : sweep_kinds(calls[k], break_before, quick))
      points.push_back({k, f});
  }

  Judge judge(s, calls, startup, clean);
  std::mutex mutex;
  std::vector<std::string> failures;
  std::map<std::string, int> absorbed;  // errors after which the run went on to the whole output
  std::size_t not_reached = 0;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const TempDir dir(run_folders());
    for (std::size_t i; (i = next++) < points.size();) {
      const Point& p = points[i];
      const Call& c = calls[p.index];
      const std::string action = strace_action(p.fault);
      // A call the C library makes only now and then (mkstemp draws on getrandom when its
      // clock-made bits run out) may not come again: such a point is tried three times, then
      // counted as not reached.
      Result r;
      bool reached = false;
      for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
        prepare(dir.path(), s, table_of(s.rows, s.rows.size()));
        r = run(dir.path(), s,
                {"-e", "trace=" + c.name, "-e",
                 "inject=" + c.name + ":" + action + ":when=" + std::to_string(c.occurrence)});
        const std::vector<Call> made = parse_trace(r.trace);
        reached = std::count_if(made.begin(), made.end(),
                                [&](const Call& m) { return m.name == c.name; }) >= c.occurrence;
      }
      std::string why;
      if (!reached) {
        const std::lock_guard lock(mutex);
        ++not_reached;
        continue;
      }
      if (p.fault.signal == 0 && r.trace.find("(INJECTED)") == std::string::npos) {
        why = "the fault was never injected";
      } else if (traced_end(r.trace).empty()) {
        why = "the run hung, or strace failed: " + r.outcome.err;
      } else if (traced_end(r.trace).rfind(expected_end(r.outcome), 0) != 0) {
        why = "strace's status disagrees with its trace: " + traced_end(r.trace);
      } else {
        why = judge.verdict(p, r);
      }
      const std::lock_guard lock(mutex);
      if (!why.empty()) {
        failures.push_back("call " + std::to_string(p.index) + " (" + c.line + ") " +
                           describe(p.fault) + ": " + why);
      } else if (p.fault.signal == 0 && p.index >= startup && r.outcome.status == 0) {
        ++absorbed[c.name + " " + describe(p.fault)];
      }
    }
  };
  on_four_threads(work, mutex, failures);

  std::ostringstream summary;
  summary << s.what << ": " << points.size() << " faulty runs at " << calls.size()
          << " calls, the first " << startup << " of the process start;"
          << (picture_starts_unnamed(calls) ? " the picture starts unnamed;" : "")
          << " not reached: " << not_reached << "; absorbed:";
  for (const auto& [what, n] : absorbed)
    summary << " " << what << " x" << n;
  std::printf("%s\n", summary.str().c_str());
  std::sort(failures.begin(), failures.end());
  for (std::size_t k = 0; k < failures.size() && k < 40; ++k)
    ADD_FAILURE() << failures[k];
  EXPECT_TRUE(failures.empty()) << failures.size() << " faulty runs did not tell the truth";
  // Only a few calls that come and go may be missed.
  EXPECT_LE(not_reached * 20, points.size()) << not_reached << " faults were never reached";
}

std::vector<std::string> lines_of_file(const fs::path& file) {
  return lines_of(read_file(file));
}

std::vector<std::string> example_rows() {
  return lines_of_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
}

// The example with a remark of 2000 characters after each row: about 75 KB, which the reader
// takes in two reads and a third that finds the end, so that a read fails after rows are read.
std::vector<std::string> remarked_example() {
  std::vector<std::string> rows = lines_of_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  for (std::string& row : rows)
    row += "   " + std::string(2000, 'r');
  return rows;
}

TEST(FaultSweep, ThePictureReplacingAnOldOne) {
  sweep({"stirling-plot over an old picture", STIRLING_PLOT_EXE,
         lines_of_file(fs::path(EXAMPLES_DIR) / "stirling.dat"), true});
}

TEST(FaultSweep, TheReportToAFile) {
  sweep({"stirling to a file", STIRLING_EXE, lines_of_file(fs::path(EXAMPLES_DIR) / "stirling.dat"),
         false});
}

TEST(FaultSweep, AReportFromATableReadInPieces) {
  sweep({"stirling on a table read in pieces", STIRLING_EXE, remarked_example(), false});
}

TEST(FaultSweep, APictureFromATableReadInPieces) {
  sweep({"stirling-plot on a table read in pieces", STIRLING_PLOT_EXE, remarked_example(), true});
}

// Standard input closed, so that every file the program opens may get descriptor 0, the
// picture's too: a descriptor is valid from 0 up.
TEST(FaultSweep, ThePictureWithStandardInputClosed) {
  sweep({"stirling-plot with standard input closed", STIRLING_PLOT_EXE, example_rows(), true, false,
         true});
}

// As where the file system has no unnamed files: the picture goes through a named temporary
// file, guarded by the program's signal handlers; standard input is closed here too.
TEST(FaultSweep, ThePictureThroughANamedTemporaryFile) {
  sweep({"stirling-plot through a named temporary file, standard input closed", STIRLING_PLOT_EXE,
         example_rows(), true, true, true});
}

// ---- Every allocation failed in turn ------------------------------------------------------------

// What the allocation log of a run says (see failing_allocation.cpp), when the run wrote one.
struct AllocationLog {
  long start_up = 0, made = 0, held = 0;
};

std::optional<AllocationLog> read_log(const fs::path& file) {
  std::istringstream in(read_file(file));
  AllocationLog log;
  if (!(in >> log.start_up >> log.made >> log.held)) return std::nullopt;
  return log;
}

// Runs the test build of a program in dir with its k-th allocation failing (0: none). The
// environment is made before the fork, so that the child allocates nothing.
std::pair<Result, std::optional<AllocationLog>> run_failing(const fs::path& dir, const Scenario& s,
                                                            long k) {
  const TempDir aside;
  const fs::path out = aside.path() / "out", log = aside.path() / "log";
  std::vector<std::string> settings{"STIRLING_FAIL_ALLOCATION=" + std::to_string(k),
                                    "STIRLING_ALLOCATION_LOG=" + log.string()};
  std::vector<char*> env = environment_with(settings);
  testing_support::AroundStart around;
  around.in_child = [&env] { environ = env.data(); };
  Result r;
  r.outcome = testing_support::run_in(dir, s.exe, out, around);
  r.outcome.out = read_file(out);
  r.listing = folder_listing(dir);
  if (fs::exists(dir / "stirling.svg")) r.svg = read_file(dir / "stirling.svg");
  return {r, read_log(log)};
}

// Each allocation of a clean run failed in turn, from the first to the last. Before the first
// constructor of the program the C library is setting itself up: a failure there may end the
// run in any way that writes nothing. After it every run ends with its whole output, or with
// the notices written so far and then exactly "Memory allocation failed", exit 1, standard
// output a prefix of the whole, the old picture in place and nothing else in the folder; a run
// that returns from main holds no block of operator new.
void fail_every_allocation(const Scenario& s) {
  const TempDir first(run_folders());
  prepare(first.path(), s, table_of(s.rows, s.rows.size()));
  const std::vector<std::string> untouched = folder_listing(first.path());
  const auto [clean, clean_log] = run_failing(first.path(), s, 0);
  // The quick sweep: the first 40 allocations after the start, the last 10, every tenth between.
  const bool quick = quick_sweep();
  const auto chosen = [&](long k) {
    return !quick || k <= clean_log->start_up + 40 || k > clean_log->made - 10 || k % 10 == 0;
  };
  ASSERT_EQ(clean.outcome.status, 0) << clean.outcome.err;
  ASSERT_TRUE(clean_log) << "the test build writes no allocation log";
  EXPECT_EQ(clean_log->held, 0) << "blocks held at the end of a clean run";
  ASSERT_GT(clean_log->made, clean_log->start_up);

  std::mutex mutex;
  std::vector<std::string> failures;
  std::atomic<long> next{1};
  long failed_runs = 0;
  std::map<long, std::size_t> kept;  // k: the bytes of standard output a failed run kept
  const auto work = [&] {
    const TempDir dir(run_folders());
    for (long k; (k = next++) <= clean_log->made;) {
      if (!chosen(k)) continue;
      prepare(dir.path(), s, table_of(s.rows, s.rows.size()));
      const auto [r, log] = run_failing(dir.path(), s, k);
      const Outcome& o = r.outcome;
      const bool whole = o.status == 0 && o.out == clean.outcome.out &&
                         o.err == clean.outcome.err && r.svg == clean.svg &&
                         r.listing == clean.listing;
      std::ostringstream why;
      if (k <= clean_log->start_up) {
        if (!whole && !(o.out.empty() && r.listing == untouched &&
                        (!s.picture || r.svg == std::optional<std::string>(old_picture)))) {
          why << "a start that failed wrote: status " << o.status << ", stdout " << o.out
              << ", stderr " << o.err;
        }
      } else if (!whole) {
        const std::string message = "Memory allocation failed\n";
        const bool said =
            o.err.ends_with(message) &&
            whole_lines_of(o.err.substr(0, o.err.size() - message.size()), clean.outcome.err);
        if (o.status != 1 || !said) {
          why << "status " << o.status << ", signal " << o.signal << ", stderr " << o.err << "; ";
        }
        if (!is_prefix(o.out, clean.outcome.out)) why << "stdout not a prefix: " << o.out << "; ";
        if (s.picture && r.svg != std::optional<std::string>(old_picture)) {
          why << "the old picture is not in place; ";
        }
        if (r.listing != untouched) why << "files left in the folder; ";
      }
      if (log && log->held != 0) why << log->held << " blocks of operator new never freed; ";
      const std::lock_guard lock(mutex);
      failed_runs += whole ? 0 : 1;
      if (!whole && k > clean_log->start_up) kept[k] = o.out.size();
      if (!why.str().empty()) {
        failures.push_back("allocation " + std::to_string(k) + ": " + why.str());
      }
    }
  };
  on_four_threads(work, mutex, failures);
  std::printf("%s: %ld allocations, the first %ld of the C library's start; %ld runs failed\n",
              s.what, clean_log->made, clean_log->start_up, failed_runs);
  std::sort(failures.begin(), failures.end());
  for (std::size_t k = 0; k < failures.size() && k < 40; ++k)
    ADD_FAILURE() << failures[k];
  EXPECT_TRUE(failures.empty()) << failures.size() << " runs with a failed allocation went wrong";
  // Most allocations come after the start, and their failure ends the run.
  EXPECT_GT(failed_runs * (quick ? 10 : 2), clean_log->made);
  // The output is written in order: the later the failure, the more of it a run keeps (a
  // program that writes its report at the end keeps none, and loses none).
  std::size_t most = 0;
  for (const auto& [k, bytes] : kept) {
    EXPECT_GE(bytes, most) << "allocation " << k << " kept less output than an earlier one";
    most = std::max(most, bytes);
  }
}

// A cycle of 120 rows, two more than are read and a notice of it: the reader goes to the end of
// its capacity and looks past it.
std::vector<std::string> long_cycle() {
  std::vector<std::string> rows;
  for (int k = 0; k < 120; ++k) {
    const double theta = 2 * 3.141592653589793 * k / 100;
    char row[64];
    std::snprintf(row, sizeof row, "%.2f %.4f", 600 + 125 * std::cos(theta),
                  7.8 + 0.4 * std::sin(theta + 1));
    rows.push_back(row);
  }
  return rows;
}

TEST(AllocationSweep, TheReportOfTheExample) {
  fail_every_allocation(
      {"stirling on the example", STIRLING_FAILING_ALLOCATION_EXE, example_rows(), false});
}

TEST(AllocationSweep, ThePictureOfTheExample) {
  fail_every_allocation(
      {"stirling-plot on the example", STIRLING_PLOT_FAILING_ALLOCATION_EXE, example_rows(), true});
}

TEST(AllocationSweep, TheReportOfATableReadToTheEnd) {
  fail_every_allocation(
      {"stirling on 120 rows", STIRLING_FAILING_ALLOCATION_EXE, long_cycle(), false});
}

TEST(AllocationSweep, ThePictureOfATableReadToTheEnd) {
  fail_every_allocation(
      {"stirling-plot on 120 rows", STIRLING_PLOT_FAILING_ALLOCATION_EXE, long_cycle(), true});
}

}  // namespace
