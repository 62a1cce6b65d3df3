// Files far beyond what the program uses, fed to it through a named pipe called stirling.dat,
// so that nothing large is written to disk and the test can count what the program consumed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "report_shape.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;
using testing_support::TempDir;

// Writes the chunks that next() gives into the pipe until they end or the reader goes away,
// and counts the bytes the pipe took.
class PipeFeeder {
 public:
  PipeFeeder(fs::path fifo, std::function<bool(std::string&)> next)
      : fifo_(std::move(fifo)), next_(std::move(next)), thread_([this] { feed(); }) {}
  ~PipeFeeder() { finish(); }
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

  // Called once the reader has exited: stops waiting for it and returns the bytes taken.
  long long finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  void feed() {
    int fd = -1;
    // Opening for writing fails with ENXIO until the program opens its end.
    while (fd < 0 && !stop_) {
      fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string chunk;
    while (next_(chunk)) {
      for (std::size_t done = 0; done < chunk.size();) {
        const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
        if (n < 0) {
          ::close(fd);  // EPIPE: the program has stopped reading
          return;
        }
        done += static_cast<std::size_t>(n);
        written_ += n;
      }
    }
    ::close(fd);
  }

  fs::path fifo_;
  std::function<bool(std::string&)> next_;
  std::atomic<bool> stop_ = false;
  std::atomic<long long> written_ = 0;
  std::thread thread_;
};

class LargeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an answer here, not a reason to die
    ASSERT_EQ(::mkfifo((dir_.path() / "stirling.dat").c_str(), 0600), 0) << std::strerror(errno);
  }

  // The report and the peak memory of the program on the example file.
  Outcome run_example() {
    TempDir example;
    fs::copy_file(fs::path(EXAMPLES_DIR) / "stirling.dat", example.path() / "stirling.dat");
    return testing_support::run_in(example.path(), STIRLING_EXE);
  }

  TempDir dir_;
};

// One row of the example's cycle, by its number from 0 (the cycle has 36 distinct states).
std::string example_row(long long k) {
  static const std::string rows =
      testing_support::read_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const std::size_t state = static_cast<std::size_t>(k % 36);
  std::size_t start = 0;
  for (std::size_t s = 0; s < state; ++s)
    start = rows.find('\n', start) + 1;
  return rows.substr(start, rows.find('\n', start) + 1 - start);
}

TEST_F(LargeInput, TenMillionRowsAreNotRead) {
  constexpr long long rows = 10'000'000;
  long long next_row = 0;
  PipeFeeder feeder(dir_.path() / "stirling.dat", [&](std::string& chunk) {
    chunk.clear();
    for (int k = 0; k < 1000 && next_row < rows; ++k)
      chunk += example_row(next_row++);
    return !chunk.empty();
  });
  const Outcome r = testing_support::run_in(dir_.path(), STIRLING_EXE);
  const long long taken = feeder.finish();

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "stirling.dat: line 101: only the first 100 rows are read; 100 states used\n"
            "stirling.dat: the last row (line 100) does not repeat the first: the path is open, "
            "and its work is the work along it\n");
  EXPECT_EQ(testing_support::lines_of(r.out).size(), report_shape::line_count);
  // The program reads ahead by its 64 KiB buffer, and the pipe holds 64 KiB more; the ten
  // million rows are 190 MB. A reader that went on would have taken far more than 1 MiB.
  EXPECT_LT(taken, 1 << 20) << "bytes taken by the pipe";
}

TEST_F(LargeInput, AHugeLineIsSkippedInBoundedMemory) {
  // The first row, then 300 MB of further values on its line, then the rest of the cycle.
  constexpr int megabytes = 300;
  const std::string filler(1 << 20, ' ');
  std::string values;
  while (values.size() < filler.size())
    values += " 1.5";
  values.resize(filler.size());
  int step = 0;
  PipeFeeder feeder(dir_.path() / "stirling.dat", [&](std::string& chunk) {
    if (step == 0) {
      chunk = example_row(0);
      chunk.pop_back();  // the line goes on
    } else if (step <= megabytes) {
      chunk = values;
    } else if (step == megabytes + 1) {
      chunk.assign(1, '\n');  // not = "\n": GCC 12 warns wrongly of an overlap
      for (int k = 1; k <= 36; ++k)
        chunk += example_row(k);
    } else {
      return false;
    }
    ++step;
    return true;
  });
  const Outcome r = testing_support::run_in(dir_.path(), STIRLING_EXE);
  feeder.finish();
  const Outcome example = run_example();

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "stirling.dat: line 1: '1.5' is skipped, as is every value after a row's second on "
            "its line: the table is read as two columns, temperature and density\n");
  EXPECT_EQ(r.out, example.out);  // the same cycle as the example
  // Peak resident memory of the child, against the same program on the small example: within
  // 8 MiB, where holding the line would take 300 MiB.
  EXPECT_LT(r.max_rss_kib, example.max_rss_kib + 8 * 1024)
      << "example: " << example.max_rss_kib << " KiB";
}

}  // namespace
