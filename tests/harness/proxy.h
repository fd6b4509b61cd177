// A stand-in for the test server's socket that loses the connection in the
// middle of COPY OUT data, as a network or a server that goes away would.
#ifndef KORVU_TEST_PROXY_H
#define KORVU_TEST_PROXY_H

#include <cstddef>
#include <string>
#include <thread>

class TestDatabase;

// Listens on a socket of its own for one client and passes its traffic to
// and from the database's server. Once the server has begun a COPY OUT,
// the first data row longer than `keep` bytes reaches the client as a data
// message of its first `keep` bytes only; then both connections are cut.
// The client reaches it with the proxy's host and the database's port.
class CopyCuttingProxy {
public:
    CopyCuttingProxy(const TestDatabase& database, size_t keep);
    ~CopyCuttingProxy();
    CopyCuttingProxy(const CopyCuttingProxy&) = delete;
    CopyCuttingProxy& operator=(const CopyCuttingProxy&) = delete;

    // The directory of its socket.
    const std::string& host() const { return dir_; }

private:
    void serve();
    void forward(int client, int server);

    std::string dir_, socket_, serverSocket_;
    size_t keep_;
    int listener_ = -1;
    // Written by the destructor to end the thread wherever it waits.
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

#endif
