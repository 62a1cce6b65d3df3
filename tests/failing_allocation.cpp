// Linked into test builds of the programs only: the allocation numbered STIRLING_FAIL_ALLOCATION
// (counted from 1 over the whole run, the C library's own included where the link lets them be
// counted) fails as it would when memory is exhausted. When STIRLING_ALLOCATION_LOG names a file,
// a run that ends through exit writes there how many allocations the C library made to set itself
// up before the first constructor of the program, how many the run made in all, and how many
// blocks of operator new were still held at the end.
//
// malloc, calloc and realloc are reached through the linker's --wrap: in a static link every
// call of them is counted, the C library's and the C++ runtime's too; in a dynamic one, those of
// the program's own code. operator new is replaced and allocates with the counted malloc.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
}

namespace {

long fail_at = -1;  // -1 until the environment is read; 0 when no allocation fails
long allocations = 0;
long start_up_allocations = 0;
long new_blocks_held = 0;

bool this_one_fails() {
  if (fail_at < 0) {
    const char* k = std::getenv("STIRLING_FAIL_ALLOCATION");  // getenv allocates nothing
    fail_at = k == nullptr ? 0 : std::strtol(k, nullptr, 10);
  }
  if (++allocations != fail_at) return false;
  errno = ENOMEM;
  return true;
}

void* allocate(std::size_t size) {
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
      ++new_blocks_held;
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  --new_blocks_held;
  std::free(block);
}

// The first constructor of the program: the C library has set itself up.
__attribute__((constructor(101))) void count_start_up() {
  start_up_allocations = allocations;
}

// After main and every static destructor: what the run allocated, written with system calls
// alone, since the C library is closing down.
__attribute__((destructor)) void write_log() {
  const char* log = std::getenv("STIRLING_ALLOCATION_LOG");
  if (log == nullptr) return;
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%ld %ld %ld\n", start_up_allocations, allocations,
                              new_blocks_held);
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (::write(fd, line, static_cast<std::size_t>(n)) != n) std::_Exit(3);
  ::close(fd);
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) {
  return this_one_fails() ? nullptr : __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  return this_one_fails() ? nullptr : __real_calloc(count, size);
}
void* __wrap_realloc(void* block, std::size_t size) {
  return this_one_fails() ? nullptr : __real_realloc(block, size);
}
}

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  release(block);
}
// The forms that return null rather than throw (std::stable_sort takes its buffer so) go through
// the same pair: a block from one allocator is never given back to another.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release(block);
}
