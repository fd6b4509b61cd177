/*
 * Stands between the program and the test database's server on a Unix socket in a fresh /tmp
 * directory, with the same file name as the server's so that only the host changes. The
 * constructor binds and listens, then starts a thread in serve(), which accepts one client,
 * connects to the server's socket and hands both to forward(). The destructor writes to the stop
 * pipe so the thread leaves any poll, joins it, then closes the descriptors and removes the socket
 * and directory.
 */
#include <gtest/gtest.h>

#include "proxy.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "pg.h"

namespace {

sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero; the zeroed address and a copy of at
    // most size - 1 bytes keep the terminator.
    EXPECT_LT(path.size(), sizeof(address.sun_path)) << path;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// A stream socket may take fewer bytes than asked, hence the loop; false on an error or a write of
// nothing.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The four bytes at p as an unsigned number, most significant first, the byte order of the
// server's message lengths.
uint32_t bigEndian(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

std::string bigEndian(uint32_t n)
{
    return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

// A socket closed on every way out.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

CopyCuttingProxy::CopyCuttingProxy(const TestDatabase& database, size_t keep)
    : serverSocket_(database.host() + "/.s.PGSQL." + database.port()), keep_(keep)
{
    char dir[] = "/tmp/korvu-proxy-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        throw std::runtime_error("mkdtemp");
    dir_ = dir;
    socket_ = dir_ + "/.s.PGSQL." + database.port();
    sockaddr_un address = socketAddress(socket_);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
    EXPECT_EQ(listen(listener_, 1), 0) << strerror(errno);
    EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
    thread_ = std::thread(&CopyCuttingProxy::serve, this);
}

CopyCuttingProxy::~CopyCuttingProxy()
{
    EXPECT_EQ(write(stop_[1], "x", 1), 1);
    thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]})
        close(fd);
    unlink(socket_.c_str());
    rmdir(dir_.c_str());
}

void CopyCuttingProxy::serve()
{
    pollfd waiting[] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // If the stop pipe becomes readable, or poll fails, before a client connects, the thread ends
    // without accepting.
    if (poll(waiting, 2, -1) <= 0 || waiting[1].revents != 0)
        return;
    Socket client(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    Socket server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = socketAddress(serverSocket_);
    if (client.get() < 0 ||
        connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "proxy: " << strerror(errno);
        return;
    }
    forward(client.get(), server.get());
    // Both ends see the connection go at once, not when the sockets close.
    shutdown(client.get(), SHUT_RDWR);
    shutdown(server.get(), SHUT_RDWR);
}

// Passes the client's bytes on as they come and the server's a whole
// message at a time, until the cut, either side's end or the stop.
void CopyCuttingProxy::forward(int client, int server)
{
    std::string fromServer;
    bool copyOut = false;
    char chunk[65536];
    for (;;) {
        pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) <= 0 || fds[2].revents != 0)
            return;
        if (fds[0].revents != 0) {
            ssize_t n = read(client, chunk, sizeof chunk);
            if (n <= 0 || !writeAll(server, chunk, static_cast<size_t>(n)))
                return;
        }
        if (fds[1].revents == 0)
            continue;
        ssize_t n = read(server, chunk, sizeof chunk);
        if (n <= 0)
            return;
        fromServer.append(chunk, static_cast<size_t>(n));
        // Every message from the server: a type byte, then a length that
        // counts itself and the body.
        size_t size;
        // A message is handled only once its type byte, its four-byte length and all its bytes are
        // buffered: a length field of 104 gives size 105.
        while (fromServer.size() >= 5 && fromServer.size() >= (size = 1 + bigEndian(&fromServer[1]))) {
            char type = fromServer[0];
            // size - 5 is the body's length. With keep 10 and a 100-byte body, the client gets
            // 'd', length 14 and the first 10 body bytes, and the return shuts both sockets.
            if (copyOut && type == 'd' && size - 5 > keep_) {
                std::string cut = "d" + bigEndian(static_cast<uint32_t>(4 + keep_)) + fromServer.substr(5, keep_);
                writeAll(client, cut.data(), cut.size());
                return;
            }
            if (!writeAll(client, fromServer.data(), size))
                return;
            // Set after the 'H' message itself went through, so only the messages that follow it
            // can be cut.
            copyOut = copyOut || type == 'H';
            fromServer.erase(0, size);
        }
    }
}
