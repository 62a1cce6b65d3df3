// What the installed library asks of the system: opening a file for the table reader, and huge
// pages for the fresh arrays of the path integral. They have units of their own because the rest
// of the platform layer (replacing a file, the signals around it) belongs to the programs alone.

#include <sys/stat.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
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
