// What the installed library asks of the system: opening a file for the table reader, and huge
// pages for the fresh arrays of the path integral. They have units of their own because the rest
// of the platform layer (replacing a file) belongs to the programs alone.

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "platform.hpp"

namespace platform {

std::FILE* open_for_reading(const std::string& name, int& error) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    error = errno;
    // The C runtime refuses a folder as EACCES, a missing permission.
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = EISDIR;
    }
  }
  return file;
}

// Large pages on Windows need a privilege and memory of their own; the hint is not given.
void prefer_huge_pages(void* /*begin*/, std::size_t /*bytes*/) noexcept {}

}  // namespace platform
