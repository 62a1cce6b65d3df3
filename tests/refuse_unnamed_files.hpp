// A system-call filter, installed in a child before it starts a program, that refuses an unnamed
// file (open with O_TMPFILE) with EOPNOTSUPP, as a file system without unnamed files does: the
// program, the one shipped, then writes its file through a named temporary file. The filter is
// inherited by everything the child starts, a tracer and its tracee too.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace testing_support {

// Installs the filter in the calling process, refusing with `error` (EISDIR: as a system older
// than unnamed files, which opens the folder itself); false when the system does not allow it.
inline bool refuse_unnamed_files(int error = EOPNOTSUPP) {
#if defined(__x86_64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  constexpr std::uint32_t unnamed = O_TMPFILE & ~O_DIRECTORY;
  // The low half of openat's flags, its third argument.
  constexpr std::uint32_t flags =
      offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t) +
      (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : sizeof(std::uint32_t));
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamed, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
  };
  const sock_fprog program{.len = static_cast<unsigned short>(std::size(filter)), .filter = filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether the filter can be installed here, tried once in a child of its own.
inline bool unnamed_files_can_be_refused() {
  static const bool can = [] {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(refuse_unnamed_files() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }();
  return can;
}

}  // namespace testing_support
