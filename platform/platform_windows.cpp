#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform.hpp"

namespace platform {
namespace {

// The temporary file being written, for the signal handler; null when there is none.
std::atomic<const wchar_t*> pending_temporary{nullptr};
static_assert(std::atomic<const wchar_t*>::is_always_lock_free);

// The signals of the C runtime that end a run: SIGINT (Ctrl+C, delivered on a thread of its
// own) and SIGTERM (raised in the process). Windows has no SIGHUP and no file-size limit.
constexpr int ending_signals[] = {SIGINT, SIGTERM};
using Handler = void (*)(int);
Handler previous_handler[std::size(ending_signals)];

// Removes the temporary file (opened with FILE_SHARE_DELETE, so that this works while the
// writer holds it; the system removes it when the ending process closes it), then hands the
// signal back to what it did before.
void remove_temporary_and_reraise(int signal_number) {
  const wchar_t* temporary = pending_temporary.exchange(nullptr);
  if (temporary != nullptr) ::DeleteFileW(temporary);
  for (std::size_t k = 0; k < std::size(ending_signals); ++k) {
    if (ending_signals[k] == signal_number) std::signal(signal_number, previous_handler[k]);
  }
  std::raise(signal_number);
}

// While it lives, the ending signals remove the temporary file first. A signal the caller
// ignores stays ignored.
class SignalGuard {
 public:
  SignalGuard() {
    for (std::size_t k = 0; k < std::size(ending_signals); ++k) {
      previous_handler[k] = std::signal(ending_signals[k], remove_temporary_and_reraise);
      taken_[k] = previous_handler[k] != SIG_IGN && previous_handler[k] != SIG_ERR;
      if (previous_handler[k] == SIG_IGN) std::signal(ending_signals[k], SIG_IGN);
    }
  }
  ~SignalGuard() {
    for (std::size_t k = 0; k < std::size(ending_signals); ++k) {
      if (taken_[k]) std::signal(ending_signals[k], previous_handler[k]);
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  bool taken_[std::size(ending_signals)] = {};
};

// The system's own wording of an error, without its closing period and line end.
std::string reason(DWORD error) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  ::LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

[[noreturn]] void fail(const std::string& name, DWORD error) {
  throw std::runtime_error(name + ": cannot write: " + reason(error));
}

// name, which is UTF-8, as the wide string of the file API.
std::wstring wide(const std::string& name) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), w.data(), size);
  return w;
}

// The attributes a new file takes over from the one it replaces; the rest (read-only, which is
// refused, and those the system keeps to itself: compressed, encrypted, sparse, a reparse point)
// are not the caller's to carry. The archive mark is not carried but always set: the content is
// new, and a backup that cleared the old file's mark must take the new one.
constexpr DWORD carried_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

void replace_file(const std::string& name, std::string_view content) {
  const std::wstring target = wide(name);
  if (!name.empty() && target.empty()) fail(name, ::GetLastError());
  const DWORD old_attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = old_attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (old_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw std::runtime_error(name + ": cannot write: " + std::strerror(EISDIR));
  }
  // The file the user marked read-only is not replaced, as the shell's > would not write it.
  if (exists && (old_attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw std::runtime_error(name + ": cannot write: " + std::strerror(EACCES));
  }
  const SignalGuard guard;
  // A new name in the folder of name (a rename cannot cross volumes): the process id and a
  // counter, tried until one is free.
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target + L".tmp." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                std::to_wstring(attempt);
    file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE &&
        (::GetLastError() != ERROR_FILE_EXISTS || attempt == 1000)) {
      fail(name, ::GetLastError());
    }
  }
  pending_temporary = temporary.c_str();
  DWORD error = 0;
  for (std::size_t done = 0; error == 0 && done < content.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 30));
    DWORD written = 0;
    if (!::WriteFile(file, content.data() + done, chunk, &written, nullptr)) {
      error = ::GetLastError();
    } else if (written == 0) {
      error = ERROR_WRITE_FAULT;
    }
    done += written;
  }
  if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();  // on disk first
  if (!::CloseHandle(file) && error == 0) error = ::GetLastError();
  if (error == 0 && exists && (old_attributes & carried_attributes) != 0 &&
      !::SetFileAttributesW(temporary.c_str(),
                            (old_attributes & carried_attributes) | FILE_ATTRIBUTE_ARCHIVE)) {
    error = ::GetLastError();
  }
  if (error == 0 && !::MoveFileExW(temporary.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ::GetLastError();
  }
  if (error != 0) ::DeleteFileW(temporary.c_str());
  pending_temporary = nullptr;
  if (error != 0) fail(name, error);
}

void fail_writes_beyond_size_limit() {}

void fail_writes_to_closed_pipes() {}

}  // namespace platform
