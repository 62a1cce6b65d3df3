// What the programs ask of the operating system beyond standard C++, declared once and defined
// once per system: platform_posix.cpp and platform_windows.cpp, of which the build compiles one.
// Every call to the system the programs make goes through here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// Replaces the file `name` with `content` so that a reader, a crash or an interrupted run finds
// the old file or the whole new one, never part of one: the content is written to a new file in
// the folder of the file it replaces, flushed to disk, and only then renamed over it.
//
// A symbolic link is followed, through a chain of links, each relative one read from the folder
// of its link: the file at the end of the chain is replaced in its own folder, and the links stay
// as they are. A dangling link gets the new file at the path it points to; when that path's
// folder does not exist the message says so. A folder in the file's place, a link loop and a file
// the caller may not write are refused as the shell's `>` refuses them ("Is a directory", "Too
// many levels of symbolic links", "Permission denied": a superuser may write any file).
//
// An existing file keeps its permission bits, and its owner and group where the system allows
// it (fchown before the rename); a new one gets those of any new file (0666 less the umask on
// POSIX). The new file is a new file: a hard link to the old one keeps the old content.
//
// Only a regular file is ever replaced. A FIFO or a character device at the end of the chain is
// written as the shell's > writes it (opened for writing, no temporary, no rename); anything
// else that is no regular file is refused. When the folder refuses the new file (EACCES, EPERM),
// the message says so and what to do.
//
// A temporary file outlives the run only as said here. On Linux, where the folder's file system
// has unnamed files (O_TMPFILE), the content is written to an unnamed file, which the system
// removes however the run ends, SIGKILL and a crash included; it gets a temporary name only after
// it is flushed, and is renamed over the file at once, with every signal held back between the two
// steps: only a SIGKILL or a power cut in that instant leaves the named file behind. Elsewhere the
// content goes to a named temporary file, which a failure removes, and so do SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2 and SIGXCPU (those the
// system has), before they end the run as they would have; a signal the caller ignores stays
// ignored. Only SIGKILL, or a crash, can leave that file behind (named `<file>.tmp.` and six
// characters).
//
// A file-size limit fails the write instead of ending the run. Throws std::runtime_error
// "<name>: cannot write: <reason>", leaving the old file as it was. Not for use from two threads
// at once.
//
// Windows differs: a symbolic link is not followed (the link itself is replaced); instead of
// permission bits the old file's attributes carry over (hidden, system, not content indexed;
// the new content is always marked archive, for backups), and one with the read-only attribute
// is refused with "Permission denied"; the new file gets the access rights of a new file in
// that folder, not the old file's own list.
// Windows has no SIGHUP and the rest, and no file-size limit; the C runtime's SIGINT and SIGTERM
// remove the named temporary file.
void replace_file(const std::string& name, std::string_view content);

// Opens the named file for reading in binary mode, as std::fopen(name, "rb") does, but refuses a
// folder on every system with EISDIR (POSIX opens one and fails only at the first read; Windows
// refuses it as EACCES). Returns the stream, or null with the reason, an errno value, in error.
std::FILE* open_for_reading(const std::string& name, int& error);

// From now on a write beyond the file-size limit (ulimit -f) fails with EFBIG, "File too large",
// instead of ending the run by SIGXFSZ. Nothing to do on Windows, which has no such limit.
void fail_writes_beyond_size_limit();

// From now on a write to a pipe that nobody reads any more fails with EPIPE, "Broken pipe",
// instead of ending the run by SIGPIPE. Nothing to do on Windows, which has no such signal.
void fail_writes_to_closed_pipes();

// Asks the system to back the whole 2 MiB stretches of [begin, begin + bytes) with huge pages
// when they are first touched: fresh memory then faults in a page of 2 MiB at a time instead of
// 4 KiB, several times faster. Call it on memory not yet touched, before the first write. Only a
// hint: the contents, the ownership and the lifetime of the memory stay the caller's, a refusal
// is ignored, and where the system has no such hint (anything but Linux) nothing happens.
void prefer_huge_pages(void* begin, std::size_t bytes) noexcept;

}  // namespace platform
