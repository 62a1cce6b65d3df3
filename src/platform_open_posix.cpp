// Opening a file for reading, the one call to the system that the table reader makes. It has a
// unit of its own because the reader is in the installed library, and the rest of the platform
// layer (replacing a file, the signals around it) belongs to the programs alone.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform.hpp"

namespace platform {

std::FILE* open_for_reading(const std::string& name, int& error) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    error = errno;
    return nullptr;
  }
  // A folder opens for reading here and fails only at the first read.
  struct stat status {};
  if (::fstat(::fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    error = EISDIR;
    return nullptr;
  }
  return file;
}

}  // namespace platform
