// File systems and users for tests of saving: a disk that fills up, one
// that cannot reserve room, a user who is not root.
#ifndef KORVU_TEST_FILESYSTEM_H
#define KORVU_TEST_FILESYSTEM_H

#include <string>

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

// An ext2 file system in a sparse image file, loop-mounted on `target`:
// like many network and FUSE file systems, it cannot reserve room for a
// file ahead of its writes. The image may lie on a small tmpfs, whose
// filling up then makes the loop device's writes fail.
class Ext2Image {
public:
    Ext2Image(const std::string& image, const std::string& target);
    ~Ext2Image();
    Ext2Image(const Ext2Image&) = delete;
    Ext2Image& operator=(const Ext2Image&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool mounted_;
};

// `source` seen also at `target` (an existing file or directory): a name
// that cannot be renamed over.
class BindMount : public TestMount {
public:
    BindMount(const std::string& source, const std::string& target);
};

// Writes `path` until the file system holding it has no room left.
void fillUp(const std::string& path);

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
