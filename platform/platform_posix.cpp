#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform.hpp"

namespace platform {
namespace {

// The signals that end a run by default and may come from outside it (a terminal, kill, a
// timer, a CPU limit, a reader that went away): without a handler they would leave a named
// temporary file behind.
constexpr int ending_signals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU};
constexpr std::size_t signal_count = std::size(ending_signals);

// The named temporary file being written, for the signal handler; null when there is none. The
// handler may run between any two instructions, so the name is published atomically.
std::atomic<const char*> pending_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// What each signal did before replace_file took it over.
struct sigaction previous_action[signal_count];

// Removes the temporary file, then hands the signal back to what it did before, so that the run
// ends as it would have without us. Only async-signal-safe calls.
void remove_temporary_and_reraise(int signal_number) {
  const char* temporary = pending_temporary.exchange(nullptr);
  if (temporary != nullptr) ::unlink(temporary);
  for (std::size_t k = 0; k < signal_count; ++k) {
    if (ending_signals[k] == signal_number)
      ::sigaction(signal_number, &previous_action[k], nullptr);
  }
  ::raise(signal_number);
}

// While it lives, the ending signals remove the named temporary file first. A signal the caller
// ignores (nohup, a background job) stays ignored.
class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction handler {};
    handler.sa_handler = remove_temporary_and_reraise;
    ::sigfillset(&handler.sa_mask);
    for (std::size_t k = 0; k < signal_count; ++k) {
      ::sigaction(ending_signals[k], nullptr, &previous_action[k]);
      taken_[k] = previous_action[k].sa_handler != SIG_IGN;
      if (taken_[k]) ::sigaction(ending_signals[k], &handler, nullptr);
    }
  }
  ~SignalGuard() {
    for (std::size_t k = 0; k < signal_count; ++k) {
      if (taken_[k]) ::sigaction(ending_signals[k], &previous_action[k], nullptr);
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  bool taken_[signal_count] = {};
};

// While it lives, a file-size limit makes write fail with EFBIG (SIGXFSZ ignored) instead of
// ending the run with a temporary file in place.
class SizeLimitFailsWrites {
 public:
  SizeLimitFailsWrites() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous_);
  }
  ~SizeLimitFailsWrites() { ::sigaction(SIGXFSZ, &previous_, nullptr); }
  SizeLimitFailsWrites(const SizeLimitFailsWrites&) = delete;
  SizeLimitFailsWrites& operator=(const SizeLimitFailsWrites&) = delete;

 private:
  struct sigaction previous_ {};
};

// Every signal that can be held back, held for a few steps that must not be parted: creating a
// named file and publishing its name, naming a file and renaming it, renaming and withdrawing
// the name. One that arrives meanwhile is delivered when the scope ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

[[noreturn]] void fail(const std::string& name, int error) {
  throw std::runtime_error(name + ": cannot write: " + std::strerror(error));
}

// The folder part of a path with its closing slash ("a/b/" of "a/b/c"), empty for a bare name.
std::string folder_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder of a path, as a path that can be opened.
std::string folder_of(const std::string& path) {
  const std::string folder = folder_part(path);
  return folder.empty() ? "." : folder;
}

// The file that replacing `name` replaces: name itself, or the end of its chain of symbolic
// links, each relative link read from the folder of the link that holds it (not from the working
// folder), as the system reads them. 0, ELOOP for a chain longer than the system follows, or the
// errno of a link that cannot be read.
int follow_links(std::string& path) {
  constexpr int most_links = 40;  // as Linux follows in one path
  for (int links = 0;; ++links) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
    if (links == most_links) return ELOOP;
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) {
        // Gone or no longer a link meanwhile: the path itself is replaced. Any other failure
        // leaves the link to be replaced unknown, and replacing the link would be wrong.
        return errno == ENOENT || errno == EINVAL ? 0 : errno;
      }
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(2 * target.size());
    }
    path = target.starts_with('/') ? target : folder_part(path) + target;
  }
}

// The permission bits of a new file: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);  // the only way to read the umask is to set it
  ::umask(mask);
  return 0666 & ~mask;
}

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view content) {
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// What the new file takes over from the file it replaces: its permission bits, and its owner and
// group when it has one of its own.
struct Keep {
  mode_t mode;
  bool owner = false;  // the new file is to have the old one's owner and group
  uid_t uid = 0;
  gid_t gid = 0;
};

// Gives the open file its owner, mode and content and flushes it to disk, so that it is complete
// before it replaces the old file. 0, or the errno of the step that failed. The owner is given
// where the system allows it (a superuser may give any; others their own groups only), as editors
// do, and first: a change of owner clears the set-user-ID bits that the mode then sets again.
int fill(int fd, std::string_view content, const Keep& keep) {
  if (keep.owner && ::fchown(fd, keep.uid, keep.gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), keep.gid) != 0) {
    // Not allowed: the file stays the caller's, as a new file would be.
  }
  if (::fchmod(fd, keep.mode) != 0) return errno;
  if (const int error = write_all(fd, content); error != 0) return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The new file cannot be made in the folder of the file it replaces. Where the folder refuses
// it, that is said, and what to do: the file itself may well be writable (": >> file" works),
// but it is replaced through a new file beside it, never written in place.
[[noreturn]] void fail_in_folder(const std::string& name, const std::string& target, int error) {
  if (error != EACCES && error != EPERM) fail(name, error);
  const std::string folder = folder_part(target).empty() ? "." : folder_part(target);
  throw std::runtime_error(name + ": cannot write: the folder " + folder +
                           " does not let a new file be made in it (" + std::strerror(error) +
                           "), and the file is replaced through a new one; make the folder "
                           "writable, or write the file elsewhere");
}

// Writes content into a file that is no regular file (a FIFO, a terminal, /dev/null) as the
// shell's > does: opened for writing, no temporary, no rename, so that nothing but a regular
// file is ever replaced. False, having written nothing, when what stands at target is a regular
// file by the time it is opened.
bool write_in_place(const std::string& name, const std::string& target, std::string_view content) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail(name, errno);
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    ::close(fd);
    return false;
  }
  int error = write_all(fd, content);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) fail(name, error);
  return true;
}

// Makes the rename itself durable. Best effort: some file systems refuse to sync a folder, and
// the file is complete either way.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

#ifdef O_TMPFILE
// The ways to give an unnamed file a name: through its entry in /proc, which anyone may use,
// or by its descriptor alone, which needs a privilege but no /proc.
int link_unnamed(int fd, const std::string& name) {
  const std::string entry = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Replaces target through an unnamed file in its folder. Returns false, having changed nothing,
// when the folder's file system has no unnamed files or the file cannot be given a name there
// (no /proc and no privilege, a full folder): the caller then writes a named temporary file,
// which fails on its own if it must. Throws as replace_file does.
bool replace_through_unnamed_file(const std::string& name, const std::string& target,
                                  std::string_view content, const Keep& keep) {
  const int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, keep.mode);
  if (fd < 0) {
    // EISDIR: a system older than O_TMPFILE, which opened the folder itself.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    fail_in_folder(name, target, errno);
  }
  int error = fill(fd, content, keep);
  bool named = false;
  if (error == 0) {
    const SignalsHeld held;
    std::string temporary;
    int naming = EEXIST;
    for (unsigned attempt = 0; naming == EEXIST && attempt < 1000; ++attempt) {
      temporary = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
      naming = link_unnamed(fd, temporary);
    }
    named = naming == 0;
    if (named && ::rename(temporary.c_str(), target.c_str()) != 0) {
      error = errno;
      ::unlink(temporary.c_str());
    }
  }
  // The content is on disk already: a late error of close changes nothing of it.
  ::close(fd);
  if (error != 0) fail(name, error);
  return named;
}
#endif

// Replaces target through a named temporary file in its folder, which the ending signals remove.
void replace_through_named_file(const std::string& name, const std::string& target,
                                std::string_view content, const Keep& keep) {
  std::string temporary = target + ".tmp.XXXXXX";  // in the folder of target: rename cannot cross
  const SignalGuard guard;
  int fd = -1;
  {
    const SignalsHeld held;
    fd = ::mkstemp(temporary.data());
    if (fd < 0) fail_in_folder(name, target, errno);
    pending_temporary = temporary.c_str();
  }
  int error = fill(fd, content, keep);
  if (::close(fd) != 0 && error == 0) error = errno;
  {
    const SignalsHeld held;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    pending_temporary = nullptr;
  }
  if (error != 0) fail(name, error);
}

}  // namespace

void replace_file(const std::string& name, std::string_view content) {
  std::string target = name;
  if (const int error = follow_links(target); error != 0) fail(name, error);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail(name, EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    // A disk or a socket takes no picture: written as > would write it, a block device would
    // be overwritten from its first byte.
    if (!S_ISCHR(existing.st_mode) && !S_ISFIFO(existing.st_mode)) {
      throw std::runtime_error(name + ": cannot write: " + target +
                               " is neither a regular file, a FIFO nor a character device");
    }
    const SizeLimitFailsWrites size_limit;
    if (write_in_place(name, target, content)) return;
    if (::stat(target.c_str(), &existing) != 0) fail(name, errno);
  }
  // As the shell's > would: the caller's own right to write the file, a superuser's included,
  // and a read-only file system.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail(name, errno);
  if (!exists && target != name) {
    struct stat folder {};
    if (::stat(folder_of(target).c_str(), &folder) != 0 && errno == ENOENT) {
      throw std::runtime_error(name + ": cannot write: it links to " + target +
                               ", whose folder does not exist");
    }
  }
  Keep keep{.mode = exists ? existing.st_mode & 07777 : new_file_mode()};
  if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
    keep.owner = true;
    keep.uid = existing.st_uid;
    keep.gid = existing.st_gid;
  }
  const SizeLimitFailsWrites size_limit;
#ifdef O_TMPFILE
  if (!replace_through_unnamed_file(name, target, content, keep))
#endif
    replace_through_named_file(name, target, content, keep);
  sync_folder(folder_of(target));
}

void fail_writes_beyond_size_limit() {
  ::signal(SIGXFSZ, SIG_IGN);
}

void fail_writes_to_closed_pipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
