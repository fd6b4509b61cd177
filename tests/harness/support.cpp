/*
 * Keeps each test home in a list that removeHome empties, or that an exit handler clears at the
 * process's end. It also holds file reading, bounded polling, text building and comparison, rlimit
 * guards and a pipe reader. SoftLimit puts the saved soft limit back in its destructor.
 * MemoryLimit sets its limit from what the process maps when it is built.
 */
#include "support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void removeLeftHomes();

// The homes not yet removed, each with the process that made it.
std::vector<std::pair<std::string, pid_t>>& homes()
{
    static std::vector<std::pair<std::string, pid_t>> made;
    // Registered once the list is whole, so the handler runs before the
    // list is destroyed.
    static const bool registered = std::atexit(removeLeftHomes) == 0;
    (void)registered;
    return made;
}

void removeLeftHomes()
{
    for (const auto& [home, maker] : homes()) {
        std::error_code ignored;
        // A forked child inherits the list and the handler; the pid check keeps it from removing
        // its parent's homes.
        if (maker == getpid())
            std::filesystem::remove_all(home, ignored);
    }
}

// The bytes of address space the process has mapped now.
rlim_t mappedBytes()
{
    long pages = 0;
    // The first field of statm is the total mapped size in pages; 0 if the file cannot be read.
    std::ifstream("/proc/self/statm") >> pages;
    return static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
}

}  // namespace

std::string makeHome(const std::string& pattern)
{
    std::string home = pattern;
    // mkdtemp rewrites the trailing XXXXXX in place through data(), so the string then holds the
    // name it made.
    if (mkdtemp(home.data()) == nullptr)
        return "";
    homes().emplace_back(home, getpid());
    return home;
}

void removeHome(const std::string& home)
{
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    auto& made = homes();
    made.erase(std::remove_if(made.begin(), made.end(), [&](const auto& h) { return h.first == home; }), made.end());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Polled every 20 ms, so a wait can overrun its deadline by about one sleep plus one call
        // to done.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string repeatedLines(size_t count, size_t width, char c)
{
    std::string line(width, c);
    line += '\n';
    std::string text;
    text.reserve(count * line.size());
    for (size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

std::string padded(const std::string& text, size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

::testing::AssertionResult sameText(const std::string& got, const std::string& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    // Shows up to 40 characters before the first difference and 80 in all: a difference at 100
    // prints both texts from 60 to 139.
    size_t from = at > 40 ? at - 40 : 0;
    return ::testing::AssertionFailure()
           << "lengths " << got.size() << " (got) and " << want.size() << " (want); first difference at " << at
           << "\n  got:  [" << got.substr(from, 80) << "]\n  want: [" << want.substr(from, 80) << "]";
}

SoftLimit::SoftLimit(int resource, rlim_t value) : resource_(resource)
{
    rlimit limit{};
    getrlimit(resource_, &limit);
    saved_ = limit.rlim_cur;
    limit.rlim_cur = value;
    EXPECT_EQ(setrlimit(resource_, &limit), 0);
}

SoftLimit::~SoftLimit()
{
    rlimit limit{};
    getrlimit(resource_, &limit);
    limit.rlim_cur = saved_;
    setrlimit(resource_, &limit);
}

MemoryLimit::MemoryLimit(size_t extra) : SoftLimit(RLIMIT_AS, mappedBytes() + extra) {}

SlowReader::SlowReader(int fd, size_t stopAfter) : fd_(fd), stopAfter_(stopAfter)
{
    // Without a writer yet, a FIFO reads as its end: the thread keeps asking
    // until it is told that the writing is over.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { read(); });
}

SlowReader::~SlowReader()
{
    finish();
}

void SlowReader::read()
{
    char piece[4096];
    while (got_.size() < stopAfter_) {
        ssize_t n = ::read(fd_, piece, sizeof piece);
        // A negative read (nothing yet on the nonblocking descriptor) or an end before finish()
        // only sleeps and asks again; pieces of up to 4096 bytes let got_ pass stopAfter before
        // the close.
        if (n > 0)
            got_.append(piece, static_cast<size_t>(n));
        else if (n == 0 && finishing_)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(n > 0 ? 200 : 1000));
    }
    close(fd_);
}

std::string SlowReader::finish()
{
    finishing_ = true;
    // The destructor calls finish() again; after the first join, joinable() is false, so the
    // second call only returns the text.
    if (thread_.joinable())
        thread_.join();
    return got_;
}
