#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <linux/fs.h>
#include <pthread.h>
#include <regex>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "filesystem.h"
#include "llist.h"
#include "support.h"
#include "tavin.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::set<std::string> entries(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

mode_t permissions(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// An old text that a save writing over it before meeting a full disk
// would leave part of the new text in.
const std::string kLongerThanAPage = std::string(11999, 'o') + "\n";

ino_t inode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// An ext2 image on a 1 MiB tmpfs: once the tmpfs is full, the loop device
// cannot write what the ext2 holds in memory, and its syncs fail.
struct Ext2OnASmallTmpfs {
    Ext2OnASmallTmpfs(const std::string& backing, const std::string& target)
        : tmpfs("tmpfs", backing, "tmpfs", 0, "size=1m"), ext2(backing + "/ext2.img", target)
    {
    }
    bool mounted() const { return tmpfs.mounted() && ext2.mounted(); }

    TestMount tmpfs;
    Ext2Image ext2;
};

class FilesTest : public StartedAppTest {
protected:
    void SetUp() override
    {
        StartedAppTest::SetUp();
        dir_ = home_ + "/sql";
        fs::create_directories(dir_);
        // Where a save in place copies the old text when its directory takes no copy.
        tmp_ = home_ + "/tmp";
        fs::create_directories(tmp_);
        ASSERT_EQ(chmod(tmp_.c_str(), 01777), 0);
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    void TearDown() override
    {
        // Undo what would keep the test's directory from being removed.
        if (!immutable_.empty())
            setImmutable(immutable_, false);
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::all, ignored);
        StartedAppTest::TearDown();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    static Widget dialogChild(Widget dialog, unsigned char which)
    {
        EXPECT_NE(dialog, nullptr) << "no file dialog";
        return dialog != nullptr ? XmFileSelectionBoxGetChild(dialog, which) : nullptr;
    }
    // Types the path into the dialog's selection field and presses OK, as
    // the user would.
    static void choose(Widget dialog, const std::string& path)
    {
        setField(dialogChild(dialog, XmDIALOG_TEXT), path);
        activate(dialogChild(dialog, XmDIALOG_OK_BUTTON));
    }
    Widget openDialog() const { return XtNameToWidget(AppWidgetsPtr->mainwin, "*OpenFileDialog"); }
    Widget saveDialog() const { return XtNameToWidget(AppWidgetsPtr->mainwin, "*SaveFileDialog"); }

    void open(const std::string& file)
    {
        activate(AppWidgetsPtr->btnopen);
        choose(openDialog(), file);
    }
    void save() { activate(AppWidgetsPtr->btnsave); }
    void saveAs(const std::string& file)
    {
        activate(find("*fileSubmenu.saveas"));
        choose(saveDialog(), file);
    }
    bool errorShown() const { return isShown(errorDialog()); }
    void expectError(const std::string& title, const std::string& message)
    {
        ASSERT_TRUE(errorShown()) << "no error for: " << message;
        EXPECT_EQ(dialogTitle(errorDialog()), title);
        EXPECT_EQ(messageText(errorDialog()), message);
        pressDialogButton(errorDialog(), XmDIALOG_OK_BUTTON);
    }
    // Opening that fails leaves the list, the shown buffer and the title.
    void expectNothingOpened(LLIST_Node* shown)
    {
        EXPECT_EQ(LLIST_Count(), 1);
        EXPECT_EQ(buffer_curr, shown);
        EXPECT_EQ(title(), "KORVU - scratch");
        EXPECT_FALSE(busy());
    }

    static bool setImmutable(const std::string& dir, bool on)
    {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
    // A directory in which no new file can be made, also not by root.
    bool lockDirectory(const std::string& dir)
    {
        if (getuid() != 0)
            return chmod(dir.c_str(), 0555) == 0;
        if (!setImmutable(dir, true))
            return false;
        immutable_ = dir;
        return true;
    }

    // The test's home and directory let another user through to what lies below.
    void letOthersThrough() const
    {
        for (const std::string& p : {home_, dir_})
            ASSERT_EQ(chmod(p.c_str(), 0711), 0) << p;
    }

    // A directory whose default ACL lets the user nobody read and write
    // every new file in it; false where there are no ACLs.
    static bool makeSharedWithNobody(const std::string& dir)
    {
        fs::create_directories(dir);
        return system(("setfacl -d -m u:nobody:rw '" + dir + "' 2>/dev/null").c_str()) == 0;
    }

    // What a save that failed says.
    static std::string saveFailure(const std::string& file, const std::string& left, int error)
    {
        return "Error closing file: " + file + "\n" + left + "\n" + strerror(error);
    }
    static std::string unchanged(const std::string& file, int error = ENOSPC)
    {
        return saveFailure(file, "The file is unchanged.", error);
    }

    // After a save in place failed: the file holds its old text and the
    // message says so, or the message names a copy that holds it. Both are
    // read after `remount`, so from the disk, where there is one.
    void expectOldTextKept(const std::string& file, const std::string& old,
                           const std::function<void()>& remount = [] {})
    {
        ASSERT_TRUE(errorShown()) << "the save did not fail";
        const std::string message = messageText(errorDialog());
        pressDialogButton(errorDialog(), XmDIALOG_OK_BUTTON);
        remount();
        const std::string head = "Error closing file: " + file + "\n", kept = "Its old text is kept in ";
        ASSERT_EQ(message.rfind(head, 0), 0u) << message;
        const std::string left = message.substr(head.size(), message.find('\n', head.size()) - head.size());
        if (left == "The file is unchanged.") {
            EXPECT_TRUE(readFile(file) == old) << "the old text is gone";
            return;
        }
        ASSERT_EQ(left.rfind(kept, 0), 0u) << message;
        EXPECT_TRUE(readFile(left.substr(kept.size(), left.size() - kept.size() - 1)) == old)
            << "the copy does not hold the old text: " << message;
    }

    std::string dir_;
    std::string tmp_;
    std::string immutable_;
};

// ---- The dialogs ----

TEST_F(FilesTest, OpenDialogIsMadeOnceAndHiddenByOkAndCancel)
{
    EXPECT_EQ(openDialog(), nullptr);
    activate(find("*fileSubmenu.open"));
    Widget dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(isShown(dialog));
    EXPECT_EQ(XtClass(dialog), xmFileSelectionBoxWidgetClass);
    expectModalDialog(dialog, "Open");
    EXPECT_TRUE(XtIsManaged(dialogChild(dialog, XmDIALOG_HELP_BUTTON)));

    activate(dialogChild(dialog, XmDIALOG_CANCEL_BUTTON));
    EXPECT_FALSE(isShown(dialog));
    activate(AppWidgetsPtr->btnopen);
    EXPECT_EQ(openDialog(), dialog);
    EXPECT_TRUE(isShown(dialog));
    choose(dialog, path("missing.sql"));
    EXPECT_FALSE(isShown(dialog));
}

TEST_F(FilesTest, SaveAsDialogIsMadeOnceAndHiddenByOkAndCancel)
{
    EXPECT_EQ(saveDialog(), nullptr);
    activate(find("*fileSubmenu.saveas"));
    Widget dialog = saveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(isShown(dialog));
    expectModalDialog(dialog, "Save As");

    activate(dialogChild(dialog, XmDIALOG_CANCEL_BUTTON));
    EXPECT_FALSE(isShown(dialog));
    EXPECT_EQ(buffer_curr->name, "scratch");
    activate(find("*fileSubmenu.saveas"));
    EXPECT_EQ(saveDialog(), dialog);
    choose(dialog, path("a.sql"));
    EXPECT_FALSE(isShown(dialog));
    EXPECT_EQ(buffer_curr->name, path("a.sql"));
}

TEST_F(FilesTest, AnEmptiedSelectionFieldDoesNothing)
{
    LLIST_Node* shown = buffer_curr;
    activate(AppWidgetsPtr->btnopen);
    choose(openDialog(), "");
    EXPECT_FALSE(isShown(openDialog()));
    EXPECT_FALSE(errorShown());
    expectNothingOpened(shown);

    type("text");
    saveAs("");
    EXPECT_FALSE(isShown(saveDialog()));
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(buffer_curr->name, "scratch");
    EXPECT_EQ(buffer_curr->modified, 1);
}

// ---- Opening ----

TEST_F(FilesTest, OpenShowsTheFileInANewUnmodifiedBuffer)
{
    std::string file = path("query.sql");
    writeBytes(file, "select 1;\nselect 2;\n");
    std::string lineBefore = messageLine();
    open(file);
    EXPECT_FALSE(errorShown());
    ASSERT_EQ(LLIST_Count(), 2);
    EXPECT_EQ(buffer_curr, LLIST_Get(2));
    EXPECT_EQ(buffer_curr->name, file);
    EXPECT_EQ(buffer_curr->modified, 0);
    EXPECT_EQ(DB_ChkModBuffers(), 0);
    EXPECT_EQ(editText(), "select 1;\nselect 2;\n");
    EXPECT_EQ(XmTextGetInsertionPosition(AppWidgetsPtr->sqlwindow), 0);
    EXPECT_EQ(title(), "KORVU - " + file);
    EXPECT_EQ(messageLine(), lineBefore);
    EXPECT_FALSE(busy());
}

TEST_F(FilesTest, OpeningAMissingFileShowsAnErrorAndMakesNoBuffer)
{
    LLIST_Node* shown = buffer_curr;
    open(path("missing.sql"));
    expectError("Open File", "Error opening: " + path("missing.sql"));
    expectNothingOpened(shown);
}

// Only a regular file has an end that surely comes: a device may give bytes
// for ever, a FIFO waits for a writer. Such files are refused at once, with
// what they are; a file that cannot be opened or read says so.
struct Special {
    const char* name;
    std::string (*make)(const std::string& dir);  // its path
    const char* why;
    bool asNobody = false;  // opened by a user who is not root
};

void PrintTo(const Special& s, std::ostream* os)
{
    *os << s.name;
}

class SpecialFileTest : public FilesTest, public testing::WithParamInterface<Special> {};

TEST_P(SpecialFileTest, IsNotOpenedAndSaysWhy)
{
    if (GetParam().asNobody && geteuid() != 0)
        GTEST_SKIP() << "another user's files need root";
    const std::string file = GetParam().make(dir_);
    ASSERT_FALSE(file.empty()) << strerror(errno);
    LLIST_Node* shown = buffer_curr;
    if (GetParam().asNobody) {
        for (const std::string& d : {home_, dir_})
            ASSERT_EQ(chmod(d.c_str(), 0711), 0) << d;
        EffectiveUser user;
        open(file);
    } else
        open(file);
    expectError("Open File", GetParam().why + file);
    expectNothingOpened(shown);
}

std::string makeFifo(const std::string& dir)
{
    const std::string fifo = dir + "/fifo";
    return mkfifo(fifo.c_str(), 0666) == 0 ? fifo : "";
}

// A socket cannot be opened at all, but what it is can still be said.
std::string makeSocket(const std::string& dir)
{
    const std::string name = dir + "/socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path)
        return "";
    memcpy(address.sun_path, name.c_str(), name.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound ? name : "";
}

std::string makeDirectory(const std::string& dir)
{
    const std::string folder = dir + "/folder";
    fs::create_directories(folder);
    return folder;
}

// Regular files, the user's own or another's, that the user may not read.
std::string makeFile(const std::string& dir, uid_t owner, mode_t mode)
{
    const std::string file = dir + "/unreadable.sql";
    std::ofstream(file) << "select 1;";
    return chown(file.c_str(), owner, owner) == 0 && chmod(file.c_str(), mode) == 0 ? file : "";
}

const char* const kDevice = "File is a device, not a regular file:\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileTest,
    testing::Values(Special{"DevZero", [](const std::string&) { return std::string("/dev/zero"); }, kDevice},
                    Special{"DevUrandom", [](const std::string&) { return std::string("/dev/urandom"); }, kDevice},
                    Special{"FifoWithoutWriter", makeFifo, "File is a FIFO, not a regular file:\n"},
                    Special{"Socket", makeSocket, "File is a socket, not a regular file:\n"},
                    Special{"Directory", makeDirectory, "File is a directory, not a regular file:\n"},
                    // Opened, but reading it fails at once: no end of file.
                    Special{"ProcSelfMem", [](const std::string&) { return std::string("/proc/self/mem"); },
                            "Error reading file:\n"},
                    Special{"OwnFileWithoutPermissions",
                            [](const std::string& dir) { return makeFile(dir, kNobody, 0000); }, "Error opening: ",
                            true},
                    Special{"AnotherUsersPrivateFile", [](const std::string& dir) { return makeFile(dir, 0, 0600); },
                            "Error opening: ", true}),
    [](const testing::TestParamInfo<Special>& info) { return info.param.name; });

// Opening a FIFO, even without waiting, releases a writer blocked in its
// own open(): Open must not open what it refuses.
TEST_F(FilesTest, AFifoIsRefusedWithoutReleasingAWaitingWriter)
{
    const std::string fifo = makeFifo(dir_);
    ASSERT_FALSE(fifo.empty()) << strerror(errno);
    // Once released, the writer writes a byte to whoever released it.
    std::atomic<pid_t> writer{0};
    std::thread thread([&] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        writer = gettid();
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "w", 1), 1);
            close(fd);
        }
    });
    // Blocked in openat(2), not running.
    const bool waiting = waitUntil([&] {
        return writer != 0 && readFile("/proc/self/task/" + std::to_string(writer) + "/syscall").rfind("257 ", 0) == 0;
    });
    LLIST_Node* shown = buffer_curr;
    if (waiting) {
        open(fifo);
        expectError("Open File", "File is a FIFO, not a regular file:\n" + fifo);
        expectNothingOpened(shown);
    }
    // Still waiting, the writer is released now, and its byte comes here.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    thread.join();
    ASSERT_TRUE(waiting) << "the writer never blocked in its open";
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 1) << "Open released the writer";
    EXPECT_EQ(byte, 'w');
    close(reader);
}

// A size beyond what a string can hold is a lack of memory like any other;
// a tmpfs holds such a file, sparse.
TEST_F(FilesTest, AFileBeyondWhatMemoryCanHoldGetsTheMemoryMessage)
{
    Tmpfs tmpfs(path("tmpfs"));
    if (!tmpfs.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string file = path("tmpfs/sparse.sql");
    writeBytes(file, "select 1;");
    ASSERT_EQ(truncate(file.c_str(), off_t{1} << 62), 0) << strerror(errno);
    LLIST_Node* shown = buffer_curr;
    open(file);
    expectError("Open File", "Not enough memory to open file :\n" + file);
    expectNothingOpened(shown);
}

struct Refused {
    const char* name;
    std::string bytes;
    const char* why;
};

void PrintTo(const Refused& r, std::ostream* os)
{
    *os << r.name;
}

class RefusedFileTest : public FilesTest, public testing::WithParamInterface<Refused> {};

// The text widget would drop such bytes silently, and the next Save would
// write the loss back.
TEST_P(RefusedFileTest, IsNotOpened)
{
    std::string file = path("bad.sql");
    writeBytes(file, GetParam().bytes);
    LLIST_Node* shown = buffer_curr;
    open(file);
    expectError("Open File", std::string(GetParam().why) + file);
    expectNothingOpened(shown);
    EXPECT_EQ(readFile(file), GetParam().bytes);
}

const char* const kNul = "File contains NUL bytes, which the edit pane cannot hold:\n";
const char* const kNotUtf8 = "File is not valid UTF-8 text:\n";

INSTANTIATE_TEST_SUITE_P(
    Bytes, RefusedFileTest,
    testing::Values(Refused{"Nul", std::string("select 1;\0select 2;\n", 20), kNul},
                    Refused{"OnlyNul", std::string(1, '\0'), kNul},
                    Refused{"Latin1", "select 'caf\xe9';\n", kNotUtf8},
                    Refused{"LoneContinuation", "\x80 select", kNotUtf8},
                    Refused{"CutAtTheEnd", "select '\xe2\x82", kNotUtf8},
                    Refused{"Overlong", "\xc0\xaf", kNotUtf8},
                    Refused{"Surrogate", "\xed\xa0\x80", kNotUtf8},
                    Refused{"ByteFF", "select 1;\xff", kNotUtf8}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

// More characters than a text widget holds would end the program; the
// count is of characters, not bytes.
TEST_F(FilesTest, AFileLargerThanATextWidgetHoldsIsNotOpened)
{
    const long saved = text_widget_capacity;
    text_widget_capacity = 10;
    LLIST_Node* shown = buffer_curr;
    const std::string file = path("big.sql");
    writeBytes(file, "select 12;\n");
    open(file);
    expectError("Open File", "Not enough memory to open file :\n" + file);
    expectNothingOpened(shown);

    writeBytes(file, "select 'éé'");  // 11 characters
    open(file);
    expectError("Open File", "Not enough memory to open file :\n" + file);
    writeBytes(file, "select 'é'");  // 11 bytes, 10 characters
    open(file);
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(editText(), "select 'é'");
    text_widget_capacity = saved;
}

TEST_F(FilesTest, TheSameFileTwiceGivesTwoBuffersThatBothSaveToIt)
{
    std::string file = path("twice.sql");
    writeBytes(file, "one");
    open(file);
    LLIST_Node* first = buffer_curr;
    open(file);
    LLIST_Node* second = buffer_curr;
    ASSERT_EQ(LLIST_Count(), 3);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name, second->name);

    type(" two");
    save();
    EXPECT_EQ(readFile(file), "one two");
    buffer_curr = DB_SetBuffer(first);
    type(" three");
    save();
    EXPECT_EQ(readFile(file), "one three");
}

// ---- Byte for byte ----

struct Text {
    const char* name;
    std::string bytes;
};

void PrintTo(const Text& t, std::ostream* os)
{
    *os << t.name;
}

class RoundTripTest : public FilesTest, public testing::WithParamInterface<Text> {};

TEST_P(RoundTripTest, OpenThenSaveGivesTheSameBytes)
{
    std::string file = path("round.sql");
    writeBytes(file, GetParam().bytes);
    open(file);
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(editText(), GetParam().bytes);
    EXPECT_EQ(buffer_curr->modified, 0);
    writeBytes(file, "overwritten");
    save();
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(readFile(file), GetParam().bytes);
    EXPECT_EQ(messageLine(), "Saved file: " + file);
}

std::string everyAsciiByte()
{
    std::string text;
    for (int c = 1; c < 128; ++c)
        text += static_cast<char>(c);
    return text;
}

std::string longLines()
{
    std::string text = std::string(5000, 'x') + "\n";
    for (int i = 0; i < 3; ++i)
        text += "select '" + std::string(2047 * (i + 1), 'a' + i) + "';\n";
    return text;
}

// A save takes the text from the widget in pieces of 262,144 characters:
// these run over two of them and end inside a third, and the multibyte one
// is mostly four-byte characters, with ones of every length across the seams.
std::string longerThanAPiece(const std::string& line)
{
    const size_t perLine = CharacterCount(line.data(), line.size());
    std::string text;
    for (size_t characters = 0; characters < 2 * 262144 + 1000; characters += perLine)
        text += line;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTripTest,
    testing::Values(Text{"Empty", ""}, Text{"NoFinalNewline", "select 1;\nselect 2;"},
                    Text{"LongLines", longLines()}, Text{"CrLfAndTabs", "select\t1;\r\nselect 2;\r\n\r\n"},
                    Text{"Utf8", "select 'é', 'ж', '€', '𝄞', '\xef\xbf\xbf', '\xf4\x8f\xbf\xbf';\n"},
                    Text{"OnlyNewlines", "\n\n\n"}, Text{"EveryAsciiByte", everyAsciiByte()},
                    Text{"AsciiLongerThanAPiece", longerThanAPiece("select 42;\n")},
                    Text{"Utf8LongerThanAPiece", longerThanAPiece("'𝄞𝄞𝄞𝄞𝄞𝄞𝄞𝄞€é',\n")}),
    [](const testing::TestParamInfo<Text>& info) { return info.param.name; });

// In a single-byte locale every byte but NUL is text.
using CLocaleFileTest = AppTest;

TEST_F(CLocaleFileTest, EveryByteButNulRoundTrips)
{
    setenv("LANG", "C", 1);
    startApp();
    std::string file = home_ + "/latin1.sql";
    std::string bytes;
    for (int c = 1; c < 256; ++c)
        bytes += static_cast<char>(c);
    writeBytes(file, bytes);
    DB_OpenFile(file.c_str());
    ASSERT_FALSE(isShown(errorDialog())) << messageText(errorDialog());
    writeBytes(file, "");
    EXPECT_EQ(DB_SaveFile(buffer_curr), 1);
    EXPECT_EQ(readFile(file), bytes);

    writeBytes(file, std::string("a\0b", 3));
    EXPECT_EQ(DB_OpenFile(file.c_str()), 0);
    EXPECT_EQ(messageText(errorDialog()), kNul + file);
}

// ---- Saving ----

TEST_F(FilesTest, SaveOnScratchAsksForANameAndWritesNothing)
{
    type("select 1;");
    for (Widget save : {AppWidgetsPtr->btnsave, find("*fileSubmenu.save")}) {
        activate(save);
        ASSERT_TRUE(isShown(saveDialog()));
        activate(dialogChild(saveDialog(), XmDIALOG_CANCEL_BUTTON));
    }
    EXPECT_TRUE(entries(dir_).empty());
    EXPECT_EQ(buffer_curr->modified, 1);
}

TEST_F(FilesTest, SaveOnANamedBufferWritesAtOnce)
{
    std::string file = path("named.sql");
    writeBytes(file, "old");
    open(file);
    type(" new");
    EXPECT_EQ(buffer_curr->modified, 1);
    activate(find("*fileSubmenu.save"));
    EXPECT_EQ(saveDialog(), nullptr);
    EXPECT_EQ(readFile(file), "old new");
    EXPECT_EQ(buffer_curr->modified, 0);
    EXPECT_EQ(messageLine(), "Saved file: " + file);
    EXPECT_FALSE(busy());
}

TEST_F(FilesTest, SaveAsOverwritesWithoutAQuestion)
{
    std::string file = path("existing.sql");
    writeBytes(file, "a much longer old text that must not survive");
    type("new");
    saveAs(file);
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(buffer_curr->name, file);
    EXPECT_EQ(buffer_curr->modified, 0);
    EXPECT_EQ(title(), "KORVU - " + file);
    EXPECT_EQ(messageLine(), "Saved file: " + file);
    // Nothing but the file itself is left in its directory.
    EXPECT_EQ(entries(dir_), std::set<std::string>{"existing.sql"});
}

TEST_F(FilesTest, ABufferSavedAsScratchIsUnnamedAgain)
{
    std::string cwd = fs::current_path();
    fs::current_path(dir_);
    type("x");
    saveAs("scratch");
    EXPECT_EQ(readFile(path("scratch")), "x");
    EXPECT_EQ(buffer_curr->name, "scratch");
    save();
    EXPECT_TRUE(isShown(saveDialog()));
    fs::current_path(cwd);
}

TEST_F(FilesTest, SaveAsToAPathThatCannotBeWrittenKeepsTheOldName)
{
    // A file the user may not write, in a directory the user may write.
    std::string readOnly = path("locked.sql");
    writeBytes(readOnly, "locked");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(chmod(home_.c_str(), 0711), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    fs::create_directories(path("folder"));
    std::string original = path("original.sql");
    writeBytes(original, "text");
    ASSERT_EQ(chmod(original.c_str(), 0666), 0);
    open(original);
    type(" more");

    // The user's own file, which the user may rename over but not write.
    std::string ownReadOnly = path("own-locked.sql");
    writeBytes(ownReadOnly, "locked");
    ASSERT_EQ(chown(ownReadOnly.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(ownReadOnly.c_str(), 0444), 0);

    EffectiveUser user;
    for (const std::string& target : {path("folder"), path("no/such/dir/a.sql"), readOnly, ownReadOnly}) {
        SCOPED_TRACE(target);
        saveAs(target);
        expectError("Save", "Error opening: " + target);
        EXPECT_EQ(buffer_curr->name, original);
        EXPECT_EQ(title(), "KORVU - " + original);
        EXPECT_EQ(buffer_curr->modified, 1);
        EXPECT_FALSE(busy());
    }
    EXPECT_EQ(readFile(readOnly), "locked");
    EXPECT_EQ(readFile(ownReadOnly), "locked");
    EXPECT_FALSE(fs::exists(path("no")));
    EXPECT_EQ(readFile(original), "text");
}

// A full disk must cost the new text its save, never the old file.
TEST_F(FilesTest, AFailedSaveOnAFullFilesystemLeavesTheOldFileWhole)
{
    Tmpfs full(path("full"));
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    std::string file = path("full/query.sql");
    std::string old = "select 'the old text';\n";
    writeBytes(file, old);
    open(file);
    std::string big(200 * 1024, 'x');
    type(big);

    save();
    expectError("Save", unchanged(file));
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(entries(path("full")), std::set<std::string>{"query.sql"});
    EXPECT_EQ(buffer_curr->modified, 1);
    EXPECT_EQ(title(), "KORVU - " + file);
    EXPECT_FALSE(busy());

    // Save As onto it: the buffer gets its previous name back.
    std::string elsewhere = path("elsewhere.sql");
    buffer_curr->name = elsewhere;
    saveAs(file);
    expectError("Save", unchanged(file));
    EXPECT_EQ(buffer_curr->name, elsewhere);
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(entries(path("full")), std::set<std::string>{"query.sql"});

    // Save As a new name there: no file at all, not a part of one.
    const std::string fresh = path("full/new.sql");
    saveAs(fresh);
    expectError("Save", saveFailure(fresh, "No file was made.", ENOSPC));
    EXPECT_EQ(buffer_curr->name, elsewhere);
    EXPECT_EQ(entries(path("full")), std::set<std::string>{"query.sql"});
}

// A file with one name is saved by rename, which needs room for a whole
// new file: where there is none, it is written in place, and a shorter
// text takes no new room.
TEST_F(FilesTest, OnAFullDiskAShorterTextIsSavedInPlace)
{
    Tmpfs full(path("full"));
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string file = path("full/query.sql");
    writeBytes(file, kLongerThanAPage);
    const ino_t before = inode(file);
    fillUp(path("full/filler"));
    open(file);
    const std::string text(4800, 's');
    setEditText(text);
    save();
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_TRUE(readFile(file) == text);
    EXPECT_EQ(inode(file), before);
    EXPECT_EQ(entries(path("full")), (std::set<std::string>{"query.sql", "filler"}));
    EXPECT_TRUE(entries(tmp_).empty()) << "the copy of the old text was left";
}

// A file that would pass the user's size limit ends the program by
// default (SIGXFSZ). The write fails instead, and the old text stays,
// saved by rename or in place; so does a print's file.
TEST_F(FilesTest, ATextPastTheFileSizeLimitIsRefusedAndTheProgramStays)
{
    const std::string file = path("query.sql"), linked = path("linked.sql"), other = path("other.sql");
    const std::string old = kLongerThanAPage, text(21000, 'n');
    writeBytes(file, old);
    writeBytes(linked, old);
    ASSERT_EQ(link(linked.c_str(), other.c_str()), 0);
    for (const std::string& name : {file, linked}) {
        SCOPED_TRACE(name);
        open(name);
        setEditText(text);
        {
            FileSizeLimit limit(16000);
            save();
        }
        expectError("Save", unchanged(name, EFBIG));
        EXPECT_TRUE(readFile(name) == old) << "the old text is gone";
    }
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"query.sql", "linked.sql", "other.sql"}));
    EXPECT_TRUE(entries(tmp_).empty()) << "a copy of the old text was left";
    {
        FileSizeLimit limit(16000);
        DB_PrintBuffer(buffer_curr, "true");
    }
    Widget error = errorDialog();
    ASSERT_TRUE(isShown(error));
    EXPECT_EQ(messageText(error).rfind("Error closing tmp file: " + tmp_ + "/korvu", 0), 0u) << messageText(error);
}

// A save ignores SIGPIPE and SIGXFSZ for its own writes only: a print
// command run after it gets them as the program has them, so that the
// first command of `yes | head -1` ends quietly.
TEST_F(FilesTest, APrintAfterASaveGetsTheSignalsAsTheProgramHasThem)
{
    struct sigaction byDefault {}, pipeBefore {}, sizeBefore {};
    byDefault.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &byDefault, &pipeBefore), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &byDefault, &sizeBefore), 0);
    const std::string file = path("query.sql"), status = path("status");
    writeBytes(file, "old");
    open(file);
    type(" new");
    save();
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    DB_PrintBuffer(buffer_curr, ("sh -c 'grep SigIgn: /proc/$$/status >\"" + status + "\"'").c_str());
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    sigaction(SIGXFSZ, &sizeBefore, nullptr);
    const std::string line = readFile(status);
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "the print command ignores SIGPIPE";
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << "the print command ignores SIGXFSZ";
}

TEST_F(FilesTest, SavingKeepsThePermissionBits)
{
    std::string file = path("mode.sql");
    writeBytes(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0751), 0);
    open(file);
    type(" new");
    save();
    EXPECT_EQ(readFile(file), "old new");
    EXPECT_EQ(permissions(file), 0751u);

    // A new file gets what the umask leaves of rw for everyone.
    mode_t mask = umask(027);
    saveAs(path("new.sql"));
    umask(mask);
    EXPECT_EQ(permissions(path("new.sql")), 0640u);
}

// In a directory with a default ACL the kernel gives a new file the ACL's
// entries and ignores the umask, as it does for "w+": a colleague whom the
// directory names may write the file.
TEST_F(FilesTest, ANewFileTakesTheDirectorysDefaultAcl)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    letOthersThrough();
    const std::string shared = path("shared"), file = shared + "/new.sql";
    if (!makeSharedWithNobody(shared))
        GTEST_SKIP() << "no ACLs here";
    type("select 1;");
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE(mask);
        fs::remove(file);
        const mode_t saved = umask(mask);
        saveAs(file);
        umask(saved);
        ASSERT_FALSE(errorShown()) << messageText(errorDialog());
        EXPECT_EQ(permissions(file) & 070, 060u) << "the ACL's mask is the group bits";
        EffectiveUser colleague;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << "the colleague cannot write it: " << strerror(errno);
        if (fd >= 0)
            close(fd);
    }
}

TEST_F(FilesTest, SavingThroughASymbolicLinkWritesTheFileItNames)
{
    fs::create_directories(path("real"));
    std::string target = path("real/target.sql");
    writeBytes(target, "old");
    fs::create_symlink("real/target.sql", path("relative"));
    fs::create_symlink(path("relative"), path("chain"));
    // A link longer than a first guess at its length.
    const std::string deep = std::string(200, 'd');
    fs::create_directories(path("real/" + deep));
    const std::string far = path("real/" + deep + "/" + std::string(100, 'f') + ".sql");
    writeBytes(far, "old");
    fs::create_symlink(far, path("long"));
    fs::create_symlink("real/later.sql", path("dangling"));

    const std::pair<const char*, std::string> links[] = {{"relative", target}, {"chain", target}, {"long", far}};
    for (const auto& [link, file] : links) {
        SCOPED_TRACE(link);
        open(path(link));
        type(link);
        save();
        EXPECT_FALSE(errorShown());
        EXPECT_TRUE(fs::is_symlink(path(link)));
        EXPECT_EQ(readFile(file), std::string("old") + link);
        writeBytes(file, "old");
    }
    type("!");
    saveAs(path("dangling"));
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    EXPECT_EQ(readFile(path("real/later.sql")), "oldlong!");
    EXPECT_EQ(entries(path("real")), (std::set<std::string>{"target.sql", "later.sql", deep}));
}

// As many links as the system itself follows in a path, and no more: a
// chain of 40 leads to its file, one of 41 is refused as the kernel refuses it.
TEST_F(FilesTest, SavingFollowsAsManyLinksAsTheSystemDoes)
{
    const std::string target = path("target.sql");
    writeBytes(target, "old");
    // linkN leads to the file through 41 - N links.
    std::string next = "target.sql";
    for (int n = 40; n >= 0; --n) {
        const std::string name = "link" + std::to_string(n);
        fs::create_symlink(next, path(name));
        next = name;
    }
    const std::string forty = path("link1"), fortyOne = path("link0");
    const int fd = ::open(forty.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    close(fd);
    ASSERT_EQ(::open(fortyOne.c_str(), O_RDONLY | O_CLOEXEC), -1);
    ASSERT_EQ(errno, ELOOP);

    type("saved");
    saveAs(forty);
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(readFile(target), "saved");
    EXPECT_EQ(buffer_curr->name, forty);
    type("!");
    saveAs(fortyOne);
    expectError("Save", "Error opening: " + fortyOne);
    EXPECT_EQ(buffer_curr->name, forty);
    EXPECT_EQ(readFile(target), "saved");
    EXPECT_TRUE(fs::is_symlink(forty));
    EXPECT_TRUE(fs::is_symlink(fortyOne));
    EXPECT_EQ(entries(dir_).size(), 42u);
}

// A loop has no file at its end to write: the links stay as they were.
TEST_F(FilesTest, ALoopOfSymbolicLinksIsAnErrorAndStaysALoop)
{
    fs::create_symlink("b", path("a"));
    fs::create_symlink("a", path("b"));
    fs::create_symlink("self", path("self"));
    type("select 1;");
    for (const char* link : {"a", "self"}) {
        SCOPED_TRACE(link);
        saveAs(path(link));
        expectError("Save", "Error opening: " + path(link));
        EXPECT_TRUE(fs::is_symlink(path(link)));
        EXPECT_EQ(buffer_curr->name, "scratch");
        EXPECT_EQ(buffer_curr->modified, 1);
    }
    EXPECT_EQ(fs::read_symlink(path("a")), "b");
    EXPECT_EQ(fs::read_symlink(path("self")), "self");
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"a", "b", "self"}));
}

// The new file of a save by rename and the copy of the old text of a save
// in place hold the user's text before the file's own mode is theirs:
// nobody else may read them meanwhile.
TEST_F(FilesTest, TheFilesASaveMakesBesideTheOldOneAreTheUsersAlone)
{
    const std::string file = path("query.sql"), linked = path("linked.sql");
    writeBytes(file, "old");
    writeBytes(linked, "old");
    ASSERT_EQ(link(linked.c_str(), path("other.sql").c_str()), 0);
    std::vector<mode_t> modes;
    const mode_t mask = umask(022);
    {
        OpenWatch watch(dir_, [&](int fd, const std::string& name) {
            struct stat st {};
            if (name.rfind(".korvu-", 0) == 0 && fstat(fd, &st) == 0)
                modes.push_back(st.st_mode & 07777);
        });
        if (!watch.watching())
            GTEST_SKIP() << "watching opens needs root";
        for (const std::string& name : {file, linked}) {
            open(name);
            type(" new");
            save();
            EXPECT_FALSE(errorShown()) << messageText(errorDialog());
        }
    }
    umask(mask);
    EXPECT_EQ(modes, (std::vector<mode_t>{0600, 0600}));
    EXPECT_EQ(readFile(linked), "old new");
}

// A file that takes the free name while a new file is written for it is
// not renamed over: it is saved over as any file of that name, and keeps
// its second name.
TEST_F(FilesTest, AFileThatTakesTheNameDuringTheSaveIsSavedOver)
{
    const std::string target = path("new.sql"), planted = home_ + "/planted.sql", other = home_ + "/other.sql";
    bool planting = true;
    {
        OpenWatch watch(dir_, [&](int, const std::string& name) {
            if (!planting || name.rfind(".korvu-", 0) != 0)
                return;
            planting = false;
            std::ofstream(planted) << "planted";
            if (link(planted.c_str(), other.c_str()) != 0 || rename(planted.c_str(), target.c_str()) != 0)
                ADD_FAILURE() << "planting: " << strerror(errno);
        });
        if (!watch.watching())
            GTEST_SKIP() << "watching opens needs root";
        type("new text");
        saveAs(target);
    }
    EXPECT_FALSE(planting) << "no new file was made";
    EXPECT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(readFile(target), "new text");
    EXPECT_EQ(readFile(other), "new text") << "the file that took the name lost it";
    EXPECT_EQ(entries(dir_), std::set<std::string>{"new.sql"});
}

// A file system that cannot refuse a rename's replace (FUSE's bindfs here,
// as NFS) answers RENAME_NOREPLACE with EINVAL: a new file is made there
// with a plain rename.
TEST_F(FilesTest, WhereARenameCannotRefuseToReplaceANewFileIsStillMade)
{
    fs::create_directories(path("real"));
    FuseMirror mirror(path("real"), path("fuse"));
    if (!mirror.mounted())
        GTEST_SKIP() << "no bindfs here, or no FUSE for this user";
    type("select 1;");
    saveAs(path("fuse/new.sql"));
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(readFile(path("real/new.sql")), "select 1;");
    EXPECT_EQ(entries(path("real")), std::set<std::string>{"new.sql"});
}

// A rename gives a name in the directory, which is synced after it, so
// that a save reported as done survives a power cut: over an old file and
// where there was none.
TEST_F(FilesTest, TheDirectoryIsSyncedAfterTheRename)
{
    const std::string file = path("query.sql");
    writeBytes(file, "old");
    open(file);
    type(" new");
    SystemCallTrace trace("openat,renameat,renameat2,fsync");
    if (!trace.tracing())
        GTEST_SKIP() << "strace cannot trace this process";
    save();
    saveAs(path("new.sql"));
    const std::vector<std::string> calls = trace.stop();
    EXPECT_FALSE(errorShown()) << messageText(errorDialog());
    const std::regex rename(R"(renameat2?\(.*\) = 0$)");
    const std::regex directory(R"(openat\(\d+, "\.", O_RDONLY\|.*O_DIRECTORY.*\) = (\d+)$)");
    // Each rename is followed by an open of the directory and its sync.
    int synced = 0;
    for (auto call = calls.begin(); call != calls.end(); ++call) {
        if (!std::regex_search(*call, rename))
            continue;
        std::smatch opened;
        const auto open = std::find_if(call, calls.end(),
                                       [&](const std::string& c) { return std::regex_search(c, opened, directory); });
        if (open == calls.end())
            break;
        const std::regex sync("fsync\\(" + opened[1].str() + "\\) += 0$");
        synced += std::any_of(open, calls.end(), [&](const std::string& c) { return std::regex_search(c, sync); });
    }
    EXPECT_EQ(synced, 2);
}

// A directory the user may write but not read cannot be opened for its
// sync: a save there is done all the same, over an old file and as a new one.
TEST_F(FilesTest, ADirectoryTheUserMayWriteButNotReadTakesTheSave)
{
    letOthersThrough();
    const std::string drop = path("drop"), file = drop + "/query.sql", fresh = drop + "/new.sql";
    fs::create_directories(drop);
    writeBytes(file, "old");
    if (geteuid() == 0) {
        for (const std::string& p : {drop, file})
            ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0) << p;
    }
    ASSERT_EQ(chmod(drop.c_str(), 0333), 0);
    open(file);
    setEditText("new");
    {
        EffectiveUser user;
        save();
        EXPECT_FALSE(errorShown()) << messageText(errorDialog());
        saveAs(fresh);
        EXPECT_FALSE(errorShown()) << messageText(errorDialog());
    }
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(readFile(fresh), "new");
    EXPECT_EQ(buffer_curr->modified, 0);
}

// Where no new file can be made beside it, a writable file is written in
// place, its old text copied to the temporary directory first; without
// one, the save is refused before the file changes.
TEST_F(FilesTest, InADirectoryThatTakesNoNewFileTheFileIsWrittenInPlace)
{
    std::string file = path("locked/query.sql");
    fs::create_directories(path("locked"));
    writeBytes(file, "a longer old text");
    if (!lockDirectory(path("locked")))
        GTEST_SKIP() << "cannot lock the directory: " << strerror(errno);
    open(file);
    setEditText("new");
    setenv("TMPDIR", path("missing").c_str(), 1);
    save();
    ASSERT_TRUE(errorShown());
    EXPECT_EQ(messageText(errorDialog()).rfind("Error closing file: " + file + "\nThe file is unchanged.\n", 0), 0u)
        << messageText(errorDialog());
    pressDialogButton(errorDialog(), XmDIALOG_OK_BUTTON);
    EXPECT_EQ(readFile(file), "a longer old text");

    setenv("TMPDIR", tmp_.c_str(), 1);
    save();
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(buffer_curr->modified, 0);

    saveAs(path("locked/other.sql"));
    expectError("Save", "Error opening: " + path("locked/other.sql"));
    EXPECT_EQ(buffer_curr->name, file);
}

// In place, the file grows to the new length before a byte of the old text
// changes: a full disk is found while the old file is still whole.
TEST_F(FilesTest, InPlaceOnAFullFilesystemLeavesTheOldFileWhole)
{
    Tmpfs full(path("full"));
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // A file nobody may write, in a directory nobody may not add to.
    const std::string locked = path("full/locked");
    fs::create_directories(locked);
    const std::string file = locked + "/query.sql";
    const std::string old = kLongerThanAPage;
    writeBytes(file, old);
    for (const auto& [p, mode] : {std::pair{home_, 0711}, {dir_, 0711}, {locked, 0755}, {file, 0666}})
        ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
    fillUp(path("full/filler"));
    open(file);
    // More than the old file held: freeing its pages gives no room for it.
    const std::string text(20000, 'n');
    setEditText(text);
    {
        EffectiveUser user;
        save();
    }
    expectError("Save", unchanged(file));
    EXPECT_TRUE(readFile(file) == old) << "the old text is gone";
    EXPECT_EQ(entries(locked), std::set<std::string>{"query.sql"});
    EXPECT_EQ(buffer_curr->modified, 1);
    EXPECT_FALSE(busy());

    fs::remove(path("full/filler"));
    {
        EffectiveUser user;
        save();
    }
    EXPECT_FALSE(errorShown());
    EXPECT_TRUE(readFile(file) == text) << "the new text was not written";
    EXPECT_EQ(buffer_curr->modified, 0);
}

// A disk of a kind, loop-mounted on `dir`.
struct Disk {
    const char* name;
    std::unique_ptr<LoopImage> (*mount)(const std::string& image, const std::string& dir);
};

void PrintTo(const Disk& d, std::ostream* os)
{
    *os << d.name;
}

class InPlaceDiskTest : public FilesTest, public testing::WithParamInterface<Disk> {};

// What a save by rename would lose is kept by writing the file where it
// stands, on a disk that writes blocks where they stand (ext2) as on one
// that writes every block anew (btrfs): on a full disk the old file stays
// whole, and with room the file is saved with all that it is.
TEST_P(InPlaceDiskTest, WhatARenameWouldLoseIsKeptAndAFullDiskCostsNoOldText)
{
    const std::unique_ptr<LoopImage> disk = GetParam().mount(path("disk.img"), path("disk"));
    if (!disk->mounted())
        GTEST_SKIP() << "a loop mount needs root";
    letOthersThrough();
    const uid_t daemon = 1;
    // Each makes the file in a directory of its own; the saving user is nobody.
    const struct {
        const char* what;
        uid_t owner;      // the file's, in group 0, which nobody is in as the tests run
        mode_t mode;
        uid_t dirOwner;
        mode_t dirMode;
        bool twoNames;
    } cases[] = {
        {"a file with a second name", kNobody, 0644, kNobody, 0755, true},
        {"another user's group-writable file in a shared directory", daemon, 0664, daemon, 0775, false},
        {"the user's own file in a directory the user cannot write", kNobody, 0644, 0, 0755, false},
    };
    const std::string old = kLongerThanAPage;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = path("disk/case" + std::to_string(n++));
        fs::create_directories(dir);
        const std::string file = dir + "/query.sql", other = dir + "/other.sql";
        writeBytes(file, old);
        if (c.twoNames) {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }
        ASSERT_EQ(chown(file.c_str(), c.owner, 0), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(chown(dir.c_str(), c.dirOwner, 0), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.dirMode), 0);
        const ino_t before = inode(file);
        const std::set<std::string> names = entries(dir);
        open(file);
        // More than the old file held: freeing its blocks gives no room for it.
        const std::string text(20000, 'n');
        setEditText(text);

        fillUp(path("disk/filler"));
        {
            EffectiveUser user;
            save();
        }
        expectError("Save", unchanged(file));
        disk->remount();
        EXPECT_TRUE(readFile(file) == old) << "the old text is gone";
        EXPECT_EQ(entries(dir), names);
        EXPECT_EQ(buffer_curr->modified, 1);

        fs::remove(path("disk/filler"));
        {
            EffectiveUser user;
            save();
        }
        ASSERT_FALSE(errorShown()) << messageText(errorDialog());
        disk->remount();
        EXPECT_TRUE(readFile(file) == text) << "the new text was not written";
        if (c.twoNames) {
            EXPECT_TRUE(readFile(other) == text) << "the second name lost the file";
        }
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, before);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(entries(dir), names);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, InPlaceDiskTest,
    testing::Values(Disk{"Ext2",
                         [](const std::string& image, const std::string& dir) -> std::unique_ptr<LoopImage> {
                             return std::make_unique<Ext2Image>(image, dir);
                         }},
                    Disk{"Btrfs",
                         [](const std::string& image, const std::string& dir) -> std::unique_ptr<LoopImage> {
                             return std::make_unique<BtrfsImage>(image, dir);
                         }}),
    [](const testing::TestParamInfo<Disk>& info) { return info.param.name; });

// In place, the room that a save needs is found by taking it: the file
// grows first. So what counts is the room this user may have, root's
// reserve included, never an estimate of it.
TEST_F(FilesTest, InPlaceTheRoomCountedIsTheRoomTheUserMayTake)
{
    Ext2Image ext2(path("ext2.img"), path("ext2"));
    if (!ext2.mounted())
        GTEST_SKIP() << "a loop mount needs root";
    letOthersThrough();
    const std::string dir = path("ext2/shared"), file = dir + "/query.sql", other = dir + "/other.sql";
    fs::create_directories(dir);
    const std::string old = kLongerThanAPage;
    writeBytes(file, old);
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    for (const std::string& p : {dir, file})
        ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0) << p;
    open(file);
    const std::string longer(20000, 'n'), shorter(5000, 's');
    setEditText(longer);
    {
        // The user fills the disk: only the blocks kept for root are left.
        EffectiveUser user;
        fillUp(dir + "/filler");
        save();
    }
    expectError("Save", unchanged(file));
    EXPECT_TRUE(readFile(file) == old) << "the old text is gone";

    save();
    ASSERT_FALSE(errorShown()) << "root may write into its reserve: " << messageText(errorDialog());
    EXPECT_TRUE(readFile(other) == longer);

    // A shorter text takes no new room, not even on a disk full for root too.
    fillUp(path("ext2/rootfiller"));
    setEditText(shorter);
    {
        EffectiveUser user;
        save();
    }
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_TRUE(readFile(other) == shorter);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"query.sql", "other.sql", "filler"}));
}

// A hole in the old file takes a new block when it is written over. With
// room, a file with holes is saved; on a full disk the save fails part-way,
// and the old text is put back or kept in a copy. Holes read as NUL bytes,
// which Open refuses: another program makes them after the file was opened.
TEST_F(FilesTest, InPlaceAFileWithHolesIsSavedOrItsOldTextKept)
{
    Ext2Image ext2(path("ext2.img"), path("ext2"));
    TestMount tmpfs("tmpfs", path("tmpfs"), "tmpfs", 0, "size=1m,mode=0755");
    if (!ext2.mounted() || !tmpfs.mounted())
        GTEST_SKIP() << "mounting needs root";
    const std::string text(30000, 'n');
    for (const char* disk : {"ext2", "tmpfs"}) {
        SCOPED_TRACE(disk);
        for (bool full : {false, true}) {
            SCOPED_TRACE(full ? "full" : "with room");
            const std::string file = path(std::string(disk) + "/sparse.sql"), other = file + ".link";
            writeBytes(file, std::string(40000, 'o'));
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
            open(file);
            ASSERT_EQ(truncate(file.c_str(), 0), 0);
            {
                std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
                out.seekp(36000) << std::string(4000, 'p');
            }
            const std::string old = readFile(file);
            if (full)
                fillUp(path(std::string(disk) + "/filler"));
            setEditText(text);
            save();
            auto remount = [&] {
                if (disk == std::string("ext2"))
                    ext2.remount();
            };
            if (full) {
                expectOldTextKept(file, old, remount);
            } else {
                EXPECT_FALSE(errorShown()) << messageText(errorDialog());
                EXPECT_TRUE(readFile(other) == text);
            }
            for (const std::string& p : {file, other, path(std::string(disk) + "/filler")})
                fs::remove(p);
        }
    }
}

// What lies on a copy-on-write disk (an overlay here, as NFS, SMB or FUSE
// may) takes new blocks for every one written over, and its own type says
// nothing of it. With room for a part of them only, the save fails
// part-way: the old text is put back or kept in a copy.
TEST_F(FilesTest, InPlaceOverANearlyFullCopyOnWriteDiskTheOldTextIsKept)
{
    BtrfsImage btrfs(path("btrfs.img"), path("btrfs"));
    if (!btrfs.mounted())
        GTEST_SKIP() << "a loop mount needs root";
    for (const char* d : {"btrfs/upper", "btrfs/work", "lower"})
        fs::create_directories(path(d));
    const std::string layers =
        "lowerdir=" + path("lower") + ",upperdir=" + path("btrfs/upper") + ",workdir=" + path("btrfs/work");
    TestMount overlay("overlay", path("overlay"), "overlay", 0, layers.c_str());
    ASSERT_TRUE(overlay.mounted()) << strerror(errno);
    const std::string file = path("overlay/query.sql"), other = path("overlay/other.sql");
    const std::string old(400000, 'o'), text(400000, 'n');
    writeBytes(file, old);
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    open(file);
    setEditText(text);
    // Full but for 64 KiB.
    const std::string filler = path("btrfs/filler");
    fillUp(filler);
    sync();
    ASSERT_EQ(truncate(filler.c_str(), static_cast<off_t>(fs::file_size(filler)) - 65536), 0);
    sync();
    save();
    if (errorShown())
        expectOldTextKept(file, old);
    else
        EXPECT_TRUE(readFile(file) == text);
    EXPECT_TRUE(readFile(other) == readFile(file));
}

// On a full XFS a block that the file shares with a copy of it (cp
// --reflink) must be unshared before it changes, even by a cut to the
// length the file has. A longer text fails before a byte is written: the
// file is reported unchanged, as it is, and its copy goes, also on a
// second try.
TEST_F(FilesTest, InPlaceOnAFullDiskWithSharedBlocksAnUntouchedFileIsReportedUnchanged)
{
    XfsImage xfs(path("xfs.img"), path("xfs"));
    if (!xfs.mounted())
        GTEST_SKIP() << "no XFS with shared blocks here, or a loop mount needs root";
    const std::string file = path("xfs/query.sql"), other = path("xfs/other.sql"), copy = path("xfs/copy.sql");
    const std::string old = kLongerThanAPage;
    writeBytes(file, old);
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    ASSERT_EQ(system(("cp --reflink=always '" + file + "' '" + copy + "'").c_str()), 0);
    sync();
    fillUp(path("xfs/filler"));
    open(file);
    setEditText(std::string(20000, 'n'));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        save();
        expectError("Save", unchanged(file));
        EXPECT_TRUE(entries(tmp_).empty()) << "a copy of the old text was left";
    }
    xfs.remount();
    EXPECT_TRUE(readFile(file) == old) << "the old text is gone";
    EXPECT_EQ(entries(path("xfs")), (std::set<std::string>{"query.sql", "other.sql", "copy.sql", "filler"}));
}

// Some file systems (NFS, one on a disk that fills underneath) tell of a
// lack of room only at the sync, and a save must never pass for done
// before its text is on the disk: a longer text is met by the sync of its
// growth, a shorter one only by the last sync. The old text is put back,
// or kept in a copy where the disk takes nothing at all.
TEST_F(FilesTest, InPlaceARoomThatFailsOnlyAtTheSyncFailsTheSave)
{
    Ext2OnASmallTmpfs disk(path("backing"), path("ext2"));
    if (!disk.mounted())
        GTEST_SKIP() << "loop-mounting needs root";
    const std::string file = path("ext2/query.sql"), other = path("ext2/other.sql");
    // Never synced: the disk underneath has not got it either.
    writeBytes(file, kLongerThanAPage);
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    fillUp(path("backing/filler"));
    open(file);
    for (const std::string& text : {std::string(20000, 'n'), std::string(5000, 's')}) {
        SCOPED_TRACE(text.size());
        // What the file holds: first the old text, then what reached the disk of it.
        const std::string before = readFile(file);
        setEditText(text);
        save();
        expectOldTextKept(file, before, [&] { disk.ext2.remount(); });
    }
    EXPECT_EQ(buffer_curr->modified, 1);
}

// A file system that keeps no count of its room (a ramfs) has none to run
// out of: a file with a second name is written in place there too.
TEST_F(FilesTest, WhereTheFileSystemCountsNoRoomTheFileIsWrittenInPlace)
{
    Ramfs ram(path("ram"));
    if (!ram.mounted())
        GTEST_SKIP() << "mounting a ramfs needs root";
    const std::string file = path("ram/query.sql");
    const std::string other = path("ram/other.sql");
    writeBytes(file, "old");
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    for (const auto& [p, mode] : {std::pair{home_, 0711}, {dir_, 0711}, {file, 0666}})
        ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
    open(file);
    setEditText("new text");
    {
        EffectiveUser user;
        save();
    }
    EXPECT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(readFile(file), "new text");
    EXPECT_EQ(readFile(other), "new text");
    EXPECT_EQ(permissions(file), 0666u);
    EXPECT_EQ(entries(path("ram")), (std::set<std::string>{"query.sql", "other.sql"}));
}

// Extended attributes (a POSIX ACL is one) go with the file: a user's own
// file with attributes of the user's namespace is still saved by rename.
TEST_F(FilesTest, SavingKeepsTheExtendedAttributes)
{
    letOthersThrough();
    const std::string own = path("own"), file = own + "/tagged.sql";
    fs::create_directories(own);
    writeBytes(file, "old");
    if (setxattr(file.c_str(), "user.tag", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << strerror(errno);
    if (geteuid() == 0) {
        for (const std::string& p : {own, file})
            ASSERT_EQ(chown(p.c_str(), kNobody, 0), 0) << p;
    }
    const ino_t before = inode(file);
    open(file);
    type(" new");
    {
        EffectiveUser user;
        save();
    }
    EXPECT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(readFile(file), "old new");
    EXPECT_NE(inode(file), before) << "not saved by rename";
    char value[16] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.tag", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
}

// A save by rename gives the new file exactly the old one's attributes:
// also not the ACL that the directory's default ACL gives every new file,
// which would let a user read what the old mode kept from them.
TEST_F(FilesTest, ASaveByRenameTakesNoAclFromTheDirectory)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    letOthersThrough();
    const std::string shared = path("shared"), file = shared + "/private.sql";
    if (!makeSharedWithNobody(shared))
        GTEST_SKIP() << "no ACLs here";
    writeBytes(file, "old");
    const gid_t daemon = 1;
    // Made without the directory's ACL, as by a program that took it away.
    ASSERT_EQ(removexattr(file.c_str(), "system.posix_acl_access"), 0) << strerror(errno);
    ASSERT_EQ(chown(file.c_str(), 0, daemon), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const ino_t before = inode(file);
    open(file);
    type(" new");
    save();
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(readFile(file), "old new");
    EXPECT_NE(inode(file), before) << "not saved by rename";
    EXPECT_EQ(getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0), -1) << "the file has an ACL";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, daemon);
    EffectiveUser other;
    EXPECT_EQ(::open(file.c_str(), O_RDONLY | O_CLOEXEC), -1) << "another user may read the file";
}

// The new text must be on the disk before it takes the old one's place: a
// failing sync leaves the old file, and no new file beside it.
TEST_F(FilesTest, AFailingSyncLeavesTheOldFileWhole)
{
    Ext2OnASmallTmpfs disk(path("backing"), path("ext2"));
    if (!disk.mounted())
        GTEST_SKIP() << "loop-mounting needs root";
    const std::string file = path("ext2/query.sql");
    writeBytes(file, "the old text");
    sync();
    fillUp(path("backing/filler"));
    open(file);
    setEditText(std::string(200000, 'n'));
    save();
    expectError("Save", unchanged(file));
    disk.ext2.remount();
    EXPECT_EQ(readFile(file), "the old text");
    EXPECT_EQ(entries(path("ext2")), (std::set<std::string>{"lost+found", "query.sql"}));
    EXPECT_EQ(buffer_curr->modified, 1);
}

// Each sync of a save that fails is told as what it left, and what the
// message says is on the disk: read after a remount. Rename: the new
// file's sync, then the directory's. In place, a shorter text over a file
// with a second name: every sync, so that no copy can be made, then the
// last sync of the file (once: the old text is put back; for good: the
// copy stays).
TEST_F(FilesTest, WhatASaveSaysOfAFailedSyncIsWhatTheDiskHolds)
{
    Ext2Image ext2(path("ext2.img"), path("ext2"));
    if (!ext2.mounted())
        GTEST_SKIP() << "a loop mount needs root";
    const struct {
        const char* what;
        bool twoNames;
        const char* failing;  // which fsync calls of the save fail
        const char* left;     // the message's second line, where it names no copy
        bool newText;         // what the file then holds
    } cases[] = {
        {"the new file's sync", false, "1", "The file is unchanged.", false},
        {"the directory's sync after the rename", false, "2",
         "The file holds the new text, which may not be on the disk yet.", true},
        {"every sync: no copy anywhere", true, "1+", "The file is unchanged.", false},
        {"the last sync once", true, "3", "The file is unchanged.", false},
        {"the last sync and the restore's", true, "3+", nullptr, false},
    };
    const std::string file = path("ext2/query.sql"), other = path("ext2/other.sql");
    const std::string old = kLongerThanAPage, text(5000, 's');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file, old);
        if (c.twoNames) {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }
        sync();
        open(file);
        setEditText(text);
        {
            SystemCallTrace faults("fsync", std::string("fsync:error=EIO:when=") + c.failing);
            if (!faults.tracing())
                GTEST_SKIP() << "strace cannot trace this process";
            save();
        }
        ASSERT_TRUE(errorShown()) << "the save did not fail";
        const std::string message = messageText(errorDialog());
        pressDialogButton(errorDialog(), XmDIALOG_OK_BUTTON);
        ext2.remount();
        if (c.left != nullptr) {
            EXPECT_EQ(message, saveFailure(file, c.left, EIO));
            EXPECT_TRUE(readFile(file) == (c.newText ? text : old)) << "the file is not what the message says";
        } else {
            const std::regex kept("Error closing file: " + file + "\nIts old text is kept in (" + path("ext2") +
                                  "/\\.korvu-[0-9a-f]{16})\\.\n" + strerror(EIO));
            std::smatch copy;
            ASSERT_TRUE(std::regex_match(message, copy, kept)) << message;
            EXPECT_TRUE(readFile(copy[1]) == old) << "the copy does not hold the old text";
            fs::remove(copy[1].str());
        }
        EXPECT_TRUE(entries(tmp_).empty());
        EXPECT_EQ(entries(path("ext2")).size(), c.twoNames ? 3u : 2u) << "a file of the save was left";
        for (const std::string& p : {file, other})
            fs::remove(p);
    }
}

// A save by rename that finds no room for its new file (a full disk, a
// quota, the size limit) writes the file in place, where the old text's
// room is the new one's; any other failure of its write ends the save.
TEST_F(FilesTest, AWriteThatFindsNoRoomForARenameIsDoneInPlace)
{
    const std::string file = path("query.sql"), old = "the old text", text = "the new text";
    for (int error : {ENOSPC, EDQUOT, EFBIG, EIO}) {
        SCOPED_TRACE(strerror(error));
        writeBytes(file, old);
        const ino_t before = inode(file);
        open(file);
        setEditText(text);
        {
            SystemCallTrace faults("write", "write:error=" + std::to_string(error) + ":when=1");
            if (!faults.tracing())
                GTEST_SKIP() << "strace cannot trace this process";
            save();
        }
        if (error == EIO) {
            expectError("Save", unchanged(file, EIO));
            EXPECT_EQ(readFile(file), old);
        } else {
            EXPECT_FALSE(errorShown()) << messageText(errorDialog());
            EXPECT_EQ(readFile(file), text);
            EXPECT_EQ(inode(file), before) << "not written in place";
        }
        EXPECT_EQ(entries(dir_), std::set<std::string>{"query.sql"});
        EXPECT_TRUE(entries(tmp_).empty());
    }
}

// A copy kept in a directory whose path is longer than the system takes
// in one call is named by its whole path.
TEST_F(FilesTest, AKeptCopyIsNamedByItsWholePath)
{
    // Made a name at a time, as such a path cannot be given at once.
    std::string deep = dir_;
    int fd = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::string name(200, 'd');
    while (fd >= 0 && deep.size() <= PATH_MAX) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << strerror(errno);
        const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        deep += "/" + name;
    }
    ASSERT_GE(fd, 0) << strerror(errno);
    const std::string old = kLongerThanAPage;
    const int file = openat(fd, "query.sql", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(file, old.data(), old.size()), static_cast<ssize_t>(old.size()));
    close(file);
    // A second name: written in place.
    ASSERT_EQ(linkat(fd, "query.sql", fd, "other.sql", 0), 0);
    Saved saved;
    {
        SystemCallTrace faults("fsync", "fsync:error=EIO:when=3+");
        if (!faults.tracing())
            GTEST_SKIP() << "strace cannot trace this process";
        saved = DB_WriteFile(deep + "/query.sql", "new");
    }
    EXPECT_EQ(saved.result, Saved::WriteFailed);
    ASSERT_EQ(saved.left, Saved::Left::InCopy);
    EXPECT_EQ(saved.error, EIO);
    const std::string prefix = deep + "/.korvu-";
    ASSERT_EQ(saved.copy.rfind(prefix, 0), 0u) << saved.copy.substr(0, 40) << "…";
    const int copy = openat(fd, saved.copy.substr(deep.size() + 1).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(copy, 0) << strerror(errno);
    std::string held(old.size() + 1, '\0');
    held.resize(static_cast<size_t>(std::max<ssize_t>(read(copy, held.data(), held.size()), 0)));
    close(copy);
    close(fd);
    EXPECT_TRUE(held == old) << "the copy does not hold the old text";
    ASSERT_EQ(system(("rm -rf '" + dir_ + "/" + name + "'").c_str()), 0);
}

// What a new file renamed over the old one would lose is kept by writing
// the file where it stands: its other names, its owner and group.
TEST_F(FilesTest, AFileWithMoreThanOneNameIsWrittenInPlace)
{
    const std::string file = path("query.sql");
    const std::string other = path("other.sql");
    writeBytes(file, "old text");
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    const ino_t before = inode(file);
    open(file);
    setEditText("new");
    save();
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(readFile(other), "new");
    EXPECT_EQ(inode(file), before);
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"query.sql", "other.sql"}));
}

// Another user's file that the user may write: in a directory the user may
// write the owner is kept; in a sticky one such as /tmp the file could not
// be renamed over at all.
TEST_F(FilesTest, AnotherUsersWritableFileKeepsItsOwner)
{
    letOthersThrough();
    for (mode_t dirMode : {0777, 01777}) {
        SCOPED_TRACE(dirMode);
        const std::string shared = path("shared" + std::to_string(dirMode));
        fs::create_directories(shared);
        ASSERT_EQ(chmod(shared.c_str(), dirMode), 0);
        const std::string file = shared + "/query.sql";
        writeBytes(file, "the owner's old text");
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        const ino_t before = inode(file);
        open(file);
        setEditText("select 'saved by another';");
        {
            EffectiveUser user;
            save();
        }
        ASSERT_FALSE(errorShown()) << messageText(errorDialog());
        EXPECT_EQ(readFile(file), "select 'saved by another';");
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, getuid());
        EXPECT_EQ(st.st_gid, getgid());
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(st.st_ino, before);
        EXPECT_EQ(entries(shared), std::set<std::string>{"query.sql"});
    }
}

// A file mounted over a name cannot be renamed over (EBUSY): it is
// written where it stands.
TEST_F(FilesTest, AFileThatCannotBeRenamedOverIsWrittenInPlace)
{
    const std::string source = path("source.sql");
    const std::string target = path("target.sql");
    writeBytes(source, "old");
    writeBytes(target, "hidden");
    BindMount bound(source, target);
    if (!bound.mounted())
        GTEST_SKIP() << "a bind mount needs root";
    open(target);
    setEditText("new");
    save();
    EXPECT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(readFile(source), "new");
    EXPECT_EQ(entries(dir_), (std::set<std::string>{"source.sql", "target.sql"}));
}

// Root saving another user's file keeps its owner, its group and every
// mode bit, the setuid bit too.
TEST_F(FilesTest, SavingAsRootKeepsOwnerGroupAndSetuidBit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string file = path("tool.sh");
    writeBytes(file, "#!/bin/sh\n");
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(file.c_str(), 04755), 0);
    open(file);
    type("exit 0\n");
    save();
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(readFile(file), "#!/bin/sh\nexit 0\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
}

// A write takes away the setuid and setgid bits where the writer may not
// keep them, and a file capability from anyone: a save by rename gives
// them to the new file after its text. The user's own setuid and setgid
// files, then root's file with a capability.
TEST_F(FilesTest, ASaveByRenameKeepsWhatAWriteTakesAway)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user and giving capabilities need root";
    letOthersThrough();
    const std::string own = path("own");
    fs::create_directories(own);
    ASSERT_EQ(chown(own.c_str(), kNobody, 0), 0);
    for (mode_t mode : {04755, 02775, 06755}) {
        SCOPED_TRACE(mode);
        const std::string file = own + "/tool" + std::to_string(mode) + ".sh";
        writeBytes(file, "#!/bin/sh\n");
        // In group 0, which nobody is in as the tests run.
        ASSERT_EQ(chown(file.c_str(), kNobody, 0), 0);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        const ino_t before = inode(file);
        open(file);
        type("exit 0\n");
        {
            EffectiveUser user;
            save();
        }
        ASSERT_FALSE(errorShown()) << messageText(errorDialog());
        EXPECT_EQ(readFile(file), "#!/bin/sh\nexit 0\n");
        EXPECT_NE(inode(file), before) << "not saved by rename";
        EXPECT_EQ(permissions(file), mode);
    }

    const std::string tool = path("capable.sh");
    writeBytes(tool, "#!/bin/sh\n");
    // cap_net_raw+ep, as setcap writes it.
    vfs_cap_data capability {};
    capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    capability.data[0].permitted = 1u << CAP_NET_RAW;
    if (setxattr(tool.c_str(), "security.capability", &capability, sizeof capability, 0) != 0)
        GTEST_SKIP() << "no file capabilities here: " << strerror(errno);
    const ino_t before = inode(tool);
    open(tool);
    type("exit 0\n");
    save();
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_NE(inode(tool), before) << "not saved by rename";
    vfs_cap_data kept {};
    EXPECT_EQ(getxattr(tool.c_str(), "security.capability", &kept, sizeof kept), static_cast<ssize_t>(sizeof kept))
        << strerror(errno);
    EXPECT_EQ(memcmp(&kept, &capability, sizeof kept), 0) << "the capability is not the old one";
}

// A device is written, not replaced by a regular file.
TEST_F(FilesTest, SavingToADeviceWritesTheDevice)
{
    std::string device = path("null");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod: " << strerror(errno);
    type("select 1;");
    saveAs(device);
    EXPECT_FALSE(errorShown());
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"null"});
}

// A FIFO is written as it stands. With a reader, all of a text larger than
// a pipe holds arrives; without one the save fails at once, instead of
// waiting for ever; a reader that goes away fails it, and the program stays.
TEST_F(FilesTest, SavingToAFifoDeliversAllOfItOrFailsAtOnce)
{
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string text;
    for (int i = 0; i < 80000; ++i)
        text += "select 1;\n";
    setEditText(text);
    {
        SlowReader reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        saveAs(fifo);
        EXPECT_FALSE(errorShown()) << messageText(errorDialog());
        EXPECT_TRUE(sameText(reader.finish(), text));
    }
    EXPECT_EQ(buffer_curr->name, fifo);
    save();
    expectError("Save", "Error opening: " + fifo);
    {
        SlowReader reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 4096);
        save();
        reader.finish();
    }
    expectError("Save", saveFailure(fifo, "The text may have been written in part.", EPIPE));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"fifo"});
}

// Paths are kept whole, however long.
TEST_F(FilesTest, APathLongerThan2047CharactersIsKeptWhole)
{
    std::string deep = dir_;
    while (deep.size() < 3000)
        deep += "/" + std::string(200, 'd');
    fs::create_directories(deep);
    std::string file = deep + "/long.sql";
    writeBytes(file, "select 1;");
    open(file);
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(buffer_curr->name, file);
    EXPECT_EQ(title(), "KORVU - " + file);
    type(" -- more");
    save();
    EXPECT_EQ(readFile(file), "select 1; -- more");
    EXPECT_EQ(messageLine(), "Saved file: " + file);
}

TEST_F(FilesTest, AUtf8PathComesThroughTheDialogWhole)
{
    std::string file = path("café ж.sql");
    writeBytes(file, "select 'é';");
    open(file);
    ASSERT_FALSE(errorShown()) << messageText(errorDialog());
    EXPECT_EQ(buffer_curr->name, file);
    saveAs(path("naïve.sql"));
    EXPECT_EQ(readFile(path("naïve.sql")), "select 'é';");
}

// ---- Printing ----

// Printing takes the text from the widget as saving does, a piece at a time.
TEST_F(FilesTest, PrintingATextLongerThanAPieceGivesItWhole)
{
    const std::string out = path("printed");
    const std::string command = "sh -c 'cp \"$0\" \"" + out + "\"'";
    for (const std::string& text : {longerThanAPiece("select 42;\n"), longerThanAPiece("'𝄞𝄞𝄞𝄞𝄞𝄞𝄞𝄞€é',\n")}) {
        setEditText(text);
        DB_PrintBuffer(buffer_curr, command.c_str());
        EXPECT_FALSE(errorShown());
        const std::string printed = readFile(out);
        EXPECT_EQ(printed.size(), text.size());
        EXPECT_TRUE(printed == text);
    }
}

}  // namespace
