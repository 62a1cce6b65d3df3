#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "platform.hpp"

namespace platform {
namespace {

// The signals that end a run and would otherwise leave the temporary file behind.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t signal_count = std::size(ending_signals);

// The temporary file being written, for the signal handler; null when there is none. The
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

// While it lives, the ending signals remove the temporary file first, and a file-size limit
// makes write fail with EFBIG (SIGXFSZ ignored) instead of ending the run with the file in place.
// A signal the caller ignores (nohup, a background job) stays ignored.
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
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous_xfsz_);
  }
  ~SignalGuard() {
    ::sigaction(SIGXFSZ, &previous_xfsz_, nullptr);
    for (std::size_t k = 0; k < signal_count; ++k) {
      if (taken_[k]) ::sigaction(ending_signals[k], &previous_action[k], nullptr);
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  bool taken_[signal_count] = {};
  struct sigaction previous_xfsz_ {};
};

// The ending signals held back for a few steps that must not be parted: creating the temporary
// file and publishing its name, renaming it and withdrawing the name. One that arrives meanwhile
// is delivered when the scope ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (const int s : ending_signals)
      ::sigaddset(&held, s);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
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

// The permission bits the new file gets: those of the file it replaces, or 0666 less the umask.
mode_t mode_for(const std::string& name) {
  struct stat existing {};
  if (::stat(name.c_str(), &existing) == 0) return existing.st_mode & 07777;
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

// Makes the rename itself durable. Best effort: some file systems refuse to sync a folder, and
// the picture is complete either way.
void sync_folder_of(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void replace_file(const std::string& name, std::string_view content) {
  const mode_t mode = mode_for(name);
  std::string temporary = name + ".tmp.XXXXXX";  // in the folder of name: rename cannot cross
  const SignalGuard guard;
  int fd = -1;
  {
    const SignalsHeld held;
    fd = ::mkstemp(temporary.data());
    if (fd < 0) fail(name, errno);
    pending_temporary = temporary.c_str();
  }
  int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
  if (error == 0) error = write_all(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;  // on disk before it replaces the old file
  if (::close(fd) != 0 && error == 0) error = errno;
  {
    const SignalsHeld held;
    if (error == 0 && ::rename(temporary.c_str(), name.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    pending_temporary = nullptr;
  }
  if (error != 0) fail(name, error);
  sync_folder_of(name);
}

void prefer_huge_pages([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // madvise takes whole pages; only the huge pages that lie wholly inside the range are asked
  // for, so that no byte outside it changes how it is backed.
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t start = (first + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (first + bytes) & ~(huge - 1);
  if (first + bytes > first && end > start)
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace platform
