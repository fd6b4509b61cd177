#include "db.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <langinfo.h>
#include <linux/magic.h>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <X11/cursorfont.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <libpq-fe.h>

#include "callback.h"
#include "llist.h"
#include "tavin.h"
#include "util.h"

PGconn* db = nullptr;
int connected = 0;
long result_pane_limit = 1073741823;

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Owns a file descriptor; close() reports the result of closing it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor over.
    int release() { return std::exchange(fd_, -1); }
    bool close() { return ::close(release()) == 0; }

private:
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_;
};

// A reader that has gone away (SIGPIPE) and a file past the user's size
// limit (SIGXFSZ) must end the write with an error, not the program.
class WriteSignalsIgnored {
public:
    WriteSignalsIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &savedPipe_);
        sigaction(SIGXFSZ, &ignore, &savedSize_);
    }
    ~WriteSignalsIgnored()
    {
        sigaction(SIGPIPE, &savedPipe_, nullptr);
        sigaction(SIGXFSZ, &savedSize_, nullptr);
    }
    WriteSignalsIgnored(const WriteSignalsIgnored&) = delete;
    WriteSignalsIgnored& operator=(const WriteSignalsIgnored&) = delete;

private:
    struct sigaction savedPipe_;
    struct sigaction savedSize_;
};

// As many symbolic links as the system itself follows in one path.
constexpr int kMostLinks = 40;

void setMessageLine(const std::string& text)
{
    SetStringResource(AppWidgetsPtr->message, XmNlabelString, text.c_str());
}

void writeToPane(std::string_view text);

}  // namespace

// ---- Busy state ----

void DB_Grab()
{
    Widget mainwin = AppWidgetsPtr->mainwin;
    // Made on the window's own display for each busy period: the window keeps
    // the cursor while it is defined, so its id can be freed at once.
    Cursor watch = XCreateFontCursor(XtDisplay(mainwin), XC_watch);
    XDefineCursor(XtDisplay(mainwin), XtWindow(mainwin), watch);
    XFreeCursor(XtDisplay(mainwin), watch);
    XtGrabButton(mainwin, AnyButton, AnyModifier, True,
                 ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask | ButtonMotionMask |
                     FocusChangeMask,
                 GrabModeAsync, GrabModeAsync, None, None);
}

void DB_UnGrab()
{
    Widget mainwin = AppWidgetsPtr->mainwin;
    XtUngrabButton(mainwin, AnyButton, AnyModifier);
    XUndefineCursor(XtDisplay(mainwin), XtWindow(mainwin));
}

// ---- Connection ----

int DB_Connect()
{
    BusyState busy;
    // The handle of a failed attempt is released as well as an open one.
    if (db != nullptr)
        PQfinish(db);
    db = PQsetdb(host.c_str(), port.c_str(), nullptr, nullptr, dbname.c_str());
    if (PQstatus(db) == CONNECTION_BAD) {
        ErrorMsg("Connect",
                 ("Connection to database '" + dbname + "' failed.\nERROR: " + PQerrorMessage(db)).c_str());
        setMessageLine("Not connected.");
        connected = 0;
        return 0;
    }
    // The server converts to the locale's encoding unless the user chose one.
    const char* encoding = getenv("PGCLIENTENCODING");
    if (encoding == nullptr || *encoding == '\0')
        PQsetClientEncoding(db, "auto");
    connected = 1;
    setMessageLine("Connected to database '" + dbname + "'.");
    return 1;
}

void DB_Close()
{
    if (db != nullptr)
        PQfinish(db);
    db = nullptr;
    connected = 0;
}

// ---- Splitting the edit text into statements ----

namespace {

bool isIdentChar(unsigned char c)
{
    return isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

bool isTagStart(unsigned char c)
{
    return isalpha(c) || c == '_' || c >= 0x80;
}

// Past the closing quote of the literal or identifier opened at `p`.
size_t skipQuoted(std::string_view t, size_t p, char quote, bool backslashEscapes)
{
    for (size_t i = p + 1; i < t.size(); ++i) {
        if (backslashEscapes && t[i] == '\\')
            ++i;
        else if (t[i] == quote) {
            if (i + 1 < t.size() && t[i + 1] == quote)
                ++i;
            else
                return i + 1;
        }
    }
    return t.size();
}

// Whether the character at `at` is one of `letters` standing as a word of
// its own.
bool isLetterWord(std::string_view t, size_t at, std::string_view letters)
{
    return at < t.size() && letters.find(t[at]) != std::string_view::npos &&
           (at == 0 || !isIdentChar(static_cast<unsigned char>(t[at - 1])));
}

// E'...' takes backslash escapes; so does every ordinary literal when the
// server's strings are not standard-conforming, but never B'...', X'...' or
// U&'...'.
bool isEscapeString(std::string_view t, size_t quote, bool standardStrings)
{
    if (quote >= 1 && isLetterWord(t, quote - 1, "Ee"))
        return true;
    if (standardStrings)
        return false;
    const bool bitOrHex = quote >= 1 && isLetterWord(t, quote - 1, "BbXx");
    const bool unicode = quote >= 2 && t[quote - 1] == '&' && isLetterWord(t, quote - 2, "Uu");
    return !bitOrHex && !unicode;
}

size_t skipLineComment(std::string_view t, size_t p)
{
    size_t end = t.find('\n', p);
    return end == std::string_view::npos ? t.size() : end;
}

size_t skipBlockComment(std::string_view t, size_t p)
{
    int depth = 0;
    for (size_t i = p; i + 1 < t.size(); ++i) {
        if (t[i] == '/' && t[i + 1] == '*') {
            ++depth;
            ++i;
        } else if (t[i] == '*' && t[i + 1] == '/') {
            ++i;
            if (--depth == 0)
                return i + 1;
        }
    }
    return t.size();
}

// The tag ($$ or $name$) of a dollar quote opening at `p`, or empty.
std::string_view dollarTag(std::string_view t, size_t p)
{
    if (p > 0 && isIdentChar(static_cast<unsigned char>(t[p - 1])))
        return {};
    size_t i = p + 1;
    if (i < t.size() && isTagStart(static_cast<unsigned char>(t[i])))
        while (i < t.size() && isIdentChar(static_cast<unsigned char>(t[i])) && t[i] != '$')
            ++i;
    if (i < t.size() && t[i] == '$')
        return t.substr(p, i - p + 1);
    return {};
}

bool isKeyword(std::string_view word, std::string_view keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != keyword[i])
            return false;
    }
    return true;
}

// The body of CREATE [OR REPLACE] FUNCTION/PROCEDURE ... BEGIN ATOMIC ... END
// holds whole statements; psql finds its end by this rule, so the same text
// splits the same way here: outside parentheses BEGIN opens a block, CASE
// within one opens another, END closes one.
class RoutineBody {
public:
    void word(std::string_view w, int parens)
    {
        if (words_ < sizeof lead_)
            lead_[words_] = leadLetter(w);
        ++words_;
        if (!createsRoutine() || parens > 0)
            return;
        if (isKeyword(w, "begin"))
            ++depth_;
        else if (isKeyword(w, "case") && depth_ > 0)
            ++depth_;
        else if (isKeyword(w, "end") && depth_ > 0)
            --depth_;
    }
    bool open() const { return depth_ > 0; }

private:
    static char leadLetter(std::string_view w)
    {
        for (const char* k : {"create", "or", "replace", "function", "procedure"})
            if (isKeyword(w, k))
                return k[0];
        return '\0';
    }
    bool createsRoutine() const
    {
        return lead_[0] == 'c' && (lead_[1] == 'f' || lead_[1] == 'p' ||
                                   (lead_[1] == 'o' && lead_[2] == 'r' && (lead_[3] == 'f' || lead_[3] == 'p')));
    }

    char lead_[4] = {};
    size_t words_ = 0;
    int depth_ = 0;
};

}  // namespace

size_t DB_StatementEnd(std::string_view t, size_t p, bool standardStrings)
{
    int parens = 0;
    RoutineBody body;
    while (p < t.size()) {
        char c = t[p];
        char next = p + 1 < t.size() ? t[p + 1] : '\0';
        if (c == ';' && parens == 0 && !body.open())
            return p;
        if (isTagStart(static_cast<unsigned char>(c)) &&
            (p == 0 || !isIdentChar(static_cast<unsigned char>(t[p - 1])))) {
            size_t end = p + 1;
            while (end < t.size() && isIdentChar(static_cast<unsigned char>(t[end])))
                ++end;
            body.word(t.substr(p, end - p), parens);
            p = end;
        } else if (c == '\'')
            p = skipQuoted(t, p, '\'', isEscapeString(t, p, standardStrings));
        else if (c == '"')
            p = skipQuoted(t, p, '"', false);
        else if (c == '-' && next == '-')
            p = skipLineComment(t, p);
        else if (c == '/' && next == '*')
            p = skipBlockComment(t, p);
        else if (std::string_view tag = c == '$' ? dollarTag(t, p) : std::string_view(); !tag.empty()) {
            size_t close = t.find(tag, p + tag.size());
            p = close == std::string_view::npos ? t.size() : close + tag.size();
        } else {
            if (c == '(')
                ++parens;
            else if (c == ')' && parens > 0)
                --parens;
            ++p;
        }
    }
    return t.size();
}

// ---- Paths through directories that every user may write to ----

namespace {

bool isSharedDirectory(int dir, struct stat& st)
{
    return fstat(dir, &st) == 0 && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
}

// Puts a path's names in front of those still to walk. A path that ends in
// "/" must name a directory: its last name is ".".
void prependNames(std::deque<std::string>& names, const std::string& path)
{
    std::deque<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (!path.empty() && path.back() == '/')
        parts.push_back(".");
    names.insert(names.begin(), parts.begin(), parts.end());
}

// What the link that `entry` holds (opened with O_PATH) points to.
bool readLinkAt(int entry, std::string& target)
{
    char buffer[PATH_MAX];
    ssize_t length = readlinkat(entry, "", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) == sizeof buffer)
        return false;
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

// The links of /proc (/dev/stdout leads to one) name a process's open
// files, and their text is no path when the file is a pipe or a socket:
// only the system can follow them.
bool isProcess(int dir)
{
    struct statfs fs{};
    return fstatfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Whether both name the same file.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a path leads: the directory that holds its last name, and the file
// of that name, if there is one.
struct PathEnd {
    Fd dir;  // none where the link of an open file led to the file itself
    std::string dirPath;  // "/" and a name make a path in it; "" for the root
    std::string name;
    Fd file;  // opened with O_PATH; none when the name is free
    struct stat st;
    bool shared;  // dir is sticky and writable by every user
};

// The path of the directory where a relative path starts; "." where it
// is too long to be had.
std::string currentDirectory()
{
    const std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    return cwd ? cwd.get() : ".";
}

// The path of the directory that `name` leads to from `dir`, kept as the
// walk goes: the system cannot give back a path longer than PATH_MAX. It
// holds no links, so a ".." in it leads where the walk went.
std::string stepInto(const std::string& dir, const std::string& name)
{
    return name == "." ? dir : dir + "/" + name;
}

// A name in /tmp, which every user shares, may be another user's link to a
// file of the user's. As the kernel's protected_symlinks does, in a sticky
// world-writable directory a link is followed only when the user or the
// directory's owner owns it; a file with a second name there, which anyone
// can make, is refused too. Elsewhere the path leads where the system's own
// open would go. It is walked one name at a time through descriptors, so
// that nothing can be swapped in between a look and the step it decides.
std::optional<PathEnd> resolvePath(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    std::deque<std::string> names;
    prependNames(names, path);
    Fd dir(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string dirPath = path[0] == '/' ? "" : currentDirectory();
    for (int links = 0; dir && links <= kMostLinks;) {
        const std::string name = names.front();
        names.pop_front();
        struct stat here{}, st{};
        const bool shared = isSharedDirectory(dir.get(), here);
        Fd entry(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry || fstat(entry.get(), &st) != 0) {
            if (!names.empty() || errno != ENOENT)
                return std::nullopt;
            return PathEnd{std::move(dir), dirPath, name, Fd(), {}, shared};
        }
        if (S_ISLNK(st.st_mode)) {
            ++links;
            if (shared && st.st_uid != geteuid() && st.st_uid != here.st_uid) {
                errno = EACCES;
                return std::nullopt;
            }
            if (isProcess(dir.get())) {
                entry = Fd(openat(dir.get(), name.c_str(), O_PATH | O_CLOEXEC));
                if (!entry || fstat(entry.get(), &st) != 0)
                    return std::nullopt;
                if (names.empty())
                    return PathEnd{Fd(), {}, name, std::move(entry), st, false};
                dir = std::move(entry);
                dirPath = stepInto(dirPath, name);
                continue;
            }
            std::string link;
            if (!readLinkAt(entry.get(), link))
                return std::nullopt;
            prependNames(names, link);
            if (link[0] == '/') {
                dir = Fd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                dirPath.clear();
            }
        } else if (!names.empty()) {
            dir = Fd(openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            dirPath = stepInto(dirPath, name);
        } else if (shared && S_ISREG(st.st_mode) && st.st_nlink > 1) {
            errno = EACCES;
            return std::nullopt;
        } else {
            return PathEnd{std::move(dir), dirPath, name, std::move(entry), st, shared};
        }
    }
    if (dir)
        errno = ELOOP;
    return std::nullopt;
}

// Opens the file that the walk found, for writing, if it is still that
// file; ESTALE when another has taken its name since. It is opened without
// waiting, as a FIFO that nobody reads would wait for ever; once open, its
// writes wait for the reader.
Fd openFound(const PathEnd& end, int access)
{
    const int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd fd(end.dir ? openat(end.dir.get(), end.name.c_str(), flags | O_NOFOLLOW)
                  : open(("/proc/self/fd/" + std::to_string(end.file.get())).c_str(), flags));
    struct stat st{};
    if (!fd || fstat(fd.get(), &st) != 0)
        return Fd();
    if (!sameFile(st, end.st)) {
        errno = ESTALE;
        return Fd();
    }
    if (fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return Fd();
    return fd;
}

}  // namespace

// ---- The spool file ----

namespace {

// The existing file at the end of the spool path: in a shared directory
// only the user's own, which is not even opened otherwise, as opening
// another user's FIFO or device may act on it. A regular file is emptied
// once it is open.
Fd openSpoolTarget(const PathEnd& end)
{
    if (end.shared && end.st.st_uid != geteuid()) {
        errno = EACCES;
        return Fd();
    }
    // Opened as fopen's "w+" does, but for a FIFO: the program must not be
    // its own reader, or a full pipe would wait for ever.
    Fd fd = openFound(end, S_ISFIFO(end.st.st_mode) ? O_WRONLY : O_RDWR);
    if (fd && S_ISREG(end.st.st_mode) && ftruncate(fd.get(), 0) != 0)
        return Fd();
    return fd;
}

// The spool file, opened as fopen's "w+" does, under the rules for shared
// directories; a file made where there was none is the user's own.
File openSpoolFile(const char* path)
{
    // A name that changed between the look and the open is looked at again.
    for (int looks = 0; looks <= kMostLinks; ++looks) {
        std::optional<PathEnd> end = resolvePath(path);
        if (!end)
            return nullptr;
        Fd fd = end->file ? openSpoolTarget(*end)
                          : Fd(openat(end->dir.get(), end->name.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            File file(fdopen(fd.get(), "w"));
            if (file)
                fd.release();
            return file;
        }
        if (errno != EEXIST && errno != ELOOP && errno != ESTALE)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

// ---- Result output ----

namespace {

const char* const kNoMemory = "Not enough memory for the result.\n";

// Gathers output so that it reaches its target in few large writes instead
// of one per piece: the spool file, or the result pane, which ends up with
// the same text. What is not flushed is dropped. Where the pane cannot
// take all that waits, only the tables it cannot take are refused.
class ResultOutput {
public:
    explicit ResultOutput(FILE* file = nullptr) : file_(file) {}
    ResultOutput(const ResultOutput&) = delete;
    ResultOutput& operator=(const ResultOutput&) = delete;

    std::string& text() { return pending_; }

    void pieceDone()
    {
        count();
        if (pending_.size() >= kChunk)
            flush();
    }

    // Characters waiting for the pane: it counts characters, not bytes.
    XmTextPosition pendingCharacters() const { return pendingCharacters_; }

    // A place in all the output so far, sent and pending.
    struct Mark {
        size_t bytes;
        XmTextPosition characters;
    };
    // Where the text stands now, to drop what follows if it cannot be finished.
    Mark mark()
    {
        count();
        return {sentBytes_ + pending_.size(), sentCharacters_ + pendingCharacters_};
    }
    // Drops everything after the mark: what waits, and what has gone out
    // since, from the end of its target.
    void dropSince(const Mark& mark)
    {
        if (mark.bytes < sentBytes_) {
            takeBack(sentBytes_ - mark.bytes, sentCharacters_ - mark.characters);
            sentBytes_ = mark.bytes;
            sentCharacters_ = mark.characters;
        }
        pending_.resize(mark.bytes - sentBytes_);
        pendingCharacters_ = mark.characters - sentCharacters_;
        counted_ = pending_.size();
    }

    // The text since the mark is a whole table. One that has gone out in
    // part goes out whole, or not at all; one that waits whole is kept
    // apart, so that it can be refused alone.
    void tableDone(const Mark& start)
    {
        if (sentSince(start))
            flush();
        else if (start.bytes - sentBytes_ < pending_.size())
            tables_.push_back({start.bytes - sentBytes_, pending_.size()});
    }

    // Forgets what waits: a run that failed leaves nothing for the next.
    void drop()
    {
        pending_.clear();
        counted_ = 0;
        pendingCharacters_ = 0;
        tables_.clear();
    }

    void flush()
    {
        if (pending_.empty())
            return;
        count();
        try {
            write(pending_.c_str());
        } catch (const std::bad_alloc&) {
            if (tables_.empty())
                throw;
            flushInPieces();
            return;
        }
        forgetSent(pending_.size());
    }

private:
    // Whether some of the text after the mark has gone out already.
    bool sentSince(const Mark& mark) const { return mark.bytes < sentBytes_; }

    // Where a whole table lies in pending_.
    struct Span {
        size_t begin, end;
    };

    void write(const char* text) { DB_WriteToResult(text, file_ != nullptr, file_); }

    void writePiece(size_t begin, size_t end)
    {
        if (begin < end)
            write(pending_.substr(begin, end - begin).c_str());
    }

    // What waits, a piece at a time: the texts between the tables, and
    // each table or its refusal. A text other than a table that the
    // target cannot take stops it; the rest still waits.
    void flushInPieces()
    {
        size_t sent = 0;
        try {
            for (const Span& table : tables_) {
                writePiece(sent, table.begin);
                sent = table.begin;
                try {
                    writePiece(table.begin, table.end);
                } catch (const std::bad_alloc&) {
                    write(kNoMemory);
                }
                sent = table.end;
            }
            writePiece(sent, pending_.size());
            sent = pending_.size();
        } catch (const std::bad_alloc&) {
            forgetSent(sent);
            throw;
        }
        forgetSent(sent);
    }

    // The first bytes of pending_ have gone out. A table refused among
    // them counts as sent: the marks still in use all lie after it.
    void forgetSent(size_t bytes)
    {
        const XmTextPosition characters = bytes == pending_.size()
                                              ? pendingCharacters_
                                              : static_cast<XmTextPosition>(CharacterCount(pending_.data(), bytes));
        sentBytes_ += bytes;
        sentCharacters_ += characters;
        pending_.erase(0, bytes);
        counted_ = pending_.size();
        pendingCharacters_ -= characters;
        const auto firstLeft =
            std::find_if(tables_.begin(), tables_.end(), [bytes](const Span& table) { return table.begin >= bytes; });
        tables_.erase(tables_.begin(), firstLeft);
        for (Span& table : tables_) {
            table.begin -= bytes;
            table.end -= bytes;
        }
    }

    void count()
    {
        if (file_ == nullptr) {
            pendingCharacters_ += CharacterCount(pending_.data() + counted_, pending_.size() - counted_);
            counted_ = pending_.size();
        }
    }

    // Removes the last text sent: characters from the pane's end, bytes
    // from the file's (a pipe keeps what it got).
    void takeBack(size_t bytes, XmTextPosition characters)
    {
        if (file_ == nullptr) {
            Widget pane = AppWidgetsPtr->resultwindow;
            const XmTextPosition last = XmTextGetLastPosition(pane);
            XmTextReplace(pane, std::max<XmTextPosition>(0, last - characters), last, XS(""));
            return;
        }
        const off_t end = fflush(file_) == 0 ? ftello(file_) : -1;
        if (end < static_cast<off_t>(bytes))
            return;
        const off_t back = end - static_cast<off_t>(bytes);
        if (ftruncate(fileno(file_), back) == 0)
            fseeko(file_, back, SEEK_SET);
    }

    static constexpr size_t kChunk = 4 << 20;
    FILE* file_;
    std::string pending_;
    // Characters in pending_ up to its byte counted_, while the pane is the target.
    size_t counted_ = 0;
    XmTextPosition pendingCharacters_ = 0;
    // What has been handed to the target so far.
    size_t sentBytes_ = 0;
    XmTextPosition sentCharacters_ = 0;
    // The whole tables that wait, in order.
    std::vector<Span> tables_;
};

// Everything the runner and the tuple printer write to the result pane. No
// events are processed during a run, so the pane may get the whole run's
// text at its end: while a run holds it, texts wait here (in pieces of at
// most a few megabytes); otherwise each text goes out once it is complete.
ResultOutput paneOutput;
bool paneHeld = false;

// Holds the pane's output for one run; what the run could not write is
// dropped on every way out.
class PaneHold {
public:
    PaneHold() { paneHeld = true; }
    ~PaneHold()
    {
        paneHeld = false;
        paneOutput.drop();
    }
    PaneHold(const PaneHold&) = delete;
    PaneHold& operator=(const PaneHold&) = delete;
};

void textDone()
{
    if (!paneHeld)
        paneOutput.flush();
}

void writeToPane(std::string_view text)
{
    paneOutput.text() += text;
    paneOutput.pieceDone();
    textDone();
}

// The shrink rule before a row, on the pane as it would stand had every
// piece so far been inserted on its own.
void beforeRow()
{
    Widget pane = AppWidgetsPtr->resultwindow;
    if (XmTextGetLastPosition(pane) + paneOutput.pendingCharacters() > result_pane_limit) {
        paneOutput.flush();
        DB_ShrinkBuffer(pane);
    }
}

void appendCell(std::string& out, const char* text, int width, char separator, bool last)
{
    size_t length = strlen(text);
    out.append(text, length);
    // Padded by what the text takes on screen, so that columns line up.
    if (width > 0) {
        size_t columns = TextColumns(text, length);
        if (columns < static_cast<size_t>(width))
            out.append(width - columns, ' ');
    }
    if (separator != '\0' && !last)
        out += separator;
}

void printTable(ResultOutput& output, const PGresult* result, int headings, int width, char separator)
{
    const int columns = PQnfields(result);
    const int rows = PQntuples(result);
    std::string& out = output.text();
    if (headings) {
        for (int column = 0; column < columns; ++column)
            appendCell(out, PQfname(result, column), width, separator, column == columns - 1);
        out += '\n';
        if (width > 0)
            out.append(static_cast<size_t>(columns) * width, '-');
        out += '\n';
        output.pieceDone();
    }
    for (int row = 0; row < rows; ++row) {
        beforeRow();
        for (int column = 0; column < columns; ++column) {
            // libpq gives "" for a null, but a null pointer must not reach strlen either way.
            const char* value = PQgetvalue(result, row, column);
            appendCell(out, value != nullptr ? value : "", width, separator, column == columns - 1);
        }
        out += '\n';
        output.pieceDone();
    }
    out += '\n';
}

// Writes the table, after the echoed statement; false when there is not
// memory enough to build it, and what was not yet written is dropped.
bool writeTable(ResultOutput& output, std::string_view statement, const PGresult* result, int headings, int echo,
                int width, char separator)
{
    const ResultOutput::Mark start = output.mark();
    try {
        if (echo)
            output.text().append("QUERY: ").append(doubleTrimmed(statement)).append("\n\n");
        if (PQnfields(result) >= 1)
            printTable(output, result, headings, width, separator);
        output.tableDone(start);
        return true;
    } catch (const std::bad_alloc&) {
        output.dropSince(start);
        return false;
    }
}

// The table goes to the spool file, made anew for it; the pane says how that went.
void spoolTable(std::string_view statement, const PGresult* result, const char* spool_path, int headings,
                int echo, int width, char separator)
{
    WriteSignalsIgnored quiet;
    File file = openSpoolFile(spool_path);
    if (!file) {
        writeToPane(std::string("Error opening/creating file: ") + spool_path + "\n");
        return;
    }
    ResultOutput output(file.get());
    const bool written = writeTable(output, statement, result, headings, echo, width, separator);
    if (written)
        output.flush();
    else
        writeToPane(kNoMemory);
    if (!closeFile(file))
        writeToPane(std::string("Error closing file: ") + spool_path + "\n");
    else if (written)
        writeToPane("Query finished.\n");
}

// Drops whole lines from the top of a text widget until it holds at most
// `keep` characters; a single line is never cut.
void dropLinesAbove(Widget w, XmTextPosition keep)
{
    const XmTextPosition last = XmTextGetLastPosition(w);
    if (last <= keep)
        return;
    // Dropping lines one at a time from the top stops at the first line end
    // from which at most `keep` characters follow: cut there in one go.
    XmTextPosition lineEnd;
    if (!XmTextFindString(w, last - keep - 1, XS("\n"), XmTEXT_FORWARD, &lineEnd) &&
        !XmTextFindString(w, last - keep - 1, XS("\n"), XmTEXT_BACKWARD, &lineEnd))
        return;  // a single line: never cut part of one
    XmTextReplace(w, 0, lineEnd + 1, XS(""));
}

// Whatever the pane gets, it must be able to hold. Once a text would take
// it past that, the oldest lines go, down to three quarters of it, so that
// they do not go again a line at a time; a text larger than that keeps its
// last lines. A single line longer than the room loses its start. Returns
// what of the text is to be inserted.
const char* makeRoom(Widget pane, const char* text)
{
    const XmTextPosition last = XmTextGetLastPosition(pane);
    const size_t bytes = strlen(text);
    // A character takes at least a byte: most texts need no count.
    if (last + static_cast<long>(bytes) <= text_widget_capacity)
        return text;
    long characters = static_cast<long>(CharacterCount(text, bytes));
    if (last + characters <= text_widget_capacity)
        return text;
    const long room = text_widget_capacity / 4 * 3;
    if (characters <= room) {
        const long keep = room - characters;
        dropLinesAbove(pane, keep);
        const XmTextPosition left = XmTextGetLastPosition(pane);
        if (left > keep)
            XmTextReplace(pane, 0, left - keep, XS(""));
        return text;
    }
    XmTextSetString(pane, nullptr);
    for (const char* lineEnd; characters > room && (lineEnd = strchr(text, '\n')) != nullptr; text = lineEnd + 1)
        characters -= static_cast<long>(CharacterCount(text, lineEnd + 1 - text));
    if (characters > room)
        text += CharacterOffset(text, strlen(text), static_cast<size_t>(characters - room));
    return text;
}

}  // namespace

void DB_WriteToResult(const char* text, int to_file, FILE* file)
{
    if (to_file) {
        fputs(text, file);
        return;
    }
    Widget pane = AppWidgetsPtr->resultwindow;
    // The toolkit would end the program where the pane cannot take the
    // text; a table that meets this is taken back like any other that
    // runs out of memory.
    if (!TextWidgetCanTake(text, XmTextGetLastPosition(pane)))
        throw std::bad_alloc();
    XmTextInsert(pane, XmTextGetLastPosition(pane), XS(makeRoom(pane, text)));
    XmTextShowPosition(pane, XmTextGetLastPosition(pane) + 1);
}

void DB_ShrinkBuffer(Widget w)
{
    dropLinesAbove(w, result_pane_limit - 1);
}

void DB_PrintTuples(std::string_view statement, const PGresult* result, const char* spool_path, int spool,
                    int headings, int echo, int width, char separator)
{
    if (spool) {
        spoolTable(statement, result, spool_path, headings, echo, width, separator);
        return;
    }
    if (!writeTable(paneOutput, statement, result, headings, echo, width, separator))
        writeToPane(kNoMemory);
    textDone();
}

// ---- Running statements ----

namespace {

std::string editText()
{
    Widget edit = AppWidgetsPtr->sqlwindow;
    const long selected = SelectedCharacters(edit);
    CheckTextWidgetCanGive(selected > 0 ? selected : XmTextGetLastPosition(edit));
    XtString text(selected > 0 ? XmTextGetSelection(edit) : XmTextGetString(edit));
    return text ? text.get() : "";
}

int toggleState(Widget toggle)
{
    return XmToggleButtonGetState(toggle) ? 1 : 0;
}

void printRows(std::string_view statement, PGresult* result)
{
    AppWidgetsRec* w = AppWidgetsPtr;
    char separator = static_cast<char>(GetColSeparator());
    int width = col_width;
    int echo = toggleState(w->echoqy);
    int headings = toggleState(w->colheadings);
    int spool = toggleState(w->spoolresults);
    DB_PrintTuples(statement, result, spool_file.c_str(), spool, headings, echo, width, separator);
}

void handleResult(std::string_view statement, PGresult* result);

// Once a COPY's data are through, the server's answer (its tag or its
// error) is still to be read; it is shown like any other result.
void showRemainingResults(std::string_view statement)
{
    for (Result next(PQgetResult(db), PQclear); next; next.reset(PQgetResult(db)))
        handleResult(statement, next.get());
}

void handleResult(std::string_view statement, PGresult* result)
{
    switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
        writeToPane(std::string(PQcmdStatus(result)) + "\n\n");
        break;
    case PGRES_TUPLES_OK:
        printRows(statement, result);
        break;
    case PGRES_COPY_OUT:
        DB_HandleCopyOut(result);
        showRemainingResults(statement);
        break;
    case PGRES_COPY_IN:
        DB_HandleCopyIn(result);
        showRemainingResults(statement);
        break;
    case PGRES_BAD_RESPONSE:
    case PGRES_NONFATAL_ERROR:
    case PGRES_FATAL_ERROR:
        writeToPane(PQerrorMessage(db));
        break;
    default:
        break;
    }
}

void reportNotification()
{
    PGnotify* notify = PQnotifies(db);
    if (notify == nullptr)
        return;
    writeToPane(std::string("ASYNC NOTIFY of '") + notify->relname + "' from backend pid '" +
                std::to_string(notify->be_pid) + "' received");
    PQfreemem(notify);
}

}  // namespace

namespace {

// Read before each statement: a SET earlier in the same run changes how
// the server reads the literals of the next one.
bool standardConformingStrings()
{
    const char* value = PQparameterStatus(db, "standard_conforming_strings");
    return value == nullptr || strcmp(value, "off") != 0;
}

int runStatements(const std::string& text)
{
    size_t p = 0;
    while (p < text.size()) {
        size_t end = DB_StatementEnd(text, p, standardConformingStrings());
        std::string statement = text.substr(p, end - p) + ";";
        p = end + 1;
        doubleTrim(statement);
        Result result(PQexec(db, statement.c_str()), PQclear);
        if (!result) {
            writeToPane(PQerrorMessage(db));
            return 0;
        }
        handleResult(statement, result.get());
        result.reset();
        reportNotification();
    }
    return 1;
}

}  // namespace

int DB_SubmitQy()
{
    if (!connected) {
        ErrorMsg("Query", "No Connection to database.");
        return 0;
    }
    std::string text = editText();
    doubleTrim(text);
    if (text.empty())
        return 0;

    BusyState busy;
    PaneHold hold;
    int finished;
    try {
        finished = runStatements(text);
    } catch (...) {
        // What the run wrote comes before whatever the caller says of the failure.
        paneOutput.flush();
        throw;
    }
    paneOutput.flush();
    return finished;
}

// ---- COPY data through the standard streams ----

namespace {

// Standard output was closed when the program started: COPY OUT has
// nowhere to write.
bool stdoutMissing = false;

// A line piece of at most 8191 characters, and room for its line end.
constexpr int kCopyLine = 8192;

// The line that ends COPY data in both directions; libpq gives it at the
// end of COPY OUT too.
const char* const kEndMarker = "\\.";

// The end marker as a user's input line; a file with CRLF line ends
// carries it as "\.\r".
bool isEndMarker(const char* line, size_t length)
{
    return (length == 2 || (length == 3 && line[2] == '\r')) && memcmp(line, kEndMarker, 2) == 0;
}

enum class PieceEnd { Full, LineEnd, Input, ReadError };

// The next piece of an input line, without its line end. Nothing else
// reads standard input meanwhile, so the stream need not be locked for
// every character. After a ReadError, errno says why.
PieceEnd readPiece(char* piece, size_t& length)
{
    length = 0;
    while (length < kCopyLine - 1) {
        int c = getc_unlocked(stdin);
        if (c == EOF)
            return ferror(stdin) ? PieceEnd::ReadError : PieceEnd::Input;
        if (c == '\n')
            return PieceEnd::LineEnd;
        piece[length++] = static_cast<char>(c);
    }
    return PieceEnd::Full;
}

// Sends the lines gathered so far; false when the connection took none.
bool sendBatch(std::string& batch)
{
    bool sent = batch.empty() || PQputnbytes(db, batch.data(), static_cast<int>(batch.size())) == 0;
    batch.clear();
    return sent;
}

// Sends standard input up to the end marker or the end of input; 0, or the
// errno of a read that failed, which leaves the rest of the data unsent.
int copyInput()
{
    fflush(stdin);
    // Every line goes as it was read, an empty first line too: in a table
    // of one text column it is a row, as COPY OUT writes an empty text.
    char line[kCopyLine];
    // Lines go to the server several to a message, as psql sends them: a
    // message a line costs the server more than the rows themselves.
    std::string batch;
    batch.reserve(2 * kCopyLine);
    bool lineStart = true;
    for (;;) {
        size_t length;
        PieceEnd end = readPiece(line, length);
        if (end == PieceEnd::ReadError)
            return errno;
        if (end == PieceEnd::LineEnd && lineStart && isEndMarker(line, length))
            break;
        // Nothing is added at the input's end: the server takes an unfinished
        // last line, and a "\n" after lines ended by "\r" alone would be a
        // second style of line end. An unfinished "\." goes as data, as psql sends it.
        if (end == PieceEnd::LineEnd)
            line[length++] = '\n';
        batch.append(line, length);
        // A connection that broke takes no more: the rest stays on standard input.
        if (batch.size() >= kCopyLine && !sendBatch(batch))
            return 0;
        if (end == PieceEnd::Input)
            break;
        lineStart = end == PieceEnd::LineEnd;
    }
    sendBatch(batch);
    return 0;
}

}  // namespace

void DB_OpenMissingStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            stdoutMissing = stdoutMissing || fd == STDOUT_FILENO;
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

int DB_HandleCopyOut(PGresult*)
{
    WriteSignalsIgnored quiet;
    clearerr(stdout);
    char line[kCopyLine];
    // Rows for a standard output that was closed go nowhere, and that is said.
    int writeError = stdoutMissing ? EBADF : 0;
    bool lineStart = true;
    int got;
    // After a failed write the rest is still read, so the server finishes the COPY.
    while ((got = PQgetline(db, line, kCopyLine)) != -1) {
        if (lineStart && strcmp(line, kEndMarker) == 0)
            break;
        if (writeError == 0 && (fputs(line, stdout) == EOF || (got == 0 && putc('\n', stdout) == EOF)))
            writeError = errno;
        lineStart = got == 0;
    }
    if (got == -1 && !lineStart && writeError == 0 && putc('\n', stdout) == EOF)
        writeError = errno;
    if (fflush(stdout) == EOF && writeError == 0)
        writeError = errno;
    if (ferror(stdout) && writeError == 0)
        writeError = EIO;
    if (writeError != 0)
        writeToPane(std::string("Error writing to standard output: ") + strerror(writeError) + "\n");
    if (got == -1) {
        // The connection was lost before the end marker. PQendcopy takes the
        // error result that would say it a second time and leaves libpq idle,
        // so the next statement finds no connection.
        writeToPane(PQerrorMessage(db));
        PQendcopy(db);
    }
    return got == -1 || writeError != 0 ? 1 : 0;
}

int DB_HandleCopyIn(PGresult*)
{
    int readError = copyInput();
    // The end of input (a terminal's Ctrl-D) or a read error ends this COPY
    // only: the next one reads on, as in psql.
    clearerr(stdin);
    if (readError == 0) {
        // The end of the data goes as libpq's own message, not as a marker
        // line: after CRLF lines the server refuses a marker ended by "\n".
        // Unlike PQendcopy, this leaves the server's answer for the runner
        // to show.
        return PQputCopyEnd(db, nullptr) == 1 ? 0 : 1;
    }
    // Ending with an error makes the server roll back the rows it has.
    const char* reason = strerror(readError);
    writeToPane(std::string("Error reading from standard input: ") + reason + "\n");
    PQputCopyEnd(db, reason);
    return 1;
}

// ---- Buffers in the edit pane ----

LLIST_Node* DB_OpenScratchBuffer()
{
    LLIST_Node* buffer = LLIST_Insert(0, "scratch", buffer_tail);
    if (buffer == nullptr)
        ErrorMsg("New", "Not enough memory to open buffer.");
    return buffer;
}

LLIST_Node* DB_SetBuffer(LLIST_Node* buffer)
{
    Widget edit = AppWidgetsPtr->sqlwindow;
    XmTextSetSource(edit, XmTextGetSource(buffer->text), 0, 0);
    XmTextSetSource(buffer->text, XmTextGetSource(edit), 0, 0);
    DB_SetTitle(buffer->name.c_str());
    return buffer;
}

void DB_SetTitle(const char* name)
{
    // Built to the name's full length: a long path is shown whole.
    std::string title = std::string("KORVU - ") + name;
    XtVaSetValues(AppWidgetsPtr->toplevel, XmNtitle, title.c_str(), nullptr);
}

void DB_WriteToBuffer(const char* text, Widget widget)
{
    XmTextInsert(widget, XmTextGetLastPosition(widget), XS(text));
}

void DB_DeleteBuffer(LLIST_Node* buffer)
{
    LLIST_Node* shown;
    if (LLIST_Count() == 1) {
        // Without a new buffer to show, the delete is refused: the list
        // never becomes empty.
        shown = DB_OpenScratchBuffer();
        if (shown == nullptr)
            return;
    } else if (buffer->prev == buffer_head)
        shown = buffer->next;
    else
        shown = buffer->prev;
    buffer_curr = DB_SetBuffer(shown);
    LLIST_Delete(buffer);
}

int DB_ChkModBuffers()
{
    for (const LLIST_Node* buffer = buffer_head->next; buffer != buffer_tail; buffer = buffer->next)
        if (buffer->modified == 1)
            return 1;
    return 0;
}

// ---- SQL files ----

namespace {

const char* const kNoMemoryToOpen = "Not enough memory to open file :\n";

void fileError(const char* title, const char* what, const std::string& path)
{
    ErrorMsg(title, (what + path).c_str());
}

// Why a file is not opened when it is no regular file: a device may give
// bytes for ever, a FIFO waits for a writer, and neither holds a text that
// could be saved back. Null for a regular file.
const char* notRegular(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "File is a directory, not a regular file:\n";
    if (S_ISFIFO(mode))
        return "File is a FIFO, not a regular file:\n";
    if (S_ISSOCK(mode))
        return "File is a socket, not a regular file:\n";
    return "File is a device, not a regular file:\n";
}

// The whole file; false after a read error, which must not pass for the
// end of the file. Throws std::bad_alloc when it does not fit in memory.
bool readAll(int fd, off_t size, std::string& text)
{
    text.reserve(static_cast<size_t>(size));
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        text.append(chunk, static_cast<size_t>(n));
    }
}

// Whether every byte belongs to a whole character of the locale's encoding:
// the text widget would silently drop the rest. Every encoding a locale can
// have keeps ASCII as single bytes, so only the others are decoded.
bool isLocaleText(const std::string& text)
{
    if (MB_CUR_MAX == 1)
        return true;
    mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t n = mbrtowc(nullptr, text.data() + i, text.size() - i, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
            return false;
        i += n;
    }
    return true;
}

// Why the edit pane cannot hold the text byte for byte; empty when it can.
std::string refusal(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        return "File contains NUL bytes, which the edit pane cannot hold:\n";
    if (!isLocaleText(text))
        return std::string("File is not valid ") + nl_langinfo(CODESET) + " text:\n";
    // More than a text widget holds would end the program. A character takes
    // at least a byte, so most texts need no count.
    const auto capacity = static_cast<size_t>(text_widget_capacity);
    if (text.size() > capacity && CharacterCount(text.data(), text.size()) > capacity)
        return kNoMemoryToOpen;
    // So would a lack of memory for it.
    if (!TextWidgetCanTake(text))
        return kNoMemoryToOpen;
    return "";
}

// Reads and checks the whole text before a buffer is made, so that nothing
// partial or lossy is ever shown; why it cannot be shown, empty when it can.
std::string loadText(int fd, off_t size, std::string& text)
{
    try {
        return readAll(fd, size, text) ? refusal(text) : "Error reading file:\n";
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {  // larger than a string can be
    }
    std::string().swap(text);  // what was read goes before the message needs memory
    return kNoMemoryToOpen;
}

}  // namespace

int DB_OpenFile(const char* path)
{
    // Looked at before it is opened: opening acts on some files, it
    // releases a FIFO's waiting writer and rewinds a tape.
    struct stat st{};
    if (stat(path, &st) != 0) {
        fileError("Open File", "Error opening: ", path);
        return 0;
    }
    if (const char* why = notRegular(st.st_mode)) {
        fileError("Open File", why, path);
        return 0;
    }
    // Opened without waiting all the same, and checked to be still the
    // regular file looked at: the name may have been given to another
    // meanwhile, and an inode number to a new file.
    Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened{};
    if (!fd || fstat(fd.get(), &opened) != 0 || !sameFile(st, opened) || !S_ISREG(opened.st_mode)) {
        fileError("Open File", "Error opening: ", path);
        return 0;
    }
    BusyState busy;
    std::string text;
    const std::string why = loadText(fd.get(), opened.st_size, text);
    if (!why.empty()) {
        fileError("Open File", why.c_str(), path);
        return 0;
    }
    if (!fd.close()) {
        fileError("Open File", "Error closing file:\n", path);
        return 0;
    }
    LLIST_Node* buffer = LLIST_Insert(0, path, buffer_tail);
    if (buffer == nullptr) {
        fileError("Open File", kNoMemoryToOpen, path);
        return 0;
    }
    // Shown while still empty, then filled in one insertion: handing the
    // edit pane a full text source costs more than the insertion itself.
    buffer_curr = DB_SetBuffer(buffer);
    DB_WriteToBuffer(text.c_str(), buffer->text);
    return 1;
}

namespace {

// A text handed to `take` a piece at a time, as often as it is asked for;
// false when a piece cannot be had or `take` refuses one.
using PieceSink = std::function<bool(const char* data, size_t size)>;
using TextPieces = std::function<bool(const PieceSink& take)>;

// A text widget's whole text, taken from it a piece at a time: each piece
// is written while it is fresh in the cache, and no copy of the whole text
// is made.
TextPieces widgetText(Widget text)
{
    return [text](const PieceSink& take) {
        constexpr int kPiece = 1 << 18;  // characters
        const XmTextPosition last = XmTextGetLastPosition(text);
        std::string piece(static_cast<size_t>(kPiece) * MB_CUR_MAX + 1, '\0');
        for (XmTextPosition at = 0; at < last; at += kPiece) {
            const int count = static_cast<int>(std::min<XmTextPosition>(kPiece, last - at));
            CheckTextWidgetCanGive(count);
            if (XmTextGetSubstring(text, at, count, static_cast<int>(piece.size()), piece.data()) != XmCOPY_SUCCEEDED) {
                errno = ENOMEM;  // the toolkit could not give it
                return false;
            }
            if (!take(piece.data(), strlen(piece.data())))
                return false;
        }
        return true;
    };
}

TextPieces stringText(std::string_view text)
{
    return [text](const PieceSink& take) { return take(text.data(), text.size()); };
}

// Writes all of the data: where the file stands, or at the offset `*at`
// when it is given, which then tells how far the data got.
bool writeAll(int fd, std::string_view data, off_t* at = nullptr)
{
    while (!data.empty()) {
        ssize_t n = at ? pwrite(fd, data.data(), data.size(), *at) : write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
        if (at)
            *at += n;
    }
    return true;
}

bool writeText(int fd, const TextPieces& text)
{
    return text([fd](const char* data, size_t size) { return writeAll(fd, std::string_view(data, size)); });
}

// The whole text, taken before a byte of the file changes.
bool collectText(const TextPieces& text, std::string& whole)
{
    return text([&whole](const char* data, size_t size) {
        whole.append(data, size);
        return true;
    });
}

// Copies the first `length` bytes of one file over the start of another.
// It takes no memory, so it may run while a file's old text is written over.
bool copyBytes(int from, int to, off_t length)
{
    char buffer[1 << 16];
    for (off_t at = 0; at < length;) {
        const ssize_t n = pread(from, buffer, static_cast<size_t>(std::min<off_t>(sizeof buffer, length - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;  // shorter than it was
        if (n <= 0 || !writeAll(to, std::string_view(buffer, static_cast<size_t>(n)), &at))
            return false;
    }
    return true;
}

Saved writeFailed(Saved::Left left, int error, std::string copy = {})
{
    return Saved{Saved::WriteFailed, left, error, std::move(copy)};
}

Saved openFailed()
{
    return Saved{Saved::OpenFailed, Saved::Left::Unchanged, errno, {}};
}

// Syncs a directory, so that a name just given in it survives a power cut.
// One the user may not read cannot be opened for that, and some file
// systems keep no sync of a directory: there is nothing more to do there.
bool syncDirectory(int dir)
{
    Fd opened(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened)
        return errno == EACCES;
    return fsync(opened.get()) == 0 || errno == EINVAL;
}

// How a rename went: done, refused (the old name stays), or done but the
// directory's sync failed.
enum class Rename { Done, Refused, Unsynced };

// A new file in a directory, under a name that nobody can have taken
// first, made with `mode` as the umask or the directory's default ACL
// leave it; removed when it goes, unless it was renamed or kept. Its path
// is known from the start: nothing is asked of the system for it once a
// file is being written over.
class TemporaryFile {
public:
    TemporaryFile(int dir, const std::string& dirPath, mode_t mode) : dir_(fcntl(dir, F_DUPFD_CLOEXEC, 0))
    {
        static std::mt19937_64 random(std::random_device{}());
        for (int tries = 0; dir_ && !fd_ && tries < 100; ++tries) {
            char suffix[17];
            snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
            name_ = std::string(".korvu-") + suffix;
            fd_ = Fd(openat(dir_.get(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (!fd_ && errno != EEXIST)
                break;
        }
        made_ = bool(fd_);
        if (made_)
            path_ = dirPath + "/" + name_;
    }
    ~TemporaryFile()
    {
        if (made_)
            unlinkat(dir_.get(), name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    bool made() const { return made_; }
    int fd() const { return fd_.get(); }
    bool write(const TextPieces& text) { return writeText(fd(), text); }
    // Synced and closed.
    bool sync() { return fsync(fd()) == 0 && fd_.close(); }
    // Gives it the target's name, a file of that name replaced unless
    // `flags` say RENAME_NOREPLACE, and syncs the directory.
    Rename renameTo(const std::string& target, unsigned flags)
    {
        int result = renameat2(dir_.get(), name_.c_str(), dir_.get(), target.c_str(), flags);
        if (result != 0 && errno == EINVAL && flags != 0)  // a file system that cannot refuse to replace
            result = renameat(dir_.get(), name_.c_str(), dir_.get(), target.c_str());
        if (result != 0)
            return Rename::Refused;
        made_ = false;
        return syncDirectory(dir_.get()) ? Rename::Done : Rename::Unsynced;
    }
    // Left where it is; its path.
    std::string keep()
    {
        made_ = false;
        return std::move(path_);
    }

private:
    Fd dir_;
    std::string name_;
    std::string path_;
    Fd fd_;
    bool made_;
};

// Where temporary files go: $TMPDIR, else /tmp.
std::string temporaryDirectory()
{
    const char* dir = getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A synced copy of the file's old text: beside it where its directory
// takes one, else in the temporary directory. None where no copy can be
// made; errno says why.
std::unique_ptr<TemporaryFile> copyOldText(const PathEnd& end, off_t size)
{
    Fd reader = openFound(end, O_RDONLY);
    if (!reader)
        return nullptr;
    const std::string tmp = temporaryDirectory();
    Fd elsewhere(open(tmp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::pair<int, const std::string&> places[] = {{end.dir.get(), end.dirPath}, {elsewhere.get(), tmp}};
    for (const auto& [dir, dirPath] : places) {
        if (dir < 0)
            continue;
        auto copy = std::make_unique<TemporaryFile>(dir, dirPath, 0600);
        if (copy->made() && copyBytes(reader.get(), copy->fd(), size) && fsync(copy->fd()) == 0 &&
            syncDirectory(dir))
            return copy;
    }
    return nullptr;
}

// Writes the text over an old one of `oldSize` bytes. The file grows to
// the new length first, synced, so that a lack of room is mostly met
// before a byte of the old text changes; then the old text is written
// over, cut to length and synced. `touched` is how much of it may have
// changed.
bool writeOver(int fd, std::string_view text, off_t oldSize, off_t& touched)
{
    const auto newSize = static_cast<off_t>(text.size());
    touched = 0;
    off_t end = oldSize;
    if (newSize > oldSize && !(writeAll(fd, text.substr(static_cast<size_t>(oldSize)), &end) && fsync(fd) == 0))
        return false;
    if (!writeAll(fd, text.substr(0, static_cast<size_t>(std::min(oldSize, newSize))), &touched))
        return false;
    touched = oldSize;
    return ftruncate(fd, newSize) == 0 && fsync(fd) == 0;
}

// Puts back from its copy what of the old text was written over, and the
// old length where it changed, synced. A file whose length did not change
// is not cut: where it shares a block with another file (XFS's reflinks),
// even a cut to the length it has needs room.
bool putBack(int copy, int fd, off_t touched, off_t oldSize)
{
    struct stat st{};
    if (!copyBytes(copy, fd, touched) || fstat(fd, &st) != 0)
        return false;
    return (st.st_size == oldSize || ftruncate(fd, oldSize) == 0) && fsync(fd) == 0;
}

// Writes a regular file where it stands. Its old text is copied first, so
// that whatever fails while it is written over (a full disk, a quota, a
// copy-on-write file system, a size limit, a sync) it is put back; where
// even that fails, the copy stays. The whole text is taken before: nothing
// that can fail for memory runs once the file is written.
Saved writeInPlace(const PathEnd& end, Fd& fd, const TextPieces& pieces)
{
    std::string text;
    struct stat st{};
    if (!collectText(pieces, text) || fstat(fd.get(), &st) != 0)
        return writeFailed(Saved::Left::Unchanged, errno);
    const std::unique_ptr<TemporaryFile> old = copyOldText(end, st.st_size);
    if (!old)
        return writeFailed(Saved::Left::Unchanged, errno);
    off_t touched = 0;
    if (writeOver(fd.get(), text, st.st_size, touched)) {
        if (fd.close())
            return Saved{};
        const int error = errno;
        // Closed, it can no longer be put back.
        return writeFailed(Saved::Left::InCopy, error, old->keep());
    }
    const int error = errno;
    if (putBack(old->fd(), fd.get(), touched, st.st_size))
        return writeFailed(Saved::Left::Unchanged, error);
    return writeFailed(Saved::Left::InCopy, error, old->keep());
}

// The names of a file's extended attributes; none when they cannot be had.
std::optional<std::vector<std::string>> extendedAttributeNames(int fd)
{
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0 && errno == ENOTSUP)
        return std::vector<std::string>();  // the file system has none
    if (size < 0)
        return std::nullopt;
    std::string list(static_cast<size_t>(size), '\0');
    size = flistxattr(fd, list.data(), list.size());
    if (size < 0)
        return std::nullopt;
    std::vector<std::string> names;
    for (size_t at = 0; at < static_cast<size_t>(size); at += names.back().size() + 1)
        names.emplace_back(list.c_str() + at);
    return names;
}

// Gives `to` exactly the extended attributes of `from` (a POSIX ACL is
// one), also taking away what it has and `from` lacks, such as the ACL a
// new file takes from its directory's default ACL; false when one cannot
// be had, given or taken away.
bool sameExtendedAttributes(int from, int to)
{
    const std::optional<std::vector<std::string>> names = extendedAttributeNames(from);
    const std::optional<std::vector<std::string>> gained = extendedAttributeNames(to);
    if (!names || !gained)
        return false;
    for (const std::string& name : *gained)
        if (std::find(names->begin(), names->end(), name) == names->end() && fremovexattr(to, name.c_str()) != 0)
            return false;
    std::string value;
    for (const std::string& name : *names) {
        ssize_t length = fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0)
            return false;
        value.resize(static_cast<size_t>(length));
        length = fgetxattr(from, name.c_str(), value.data(), value.size());
        if (length < 0 || fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(length), 0) != 0)
            return false;
    }
    return true;
}

// Gives a new file, after its text, the old one's extended attributes (a
// file capability among them) and mode (the setuid and setgid bits among
// them): a write takes those away. The mode last: it holds an ACL's mask,
// which giving or taking the ACL sets. False when the system keeps one of
// them from it.
bool takeAttributes(int fd, const struct stat& old, int oldFd)
{
    return sameExtendedAttributes(oldFd, fd) && fchmod(fd, old.st_mode & 07777) == 0;
}

// Whether a write failed for want of room: a full disk, a quota, the size
// limit.
bool lacksRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// How writing a file where there was none went. Another file may have
// taken the name meanwhile: then the path is to be walked again.
struct NewFile {
    bool nameTaken;
    Saved saved;
};

// A file made where there was none gets its mode as "w+" would give it:
// 0666 at the create, and no change after it.
NewFile writeNewFile(const PathEnd& end, const TextPieces& text)
{
    TemporaryFile file(end.dir.get(), end.dirPath, 0666);
    if (!file.made())
        return {false, openFailed()};
    if (!file.write(text) || !file.sync())
        return {false, writeFailed(Saved::Left::NotMade, errno)};
    const Rename renamed = file.renameTo(end.name, RENAME_NOREPLACE);
    if (renamed == Rename::Unsynced)
        return {false, writeFailed(Saved::Left::Unsynced, errno)};
    if (renamed == Rename::Refused && errno == EEXIST)
        return {true, {}};
    if (renamed == Rename::Refused)
        return {false, writeFailed(Saved::Left::NotMade, errno)};
    return {false, Saved{}};
}

// How a save by rename went. It gives way to a write in place where the
// new file cannot be all that the old one is (the user may not give it
// the owner, the group or an attribute), cannot be renamed over it (a
// sticky directory, a file mounted on the name) or finds no room, which
// the old one may have.
struct ByRename {
    bool gaveWay;
    Saved saved;
};

// Writes a new file beside the old one, with all that the old one is, and
// renames it over.
ByRename replaceByRename(const PathEnd& end, int oldFd, const TextPieces& text)
{
    const ByRename inPlace{true, {}};
    auto notWritten = [&](int error) {
        return lacksRoom(error) ? inPlace : ByRename{false, writeFailed(Saved::Left::Unchanged, error)};
    };
    // Unreadable to others until it has the old file's mode.
    TemporaryFile file(end.dir.get(), end.dirPath, 0600);
    // The owner first, which a write does not change: an owner the user
    // may not give costs no text written for nothing.
    if (!file.made() || fchown(file.fd(), end.st.st_uid, end.st.st_gid) != 0)
        return inPlace;
    if (!file.write(text))
        return notWritten(errno);
    if (!takeAttributes(file.fd(), end.st, oldFd))
        return inPlace;
    if (!file.sync())
        return notWritten(errno);
    const Rename renamed = file.renameTo(end.name, 0);
    if (renamed == Rename::Refused)
        return inPlace;
    if (renamed == Rename::Unsynced)
        return {false, writeFailed(Saved::Left::Unsynced, errno)};
    return {false, Saved{}};
}

// The one choice between a new file renamed over a regular file and
// writing it where it stands: a file with a second name would lose it, and
// a rename gives way where it would lose more or finds no room.
Saved replaceFile(const PathEnd& end, Fd& fd, const TextPieces& text)
{
    if (end.dir && end.st.st_nlink == 1) {
        const ByRename renamed = replaceByRename(end, fd.get(), text);
        if (!renamed.gaveWay)
            return renamed.saved;
    }
    return writeInPlace(end, fd, text);
}

Saved writeExistingFile(const PathEnd& end, const TextPieces& text)
{
    // What cannot be opened for writing is not replaced either.
    Fd fd = openFound(end, O_WRONLY);
    if (!fd)
        return openFailed();
    if (S_ISREG(end.st.st_mode))
        return replaceFile(end, fd, text);
    // Devices and FIFOs are written as they stand.
    const bool written = writeText(fd.get(), text);
    const int error = errno;
    if (fd.close() && written)
        return Saved{};
    return writeFailed(Saved::Left::InPart, written ? errno : error);
}

// Writes the text to the file that `path` names, so that a failure at any
// step costs no old text.
Saved writeFile(const std::string& path, const TextPieces& text)
{
    BusyState busy;
    WriteSignalsIgnored quiet;
    // A file that takes a free name while the new one is written is saved
    // over as any other.
    for (int looks = 0; looks <= kMostLinks; ++looks) {
        std::optional<PathEnd> end = resolvePath(path);
        if (!end)
            return openFailed();
        if (end->file)
            return writeExistingFile(*end, text);
        const NewFile made = writeNewFile(*end, text);
        if (!made.nameTaken)
            return made.saved;
    }
    return openFailed();
}

}  // namespace

Saved DB_WriteFile(const std::string& path, std::string_view text)
{
    return writeFile(path, stringText(text));
}

std::string DB_WriteFailure(const Saved& saved)
{
    // In the order of Saved::Left.
    static const char* const kLeft[] = {"The file is unchanged.", "No file was made.",
                                        "The text may have been written in part.",
                                        "The file holds the new text, which may not be on the disk yet.",
                                        "Its old text is kept in "};
    static_assert(std::size(kLeft) == static_cast<size_t>(Saved::Left::InCopy) + 1);
    const std::string copy = saved.left == Saved::Left::InCopy ? saved.copy + "." : "";
    return kLeft[static_cast<int>(saved.left)] + copy + "\n" + strerror(saved.error);
}

int DB_SaveFile(LLIST_Node* buffer)
{
    const std::string name = buffer->name;
    const Saved saved = writeFile(name, widgetText(buffer->text));
    if (saved.result == Saved::OpenFailed) {
        fileError("Save", "Error opening: ", name);
        return 0;
    }
    if (saved.result == Saved::WriteFailed) {
        fileError("Save", "Error closing file: ", name + "\n" + DB_WriteFailure(saved));
        return 0;
    }
    buffer->modified = 0;
    DB_SetTitle(name.c_str());
    setMessageLine("Saved file: " + name);
    return 1;
}

// ---- Printing ----

namespace {

// One word for the shell, whatever the name holds.
std::string shellQuoted(const std::string& s)
{
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The temporary file goes once the print is over, however it ended.
class TempFileRemover {
public:
    explicit TempFileRemover(const std::string& name) : name_(name) {}
    ~TempFileRemover() { unlink(name_.c_str()); }
    TempFileRemover(const TempFileRemover&) = delete;
    TempFileRemover& operator=(const TempFileRemover&) = delete;

private:
    std::string name_;
};

}  // namespace

void DB_PrintBuffer(LLIST_Node* buffer, const char* command)
{
    // Made and opened in one step, readable by the user alone: nobody can
    // slip a file or a link in under the name.
    const std::string pattern = temporaryDirectory() + "/korvuXXXXXX";
    std::string name = pattern;
    Fd fd(mkstemp(name.data()));
    if (!fd) {
        ErrorMsg("Print", ("Error opening tmp file: " + pattern).c_str());
        return;
    }
    TempFileRemover remover(name);
    // A cut file must not be printed: every write and the close are checked.
    bool written;
    {
        WriteSignalsIgnored quiet;  // for the write only: the command keeps its own
        written = writeText(fd.get(), widgetText(buffer->text));
    }
    if (!fd.close() || !written) {
        ErrorMsg("Print", ("Error closing tmp file: " + name).c_str());
        return;
    }
    // The command is the user's own line, options and all; its status is
    // not looked at, the command speaks for itself.
    std::string line = std::string(command) + " " + shellQuoted(name);
    system(line.c_str());
}
