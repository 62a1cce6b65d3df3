// Opening a file for reading, the one call to the system that the table reader makes. It has a
// unit of its own because the reader is in the installed library, and the rest of the platform
// layer (replacing a file) belongs to the programs alone.

#include <windows.h>

#include <cerrno>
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

}  // namespace platform
