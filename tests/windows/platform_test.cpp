// The Windows platform layer called directly, under wine: replacing a file when a system call it
// makes fails, succeeds but leaves a stale last error behind (as Windows may), writes less than
// asked, or is interrupted by a signal; stray files where the temporary names go; a file another
// program holds; and opening a file for the reader. Wine cannot make a disk fail or a flush go
// wrong, so those calls are intercepted in this program's own import table, as the Linux suite
// injects faults under strace.
//
//   platform_test.exe           runs every case in fresh folders under the working directory
//
// Prints a line for each failed check and a summary; exit status 0 when every check held. A
// signal that ends the run is tried in a child process (this program again: `child SIGNAL`).

#include "platform/platform.hpp"

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int failures = 0;
int checks = 0;

void check(bool ok, const std::string& what) {
  ++checks;
  if (!ok) {
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
  }
}

// ---------------------------------------------------------------------------------------------
// The system calls of the layer, intercepted while a fault is armed.

enum Call {
  multi_byte_to_wide,
  get_attributes,
  create,
  write,
  flush,
  close,
  set_attributes,
  move,
  format_message,
  call_count
};
const char* const call_names[call_count] = {
    "MultiByteToWideChar", "GetFileAttributesW", "CreateFileW", "WriteFile",     "FlushFileBuffers",
    "CloseHandle",         "SetFileAttributesW", "MoveFileExW", "FormatMessageA"};

enum class Mode {
  fail,          // the call fails with `code` and does nothing (CloseHandle still closes)
  stale_error,   // the call succeeds and leaves `code` as the last error
  short_write,   // WriteFile writes at most `cap` bytes of what it is asked, 0 included
  raise_signal,  // `signal` is raised in the process before the call goes on
  reported       // GetFileAttributesW reports `code` as the attributes, as Windows may where
                 // wine marks every file archive (a backup clears the mark)
};

struct Fault {
  Call call;
  Mode mode;
  DWORD code = 0;
  unsigned nth = 0;  // the n-th call from 1, or 0 for every call
  DWORD cap = 0;
  int signal = 0;
};

bool armed = false;
std::vector<Fault> faults;
unsigned calls[call_count];

const Fault* hit(Call c) {
  if (!armed) return nullptr;
  const unsigned n = ++calls[c];
  for (const Fault& f : faults) {
    if (f.call == c && (f.nth == 0 || f.nth == n)) return &f;
  }
  return nullptr;
}

ULONG_PTR real[call_count];
template <class F>
F real_call(Call c) {
  return reinterpret_cast<F>(real[c]);
}

// What every interception does but CloseHandle's and WriteFile's own parts: fail, or raise the
// signal and call the system, leaving a stale error after a success.
template <class F, class R, class... A>
R pass_fault(Call c, const Fault* f, R failed, A... a) {
  if (f != nullptr && f->mode == Mode::fail) {
    ::SetLastError(f->code);
    return failed;
  }
  if (f != nullptr && f->mode == Mode::raise_signal) std::raise(f->signal);
  const R r = real_call<F>(c)(a...);
  if (f != nullptr && f->mode == Mode::stale_error && r != failed) ::SetLastError(f->code);
  return r;
}
template <class F, class R, class... A>
R pass(Call c, R failed, A... a) {
  return pass_fault<F>(c, hit(c), failed, a...);
}

DWORD attributes_set = 0;  // what SetFileAttributesW was last given while armed

int WINAPI multi_byte_to_wide_hook(UINT page, DWORD flags, LPCCH text, int size, LPWSTR wide,
                                   int wide_size) {
  // Windows refuses any flag but MB_ERR_INVALID_CHARS for UTF-8, where wine lets them pass.
  if (armed && page == CP_UTF8 && (flags & ~DWORD{MB_ERR_INVALID_CHARS}) != 0) {
    ::SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return pass<decltype(&::MultiByteToWideChar)>(multi_byte_to_wide, 0, page, flags, text, size,
                                                wide, wide_size);
}
DWORD WINAPI get_attributes_hook(LPCWSTR name) {
  const Fault* f = hit(get_attributes);
  if (f != nullptr && f->mode == Mode::reported) return f->code;
  return pass_fault<decltype(&::GetFileAttributesW)>(get_attributes, f, INVALID_FILE_ATTRIBUTES,
                                                     name);
}
HANDLE WINAPI create_hook(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE model) {
  return pass<decltype(&::CreateFileW)>(create, INVALID_HANDLE_VALUE, name, access, share, security,
                                        disposition, flags, model);
}
BOOL WINAPI write_hook(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED o) {
  const Fault* f = hit(write);
  if (f != nullptr && f->mode == Mode::short_write && size > f->cap) size = f->cap;
  if (f != nullptr && f->mode == Mode::fail) {
    *written = 0;
    ::SetLastError(f->code);
    return FALSE;
  }
  if (f != nullptr && f->mode == Mode::raise_signal) std::raise(f->signal);
  const BOOL ok = real_call<decltype(&::WriteFile)>(write)(file, data, size, written, o);
  if (f != nullptr && f->mode == Mode::stale_error && ok) ::SetLastError(f->code);
  return ok;
}
BOOL WINAPI flush_hook(HANDLE file) {
  return pass<decltype(&::FlushFileBuffers)>(flush, FALSE, file);
}
BOOL WINAPI close_hook(HANDLE file) {
  const Fault* f = hit(close);
  const BOOL ok = real_call<decltype(&::CloseHandle)>(close)(file);
  if (f != nullptr && f->mode == Mode::fail) {
    ::SetLastError(f->code);
    return FALSE;
  }
  if (f != nullptr && f->mode == Mode::stale_error && ok) ::SetLastError(f->code);
  return ok;
}
BOOL WINAPI set_attributes_hook(LPCWSTR name, DWORD attributes) {
  if (armed) attributes_set = attributes;
  return pass<decltype(&::SetFileAttributesW)>(set_attributes, FALSE, name, attributes);
}
BOOL WINAPI move_hook(LPCWSTR from, LPCWSTR to, DWORD flags) {
  return pass<decltype(&::MoveFileExW)>(move, FALSE, from, to, flags);
}
DWORD WINAPI format_message_hook(DWORD flags, LPCVOID source, DWORD id, DWORD language,
                                 LPSTR buffer, DWORD size, va_list* arguments) {
  return pass<decltype(&::FormatMessageA)>(format_message, DWORD{0}, flags, source, id, language,
                                           buffer, size, arguments);
}

// Points the import of `name` in this program at `hook`; the system's function, or 0 when this
// program does not import it.
ULONG_PTR intercept(const char* name, ULONG_PTR hook) {
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       dll->Name != 0; ++dll) {
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* import =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(import->Name), name) != 0) continue;
      DWORD protection = 0;
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      const ULONG_PTR system = slots->u1.Function;
      slots->u1.Function = hook;
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return system;
    }
  }
  return 0;
}

template <class F>
ULONG_PTR address(F f) {
  return reinterpret_cast<ULONG_PTR>(f);
}

bool intercept_all() {
  const ULONG_PTR hooks[call_count] = {address(&multi_byte_to_wide_hook),
                                       address(&get_attributes_hook),
                                       address(&create_hook),
                                       address(&write_hook),
                                       address(&flush_hook),
                                       address(&close_hook),
                                       address(&set_attributes_hook),
                                       address(&move_hook),
                                       address(&format_message_hook)};
  bool all = true;
  for (int c = 0; c < call_count; ++c) {
    real[c] = intercept(call_names[c], hooks[c]);
    if (real[c] == 0) {
      std::printf("FAIL: %s is not imported by name: the faults cannot be injected\n",
                  call_names[c]);
      all = false;
    }
  }
  return all;
}

// ---------------------------------------------------------------------------------------------
// Files and folders, through the C runtime and the calls the layer does not make.

std::string read(const std::string& name) {
  std::string s;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      s.append(buffer, n);
    std::fclose(f);
  } else {
    s = "<missing>";
  }
  return s;
}

void put(const std::string& name, const std::string& content) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size() ||
      std::fclose(f) != 0) {
    std::printf("FAIL: cannot set up %s\n", name.c_str());
    std::exit(2);
  }
}

std::set<std::string> listing() {
  std::set<std::string> names;
  WIN32_FIND_DATAA entry;
  const HANDLE find = ::FindFirstFileA("*", &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") names.insert(name);
  } while (::FindNextFileA(find, &entry));
  ::FindClose(find);
  return names;
}

std::string shown(const std::set<std::string>& names) {
  std::string s;
  for (const std::string& n : names)
    s += (s.empty() ? "" : " ") + n;
  return "{" + s + "}";
}

DWORD attributes(const std::string& name) {
  return ::GetFileAttributesA(name.c_str());
}

// A fresh empty folder under the starting one, made the working directory.
std::string start_folder;
int folder_count = 0;
void fresh_folder() {
  const std::string name = start_folder + "\\case" + std::to_string(++folder_count);
  if (!::CreateDirectoryA(name.c_str(), nullptr) || !::SetCurrentDirectoryA(name.c_str())) {
    std::printf("FAIL: cannot make the folder %s\n", name.c_str());
    std::exit(2);
  }
}

// The bytes of a picture, every byte value among them (a text-mode write would change CR, LF and
// Ctrl+Z), longer than one short write.
std::string picture(std::size_t size) {
  std::string s;
  for (std::size_t k = 0; k < size; ++k)
    s += static_cast<char>((k * 7 + k / 256) % 256);
  return s;
}

// The system's wording of an error, as wine and as Windows write it, without the closing period.
struct Wording {
  DWORD code;
  const char* wine;
  const char* windows;
};
const Wording wordings[] = {
    {ERROR_INVALID_FUNCTION, "Invalid function", "Incorrect function"},
    {ERROR_FILE_NOT_FOUND, "File not found", "The system cannot find the file specified"},
    {ERROR_PATH_NOT_FOUND, "Path not found", "The system cannot find the path specified"},
    {ERROR_ACCESS_DENIED, "Access denied", "Access is denied"},
    {ERROR_WRITE_FAULT, "Write fault", "The system cannot write to the specified device"},
    {ERROR_SHARING_VIOLATION, "Sharing violation",
     "The process cannot access the file because it is being used by another process"},
    {ERROR_FILE_EXISTS, "File exists", "The file exists"},
    {ERROR_DISK_FULL, "Disk full", "There is not enough space on the disk"},
    {ERROR_IO_DEVICE, "I/O device error",
     "The request could not be performed because of an I/O device error"},
};

bool says(const std::string& reason, DWORD code) {
  for (const Wording& w : wordings) {
    if (w.code == code) return reason == w.wine || reason == w.windows;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Replacing stirling.svg.

const std::string target = "stirling.svg";
const std::string old_picture = "an old picture";
constexpr DWORD any_reason = 0;
constexpr DWORD unchecked = 0xFFFFFFFF;
constexpr DWORD carried_by_wine = FILE_ATTRIBUTE_ARCHIVE;  // wine marks every file archive

struct Old {
  bool exists = true;
  DWORD attributes = FILE_ATTRIBUTE_HIDDEN;  // beside archive
};

struct Expected {
  bool replaced;
  DWORD code = any_reason;       // of the message when not replaced; a text "error N" for N + 1<<31
  DWORD attributes = unchecked;  // of the new file
  DWORD given = unchecked;       // to SetFileAttributesW for the new file
};
constexpr DWORD bare_code = 0x80000000;  // the message gives the number alone

// Replaces stirling.svg in a fresh folder holding `old` (and `strays`, files of the names a
// temporary file of this process could take) with `content` under `armed_faults`, and checks
// what the user would find: the new file and nothing else, or the old one and nothing else and
// the message "stirling.svg: cannot write: <the system's wording of the error>".
void replace_case(const std::string& what, const std::vector<Fault>& armed_faults, Old old,
                  const std::string& content, Expected expected) {
  fresh_folder();
  if (old.exists) {
    put(target, old_picture);
    if (old.attributes != 0) ::SetFileAttributesA(target.c_str(), old.attributes);
  }
  const DWORD attributes_before = attributes(target);
  const std::set<std::string> before = listing();
  std::string message = "<none>";
  faults = armed_faults;
  for (unsigned& n : calls)
    n = 0;
  attributes_set = 0;
  armed = true;
  try {
    platform::replace_file(target, content);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  armed = false;
  faults.clear();
  std::set<std::string> after_expected = before;
  after_expected.insert(target);
  if (expected.replaced) {
    check(message == "<none>", what + ": replaced without a message, not \"" + message + "\"");
    check(read(target) == content, what + ": the new content, byte for byte");
    if (expected.attributes != unchecked) {
      check(attributes(target) == expected.attributes,
            what + ": attributes " + std::to_string(attributes(target)) + ", not " +
                std::to_string(expected.attributes));
    }
    if (expected.given != unchecked) {
      check(attributes_set == expected.given, what + ": the new file given attributes " +
                                                  std::to_string(attributes_set) + ", not " +
                                                  std::to_string(expected.given));
    }
  } else {
    const std::string head = target + ": cannot write: ";
    const std::string reason =
        message.substr(0, head.size()) == head ? message.substr(head.size()) : "";
    const bool right = expected.code == any_reason ? !reason.empty()
                       : expected.code >= bare_code
                           ? reason == "error " + std::to_string(expected.code - bare_code)
                           : says(reason, expected.code);
    check(right, what + ": the message \"" + message + "\"");
    check(read(target) == (old.exists ? old_picture : "<missing>"), what + ": the old file kept");
    check(attributes(target) == attributes_before, what + ": the old file's attributes kept");
    if (!old.exists) after_expected.erase(target);
  }
  check(listing() == after_expected,
        what + ": the folder holds " + shown(listing()) + ", not " + shown(after_expected));
}

void faults_in_replacing() {
  const std::string content = picture(2500);
  const DWORD hidden = FILE_ATTRIBUTE_HIDDEN | carried_by_wine;
  const Expected fails_disk_full{false, ERROR_DISK_FULL};
  // Each call failing: the old file stays, with the system's reason.
  replace_case("name not converted", {{multi_byte_to_wide, Mode::fail, ERROR_DISK_FULL, 1}}, {},
               content, fails_disk_full);
  replace_case("name not converted the second time",
               {{multi_byte_to_wide, Mode::fail, ERROR_DISK_FULL, 2}}, {}, content, {false});
  replace_case("temporary file refused", {{create, Mode::fail, ERROR_ACCESS_DENIED, 1}}, {},
               content, {false, ERROR_ACCESS_DENIED});
  replace_case("write fails", {{write, Mode::fail, ERROR_DISK_FULL, 1}}, {}, content,
               fails_disk_full);
  replace_case("write writes nothing", {{write, Mode::short_write, 0, 0, 0}}, {}, content,
               {false, ERROR_WRITE_FAULT});
  replace_case("flush fails", {{flush, Mode::fail, ERROR_IO_DEVICE, 1}}, {}, content,
               {false, ERROR_IO_DEVICE});
  // A file system that cannot flush says so with the error of number 1.
  replace_case("flush not supported", {{flush, Mode::fail, ERROR_INVALID_FUNCTION, 1}}, {}, content,
               {false, ERROR_INVALID_FUNCTION});
  replace_case("close fails", {{close, Mode::fail, ERROR_IO_DEVICE, 1}}, {}, content,
               {false, ERROR_IO_DEVICE});
  replace_case("attributes not set", {{set_attributes, Mode::fail, ERROR_ACCESS_DENIED, 1}}, {},
               content, {false, ERROR_ACCESS_DENIED});
  replace_case("move fails", {{move, Mode::fail, ERROR_ACCESS_DENIED, 1}}, {}, content,
               {false, ERROR_ACCESS_DENIED});
  replace_case("move fails, no wording for it",
               {{move, Mode::fail, ERROR_ACCESS_DENIED, 1}, {format_message, Mode::fail, 0, 1}}, {},
               content, {false, bare_code + ERROR_ACCESS_DENIED});
  // A backup cleared the old picture's archive mark: the new content takes it again, and the
  // hidden mark carries over.
  replace_case("a hidden picture a backup has taken",
               {{get_attributes, Mode::reported, FILE_ATTRIBUTE_HIDDEN, 1}}, {}, content,
               {true, any_reason, unchecked, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
  // Failures the layer gets over.
  replace_case("attributes unknown", {{get_attributes, Mode::fail, ERROR_ACCESS_DENIED, 1}}, {},
               content, {true});
  replace_case("first temporary name taken meanwhile", {{create, Mode::fail, ERROR_FILE_EXISTS, 1}},
               {}, content, {true, 0, hidden});
  for (const DWORD cap : {1000u, 1u}) {
    replace_case("writes of " + std::to_string(cap) + " bytes at most",
                 {{write, Mode::short_write, 0, 0, cap}}, {}, content, {true, 0, hidden});
  }
  // A success may leave any last error behind: it is no failure.
  for (int c = 0; c < call_count; ++c) {
    if (c == format_message) continue;
    for (const Old old : {Old{}, Old{false, 0}}) {
      replace_case(
          std::string(call_names[c]) + " leaving a stale error" + (old.exists ? "" : ", new file"),
          {{static_cast<Call>(c), Mode::stale_error, ERROR_DISK_FULL}}, old, content,
          {true, 0, old.exists ? hidden : carried_by_wine});
    }
  }
}

// Without faults: new files, attributes, sizes, strays, a file held open, a missing folder.
void replacing() {
  const std::string content = picture(2500);
  replace_case("a new file", {}, {false, 0}, content, {true, 0, carried_by_wine});
  replace_case("an empty picture", {}, {}, "", {true});
  replace_case("a picture of one byte", {}, {}, "x", {true});
  // Wine keeps no not-content-indexed attribute: hidden and system stand for the carried ones.
  const DWORD carried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | carried_by_wine;
  replace_case("hidden and system", {}, {true, carried}, content, {true, 0, carried});

  // Strays of the temporary names: the next free name is taken, up to a thousand tries more.
  fresh_folder();
  const std::string stray = target + ".tmp." + std::to_string(::GetCurrentProcessId()) + ".";
  for (int k = 0; k <= 1000; ++k)
    put(stray + std::to_string(k), "stray");
  ::DeleteFileA((stray + "1000").c_str());
  const auto strays_case = [&](const std::string& what, bool replaced) {
    put(target, old_picture);
    const std::set<std::string> before = listing();
    std::string message = "<none>";
    try {
      platform::replace_file(target, content);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    const std::string head = target + ": cannot write: ";
    if (replaced) {
      check(message == "<none>" && read(target) == content, what + ": replaced (" + message + ")");
    } else {
      check(message.substr(0, head.size()) == head &&
                says(message.substr(head.size()), ERROR_FILE_EXISTS),
            what + ": the message \"" + message + "\"");
      check(read(target) == old_picture, what + ": the old file kept");
    }
    check(listing() == before, what + ": the strays are left and no other file is made");
    for (const std::string& n : before) {
      if (n != target) check(read(n) == "stray", what + ": " + n + " untouched");
    }
  };
  strays_case("a thousand temporary names taken", true);
  put(stray + "1000", "stray");
  strays_case("a thousand and one temporary names taken", false);
  ::DeleteFileA((stray + "0").c_str());
  strays_case("all but the first temporary name taken", true);
  ::SetCurrentDirectoryA(start_folder.c_str());

  // A file another program holds without sharing its deletion is not replaced.
  fresh_folder();
  put(target, old_picture);
  const HANDLE held = ::CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string message = "<none>";
  try {
    platform::replace_file(target, content);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  ::CloseHandle(held);
  check(message == target + ": cannot write: Access denied" ||
            message == target + ": cannot write: Access is denied",
        "a held file: the message \"" + message + "\"");
  check(read(target) == old_picture, "a held file: kept");
  check(listing() == std::set<std::string>{target}, "a held file: no temporary file left");

  // A folder that does not exist.
  fresh_folder();
  message = "<none>";
  try {
    platform::replace_file("no folder\\" + target, content);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  check(message == "no folder\\" + target + ": cannot write: Path not found" ||
            message == "no folder\\" + target +
                           ": cannot write: The system cannot find the path specified",
        "a missing folder: the message \"" + message + "\"");
  check(listing().empty(), "a missing folder: no file made");
}

// ---------------------------------------------------------------------------------------------
// Signals.

volatile std::sig_atomic_t last_signal = 0;
volatile std::sig_atomic_t signal_count = 0;
void caller_handler(int s) {
  last_signal = s;
  signal_count = signal_count + 1;
}

using Handler = void (*)(int);
const char* handler_name(Handler h) {
  return h == SIG_DFL          ? "default"
         : h == SIG_IGN        ? "ignored"
         : h == caller_handler ? "the caller's"
                               : "another";
}

void signals() {
  const std::string content = picture(2500);
  const int both[] = {SIGINT, SIGTERM};
  // The caller's dispositions are what they were once the file is replaced.
  for (const Handler first : {SIG_DFL, SIG_IGN, Handler{caller_handler}}) {
    for (const Handler second : {SIG_DFL, SIG_IGN, Handler{caller_handler}}) {
      std::signal(SIGINT, first);
      std::signal(SIGTERM, second);
      replace_case(
          std::string("SIGINT ") + handler_name(first) + ", SIGTERM " + handler_name(second), {},
          {}, content, {true});
      const Handler after_int = std::signal(SIGINT, SIG_DFL);
      const Handler after_term = std::signal(SIGTERM, SIG_DFL);
      check(after_int == first && after_term == second,
            std::string("dispositions after replacing: SIGINT ") + handler_name(after_int) +
                ", SIGTERM " + handler_name(after_term) + ", not " + handler_name(first) + ", " +
                handler_name(second));
    }
  }
  for (const int s : both) {
    const std::string name = s == SIGINT ? "SIGINT" : "SIGTERM";
    // A signal the caller ignores stays ignored, and the file is replaced.
    std::signal(s, SIG_IGN);
    replace_case(name + " ignored, raised while writing", {{write, Mode::raise_signal, 0, 1, 0, s}},
                 {}, content, {true});
    check(std::signal(s, SIG_DFL) == SIG_IGN, name + " ignored: still ignored");
    // The caller's handler runs once, after the temporary file is removed; the old file stays.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(s, caller_handler);
    last_signal = 0;
    signal_count = 0;
    replace_case(name + " to the caller's handler, raised while writing",
                 {{write, Mode::raise_signal, 0, 1, 0, s}}, {}, content, {false});
    check(last_signal == s && signal_count == 1,
          name + ": the caller's handler saw " + std::to_string(signal_count) + " signals, the " +
              "last " + std::to_string(last_signal));
    check(std::signal(s, SIG_DFL) == caller_handler, name + ": the caller's handler is back");
  }
}

// The child's part: the signal raised at the first write ends the run, as it would have without
// the file being written; exit status 0 means it did not end.
int child(const std::string& signal_name) {
  const int s = signal_name == "SIGINT" ? SIGINT : SIGTERM;
  if (!intercept_all()) return 2;
  put(target, old_picture);
  faults = {{write, Mode::raise_signal, 0, 1, 0, s}};
  armed = true;
  try {
    platform::replace_file(target, picture(2500));
  } catch (const std::runtime_error&) {
  }
  return 0;
}

void signals_that_end_the_run(const std::string& self) {
  for (const char* name : {"SIGINT", "SIGTERM"}) {
    fresh_folder();
    char folder[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, folder);
    std::string command = "\"" + self + "\" child " + name;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD status = 0;
    if (::CreateProcessA(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                         &startup, &process)) {
      ::WaitForSingleObject(process.hProcess, 60000);
      ::GetExitCodeProcess(process.hProcess, &status);
      ::CloseHandle(process.hProcess);
      ::CloseHandle(process.hThread);
    }
    // The C runtime ends a run on SIGINT and SIGTERM with exit status 3.
    check(status == 3, std::string(name) + " ends the run: exit status " + std::to_string(status));
    check(read(target) == old_picture, std::string(name) + " ends the run: the old file kept");
    check(listing() == std::set<std::string>{target},
          std::string(name) + " ends the run: the folder holds " + shown(listing()));
  }
}

// ---------------------------------------------------------------------------------------------
// Opening the table.

void opening() {
  fresh_folder();
  put("stirling.dat", "300 1\r\n");
  ::CreateDirectoryA("folder", nullptr);
  put("held.dat", "300 1\r\n");
  const HANDLE held = ::CreateFileA("held.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  struct Case {
    const char* name;
    int error;  // 0: opened
  };
  for (const Case c : {Case{"stirling.dat", 0}, Case{"missing.dat", ENOENT}, Case{"folder", EISDIR},
                       Case{"held.dat", EACCES}}) {
    int error = 0;
    std::FILE* f = platform::open_for_reading(c.name, error);
    if (c.error == 0) {
      char buffer[16] = {};
      const std::size_t n = f != nullptr ? std::fread(buffer, 1, sizeof buffer, f) : 0;
      check(std::string(buffer, n) == "300 1\r\n",
            std::string(c.name) + ": opened, read in binary");
    } else {
      check(f == nullptr && error == c.error, std::string(c.name) + ": refused with " +
                                                  std::strerror(error) + ", not " +
                                                  std::strerror(c.error));
    }
    if (f != nullptr) std::fclose(f);
  }
  ::CloseHandle(held);
}

}  // namespace

int main(int argc, char** argv) {
  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (argc == 3 && std::string(argv[1]) == "child") return child(argv[2]);
  char folder[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, folder);
  start_folder = folder;
  if (!intercept_all()) return 1;
  opening();
  replacing();
  faults_in_replacing();
  signals();
  signals_that_end_the_run(self);
  std::printf("platform layer: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
