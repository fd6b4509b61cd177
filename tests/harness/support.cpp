#include "support.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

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
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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
    size_t from = at > 40 ? at - 40 : 0;
    return ::testing::AssertionFailure()
           << "lengths " << got.size() << " (got) and " << want.size() << " (want); first difference at " << at
           << "\n  got:  [" << got.substr(from, 80) << "]\n  want: [" << want.substr(from, 80) << "]";
}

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
    if (thread_.joinable())
        thread_.join();
    return got_;
}
