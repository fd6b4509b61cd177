// File systems and users for tests of saving: a disk that fills up, one
// that cannot reserve room, a user who is not root.
#ifndef KORVU_TEST_FILESYSTEM_H
#define KORVU_TEST_FILESYSTEM_H

#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A mount on `target` (a directory made if missing) for as long as the
// object lives, with mount(2)'s arguments; only root may mount, so
// mounted() tells whether the test can go on.
class TestMount {
public:
    TestMount(const char* source, const std::string& target, const char* type, unsigned long flags,
              const char* options);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool mounted_;
};

// A 64 KiB tmpfs: a real disk that fills up.
class Tmpfs : public TestMount {
public:
    explicit Tmpfs(const std::string& dir) : TestMount("tmpfs", dir, "tmpfs", 0, "size=64k") {}
};

// A ramfs, which cannot reserve room for a file ahead of its writes.
class Ramfs : public TestMount {
public:
    explicit Ramfs(const std::string& dir) : TestMount("ramfs", dir, "ramfs", 0, "mode=0755") {}
};

// A file system made by `mkfs` in a sparse image file of `size`,
// loop-mounted on `target`. The image may lie on a small tmpfs, whose
// filling up then makes the loop device's writes fail.
class LoopImage {
public:
    LoopImage(const std::string& image, const std::string& target, const std::string& mkfs, const std::string& size);
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;
    bool mounted() const { return mounted_; }
    // Unmounted and mounted again: what is read then comes from the image,
    // not from the cache of what was written.
    void remount();

private:
    bool mount();

    std::string image_;
    std::string target_;
    bool mounted_;
};

// A small ext2, which writes a file's blocks where they stand and keeps
// a part of its room for root.
class Ext2Image : public LoopImage {
public:
    Ext2Image(const std::string& image, const std::string& target)
        : LoopImage(image, target, "mkfs.ext2 -q -F -N 128", "8M")
    {
    }
};

// A btrfs, which writes every block anew, also one written over.
class BtrfsImage : public LoopImage {
public:
    BtrfsImage(const std::string& image, const std::string& target)
        : LoopImage(image, target, "mkfs.btrfs -q -f", "256M")
    {
    }
};

// An XFS that shares blocks between copies (cp --reflink): a block
// shared with another file is unshared when it is written, or cut.
class XfsImage : public LoopImage {
public:
    XfsImage(const std::string& image, const std::string& target)
        : LoopImage(image, target, "mkfs.xfs -q -f -m reflink=1", "320M")
    {
    }
};

// `source` seen also at `target` (an existing file or directory): a name
// that cannot be renamed over.
class BindMount : public TestMount {
public:
    BindMount(const std::string& source, const std::string& target);
};

// `source` seen at `target` through FUSE (bindfs), which cannot refuse a
// rename's replace: RENAME_NOREPLACE fails with EINVAL there.
class FuseMirror {
public:
    FuseMirror(const std::string& source, const std::string& target);
    ~FuseMirror();
    FuseMirror(const FuseMirror&) = delete;
    FuseMirror& operator=(const FuseMirror&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool mounted_;
};

// Writes `path` until the file system holding it has no room left.
void fillUp(const std::string& path);

// Holds every open of a file in `dir` (made or not) until `seen` has run
// with the file and its name: a test acts at the very moment the program
// opens a file there. `seen` runs on a thread of its own and must open no
// file in `dir`. Needs root, as the system's permission events do.
class OpenWatch {
public:
    using Seen = std::function<void(int fd, const std::string& name)>;
    OpenWatch(const std::string& dir, Seen seen);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool watching() const { return events_ >= 0; }

private:
    void answer();

    Seen seen_;
    int events_;
    int stop_;
    std::thread thread_;
};

// The system calls of this process named in `calls` (strace's -e trace=),
// as strace prints them, from the start until stop(). With `inject`
// (strace's -e inject=, such as "fsync:error=EIO:when=3"), the calls it
// names fail as it says instead.
class SystemCallTrace {
public:
    explicit SystemCallTrace(const std::string& calls, const std::string& inject = "");
    ~SystemCallTrace();
    SystemCallTrace(const SystemCallTrace&) = delete;
    SystemCallTrace& operator=(const SystemCallTrace&) = delete;
    bool tracing() const { return tracer_ > 0; }
    // Ends the trace; its lines.
    std::vector<std::string> stop();

private:
    std::string log_;
    pid_t tracer_;
};

// Root may write every file: for as long as it lives, a test run by root
// works as the user nobody.
class EffectiveUser {
public:
    EffectiveUser();
    ~EffectiveUser();
    EffectiveUser(const EffectiveUser&) = delete;
    EffectiveUser& operator=(const EffectiveUser&) = delete;

private:
    bool root_;
};

constexpr unsigned kNobody = 65534;

#endif
