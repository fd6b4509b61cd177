// Small helpers every kind of test uses: files, waiting, table cells.
#ifndef KORVU_TEST_SUPPORT_H
#define KORVU_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>

// A test's home: a fresh directory from a mkdtemp pattern ("/tmp/x-XXXXXX"),
// empty when none could be made. removeHome takes it away; should the test
// end its process first (exit(), a death test), it goes at the exit, and
// only in the process that made it, not in a forked child.
std::string makeHome(const std::string& pattern);
void removeHome(const std::string& home);

// The whole file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);

// Asks `done` until it holds or `seconds` have passed, a few times a
// second; whether it held. Whatever the test waits for happens in another
// process or in the X server, so every wait is bounded.
bool waitUntil(const std::function<bool()>& done, double seconds = 20);

// `count` lines of `width` times the character, each with its line end.
std::string repeatedLines(size_t count, size_t width, char c);

// Left-aligned in `width` blanks, never cut: a cell as the tuple printer
// writes an ASCII value.
std::string padded(const std::string& text, size_t width);

// Compares long texts without printing megabytes: where they part, and
// around it.
::testing::AssertionResult sameText(const std::string& got, const std::string& want);

// While it lives, the soft limit of `resource` (setrlimit's) is `value`.
class SoftLimit {
public:
    SoftLimit(int resource, rlim_t value);
    ~SoftLimit();
    SoftLimit(const SoftLimit&) = delete;
    SoftLimit& operator=(const SoftLimit&) = delete;

private:
    int resource_;
    rlim_t saved_;
};

// While it lives, the process can map only `extra` bytes more than it has.
class MemoryLimit : public SoftLimit {
public:
    explicit MemoryLimit(size_t extra);
};

// While it lives, no file may grow past `bytes` (the shell's ulimit -f).
class FileSizeLimit : public SoftLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : SoftLimit(RLIMIT_FSIZE, bytes) {}
};

// Reads a pipe or FIFO in a thread of its own, a little at a time and
// slower than the program writes, so that the pipe fills up. It takes the
// descriptor; after `stopAfter` bytes it closes it, as a reader that goes
// away does.
class SlowReader {
public:
    explicit SlowReader(int fd, size_t stopAfter = SIZE_MAX);
    ~SlowReader();
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;
    // Everything read, once the writers are gone (or the reader went).
    std::string finish();

private:
    void read();

    int fd_;
    size_t stopAfter_;
    std::atomic<bool> finishing_{false};
    std::string got_;
    std::thread thread_;
};

#endif
