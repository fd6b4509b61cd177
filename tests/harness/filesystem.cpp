/*
 * Wraps conditions that filesystem tests need in constructors and destructors: direct mounts,
 * loop-mounted images, a bindfs mirror, a file grown until the disk is full, a fanotify watch that
 * answers every open, an strace of this process, and a temporary non-root effective user. Mounting
 * constructors try only when the process runs as root, and they record the outcome in mounted_.
 * Destructors detach only what was mounted. OpenWatch and SystemCallTrace each run a helper, a
 * thread or a child process, that the destructor stops before freeing what it uses.
 */
#include "filesystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support.h"

TestMount::TestMount(const char* source, const std::string& target, const char* type, unsigned long flags,
                     const char* options)
    : target_(target)
{
    if (!std::filesystem::exists(target_))
        std::filesystem::create_directories(target_);
    // For a non-root process no mount is tried and mounted_ is false.
    mounted_ = getuid() == 0 && mount(source, target_.c_str(), type, flags, options) == 0;
}

TestMount::~TestMount()
{
    if (mounted_)
        umount2(target_.c_str(), MNT_DETACH);
}

LoopImage::LoopImage(const std::string& image, const std::string& target, const std::string& mkfs,
                     const std::string& size)
    : image_(image), target_(target)
{
    std::filesystem::create_directories(target_);
    // The size goes straight to truncate, for example "16M", and mkfs is the whole formatting
    // command with the image path added after it.
    const std::string commands = "truncate -s " + size + " '" + image + "' && " + mkfs + " '" + image + "'";
    // The && chain stops at the first failure, so the image is mounted only if it was created and
    // formatted.
    mounted_ = getuid() == 0 && system((commands + " >/dev/null 2>&1").c_str()) == 0 && mount();
}

LoopImage::~LoopImage()
{
    // A detached unmount succeeds even while files under target_ are still open.
    if (mounted_)
        umount2(target_.c_str(), MNT_DETACH);
}

bool LoopImage::mount()
{
    const std::string command = "mount -o loop '" + image_ + "' '" + target_ + "' >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

void LoopImage::remount()
{
    ASSERT_TRUE(mounted_);
    // Not detached: the image is let go of only once all is written or lost.
    ASSERT_EQ(umount2(target_.c_str(), 0), 0) << target_ << ": " << strerror(errno);
    mounted_ = mount();
    ASSERT_TRUE(mounted_) << "mounting " << image_ << " again";
}

BindMount::BindMount(const std::string& source, const std::string& target)
    : TestMount(source.c_str(), target, nullptr, MS_BIND, nullptr)
{
}

FuseMirror::FuseMirror(const std::string& source, const std::string& target) : target_(target)
{
    std::filesystem::create_directories(target_);
    const std::string command = "bindfs '" + source + "' '" + target_ + "' >/dev/null 2>&1";
    // The mirror depends on bindfs being installed as well as on root.
    mounted_ = getuid() == 0 && system(command.c_str()) == 0;
}

FuseMirror::~FuseMirror()
{
    if (mounted_)
        umount2(target_.c_str(), MNT_DETACH);
}

void fillUp(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    const std::string block(4096, 'f');
    // Each failed write halves the size. For example, on a full disk 4096 fails, then 2048, and so
    // on down to 1, then 0 ends the loop. While writes succeed the size stays the same.
    size_t size = block.size();
    // Down to single bytes, so that not even a part of a page is left.
    while (size > 0)
        if (write(fd, block.data(), size) < 0)
            size /= 2;
    close(fd);
}

OpenWatch::OpenWatch(const std::string& dir, Seen seen)
    : seen_(std::move(seen)),
      events_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE)),
      stop_(eventfd(0, EFD_CLOEXEC))
{
    // If the mark fails, events_ becomes -1 and no thread starts, so nothing is watched.
    if (events_ >= 0 && fanotify_mark(events_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                                      dir.c_str()) != 0) {
        close(events_);
        events_ = -1;
    }
    if (events_ >= 0)
        thread_ = std::thread([this] { answer(); });
}

OpenWatch::~OpenWatch()
{
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Writing to the eventfd wakes answer's poll, so join does not wait forever.
        EXPECT_EQ(write(stop_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        thread_.join();
    }
    if (events_ >= 0)
        close(events_);
    close(stop_);
}

void OpenWatch::answer()
{
    // The buffer is aligned so that the events in it can be read as fanotify_event_metadata.
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        pollfd fds[] = {{events_, POLLIN, 0}, {stop_, POLLIN, 0}};
        // Stop is checked even when events are also ready, so the thread returns without answering
        // them.
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        ssize_t length = read(events_, buffer, sizeof buffer);
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
            // readlink does not add a terminator; the zeroed buffer and the size minus one keep
            // one in place.
            char path[PATH_MAX] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
            if (readlink(link.c_str(), path, sizeof path - 1) > 0)
                seen_(event->fd, std::filesystem::path(path).filename());
            // Every open is allowed whatever seen_ does; the opening process stays blocked until
            // it gets this answer.
            const fanotify_response allow = {event->fd, FAN_ALLOW};
            EXPECT_EQ(write(events_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
            close(event->fd);
        }
    }
}

SystemCallTrace::SystemCallTrace(const std::string& calls, const std::string& inject)
    : log_(std::filesystem::temp_directory_path() / ("korvu-trace-" + std::to_string(getpid())))
{
    const std::string self = std::to_string(getpid()), trace = "trace=" + calls, faults = "inject=" + inject;
    // -f also follows the process's other threads, and -qq keeps attach and exit messages out of
    // the log.
    std::vector<const char*> args = {"strace", "-qq", "-f", "-e", trace.c_str(), "-o", log_.c_str(), "-p", self.c_str()};
    if (!inject.empty())
        args.insert(args.end(), {"-e", faults.c_str()});
    args.push_back(nullptr);
    tracer_ = fork();
    if (tracer_ == 0) {
        execvp("strace", const_cast<char* const*>(args.data()));
        // 127 is the exit status when strace cannot be run.
        _exit(127);
    }
    // Traced once the tracer has attached.
    const bool attached = tracer_ > 0 && waitUntil([&] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("TracerPid:", 0) == 0)
                return std::stoi(line.substr(10)) == tracer_;
        return false;
    }, 10);
    // If the tracer never attached, it is stopped at once and the trace records nothing.
    if (!attached)
        stop();
}

SystemCallTrace::~SystemCallTrace()
{
    stop();
}

std::vector<std::string> SystemCallTrace::stop()
{
    if (tracer_ > 0) {
        // SIGINT makes strace detach and finish its log, and waitpid reaps it. Setting tracer_ to
        // 0 keeps a later stop from signalling again.
        kill(tracer_, SIGINT);
        waitpid(tracer_, nullptr, 0);
        tracer_ = 0;
    }
    std::vector<std::string> lines;
    std::ifstream log(log_);
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    // The log is removed after it is read, so a second stop, such as the destructor's, returns no
    // lines.
    std::filesystem::remove(log_);
    return lines;
}

EffectiveUser::EffectiveUser() : root_(geteuid() == 0)
{
    if (root_) {
        // Only the effective ID changes; the real ID stays 0, which lets the destructor switch
        // back.
        EXPECT_EQ(seteuid(kNobody), 0);
    }
}

EffectiveUser::~EffectiveUser()
{
    if (root_) {
        EXPECT_EQ(seteuid(0), 0);
    }
}
