#include "filesystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

TestMount::TestMount(const char* source, const std::string& target, const char* type, unsigned long flags,
                     const char* options)
    : target_(target)
{
    if (!std::filesystem::exists(target_))
        std::filesystem::create_directories(target_);
    mounted_ = getuid() == 0 && mount(source, target_.c_str(), type, flags, options) == 0;
}

TestMount::~TestMount()
{
    if (mounted_)
        umount2(target_.c_str(), MNT_DETACH);
}

Ext2Image::Ext2Image(const std::string& image, const std::string& target) : target_(target)
{
    std::filesystem::create_directories(target_);
    const std::string commands = "truncate -s 8M '" + image + "' && mkfs.ext2 -q -F -N 128 '" + image +
                                 "' && mount -o loop '" + image + "' '" + target_ + "'";
    mounted_ = getuid() == 0 && system((commands + " 2>/dev/null").c_str()) == 0;
}

Ext2Image::~Ext2Image()
{
    if (mounted_)
        umount2(target_.c_str(), MNT_DETACH);
}

BindMount::BindMount(const std::string& source, const std::string& target)
    : TestMount(source.c_str(), target, nullptr, MS_BIND, nullptr)
{
}

void fillUp(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    const std::string block(4096, 'f');
    size_t size = block.size();
    // Down to single bytes, so that not even a part of a page is left.
    while (size > 0)
        if (write(fd, block.data(), size) < 0)
            size /= 2;
    close(fd);
}

EffectiveUser::EffectiveUser() : root_(geteuid() == 0)
{
    if (root_) {
        EXPECT_EQ(seteuid(kNobody), 0);
    }
}

EffectiveUser::~EffectiveUser()
{
    if (root_) {
        EXPECT_EQ(seteuid(0), 0);
    }
}
