// What the programs ask of the operating system beyond standard C++, declared once and defined
// once per system: platform_posix.cpp and platform_windows.cpp, of which the build compiles one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Replaces the file `name` with `content` so that a reader, a crash or an interrupted run finds
// the old file or the whole new one, never part of one: the content goes to a new temporary file
// in the same folder, is flushed to disk, and only then renamed over `name`. An existing file
// keeps its permission bits; a new one gets those of any new file (0666 less the umask on POSIX).
// The temporary file never outlives the call: a failure removes it, and so do SIGINT, SIGTERM and
// SIGHUP (where the system has them) before they end the run as they would have; a file-size
// limit fails the write instead of ending the run. Throws std::runtime_error
// "<name>: cannot write: <reason>", leaving the old file as it was. Not for use from two threads
// at once.
void replace_file(const std::string& name, std::string_view content);

// Asks the system to back the whole 2 MiB stretches of [begin, begin + bytes) with huge pages
// when they are first touched: fresh memory then faults in a page of 2 MiB at a time instead of
// 4 KiB, several times faster. Call it on memory not yet touched, before the first write. Only a
// hint: the contents, the ownership and the lifetime of the memory stay the caller's, a refusal
// is ignored, and where the system has no such hint (anything but Linux) nothing happens.
void prefer_huge_pages(void* begin, std::size_t bytes) noexcept;

}  // namespace platform
