#include "support.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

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
