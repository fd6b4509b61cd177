// Small helpers every kind of test uses: files, waiting, table cells.
#ifndef KORVU_TEST_SUPPORT_H
#define KORVU_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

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

// Left-aligned in `width` blanks, never cut: a cell as the tuple printer
// writes an ASCII value.
std::string padded(const std::string& text, size_t width);

// Compares long texts without printing megabytes: where they part, and
// around it.
::testing::AssertionResult sameText(const std::string& got, const std::string& want);

#endif
