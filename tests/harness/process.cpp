/*
 * Runs the program under test and drives it over X for end-to-end tests. Program forks and execs a
 * binary with a chosen environment and standard streams, captures output into a temporary
 * directory and reaps or kills the child. Free functions find windows by title and WM_CLASS
 * instance, send synthetic focus, key and close events, remap spare keycodes so any text can be
 * typed, locate the two text panes and read a selection. PrivateDisplay starts an Xvfb of its own.
 * ProgramTest ties these together with a fresh home directory and a per-process instance name.
 */
#include <gtest/gtest.h>

#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "support.h"

Program::Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const std::string& binary, ProgramStreams streams)
{
    // The directory holds the child's out and err files, unless streams are passed in, and the
    // destructor removes it.
    char dir[] = "/tmp/korvu-proc-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        throw std::runtime_error("mkdtemp");
    dir_ = dir;
    std::string outPath = dir_ + "/out", errPath = dir_ + "/err";
    pid_ = fork();
    if (pid_ == 0) {
        // A test process that dies on the way must not leave the program running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // An empty value removes the variable from the child's environment instead of setting it
        // to "", which is how env() clears XAPPLRESDIR and LC_ALL.
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        // A negative stream stands for the default: /dev/null for input, a file in dir_ for
        // output. A kClosed stream is first filled the same way, then closed after the dup2, so
        // the program starts with that descriptor closed.
        int in = streams.in >= 0 ? streams.in : open("/dev/null", O_RDONLY);
        int out = streams.out >= 0 ? streams.out : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = streams.err >= 0 ? streams.err : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (streams.in == ProgramStreams::kClosed)
            close(0);
        if (streams.out == ProgramStreams::kClosed)
            close(1);
        if (streams.err == ProgramStreams::kClosed)
            close(2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails; wait() then reports 127.
        _exit(127);
    }
}

Program::~Program()
{
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// status_ is -1 until the child is reaped, then holds its exit code or 128 plus the signal number,
// so a SIGKILL reads as 137. Once reaped, or marked -2 by wait(), this returns false without
// calling waitpid again.
bool Program::running()
{
    if (pid_ <= 0 || status_ != -1)
        return false;
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// On timeout the child is killed and reaped here, and status_ becomes -2 so running() and the
// destructor leave it alone. The caller then gets -1, which no exit code can equal.
int Program::wait(double seconds)
{
    if (!waitUntil([this] { return !running(); }, seconds)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ADD_FAILURE() << "korvu did not end within " << seconds << " s";
        status_ = -2;
    }
    return status_ == -2 ? -1 : status_;
}

std::string Program::out() const
{
    return readFile(dir_ + "/out");
}

std::string Program::err() const
{
    return readFile(dir_ + "/err");
}

// res_name is the instance half of WM_CLASS, which named() sets to the test's own instance() so
// that windows of other test processes don't match.
static bool hasInstanceName(Display* display, Window window, const std::string& instance)
{
    XClassHint hint = {};
    if (!XGetClassHint(display, window, &hint))
        return false;
    bool match = hint.res_name != nullptr && instance == hint.res_name;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

static bool isTransientFor(Display* display, Window window, Window owner)
{
    Window transientFor = 0;
    return XGetTransientForHint(display, window, &transientFor) && transientFor == owner;
}

static bool isMapped(Display* display, Window window)
{
    XWindowAttributes attributes = {};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsUnmapped;
}

// The first window below `window` titled `title` for which `match` holds.
template <typename Match>
static Window findByTitle(Display* display, Window window, const std::string& title, const Match& match)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        bool found = title == name && match(window);
        XFree(name);
        if (found)
            return window;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findByTitle(display, children[i], title, match);
        XFree(children);
    }
    return found;
}

// Windows of other test processes come and go while the tree is walked.
static int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Polls `find` until it gives a window or `seconds` have passed.
template <typename Find>
static Window pollForWindow(Display* display, double seconds, const Find& find)
{
    // The handler stays set for the rest of the process, so every later X error is ignored as
    // well.
    XSetErrorHandler(ignoreXErrors);
    Window found = 0;
    if (!waitUntil([&] { return (found = find()) != 0; }, seconds))
        XSync(display, False);
    return found;
}

Window waitForWindow(Display* display, const std::string& title, const std::string& instance, double seconds)
{
    return pollForWindow(display, seconds, [&] {
        return findByTitle(display, DefaultRootWindow(display), title,
                           [&](Window w) { return hasInstanceName(display, w, instance); });
    });
}

Window waitForDialog(Display* display, const std::string& title, Window owner, double seconds)
{
    return pollForWindow(display, seconds, [&] {
        return findByTitle(display, DefaultRootWindow(display), title,
                           [&](Window w) { return isTransientFor(display, w, owner) && isMapped(display, w); });
    });
}

bool waitForUnmap(Display* display, Window window, double seconds)
{
    // The finder returns the window once it is no longer mapped, so a nonzero result means
    // unmapped in time. A destroyed window also counts, since isMapped fails on it.
    return pollForWindow(display, seconds, [&] { return isMapped(display, window) ? 0 : window; }) != 0;
}

void sendFocusIn(Display* display, Window window)
{
    XEvent focus = {};
    focus.xfocus.type = FocusIn;
    focus.xfocus.display = display;
    focus.xfocus.window = window;
    focus.xfocus.mode = NotifyNormal;
    focus.xfocus.detail = NotifyNonlinear;
    XSendEvent(display, window, False, NoEventMask, &focus);
}

void typeKeys(Display* display, Window window, const std::vector<std::string>& keys)
{
    // Without a window manager nothing gives the window the focus; a
    // toolkit window takes keys only once it believes it has it.
    sendFocusIn(display, window);
    // Each key is a keysym name, optionally prefixed "Ctrl+": "Ctrl+s" sends keysym s with
    // ControlMask. A keysym with no keycode gives keycode 0, which is why keysFor binds missing
    // ones first.
    for (const std::string& key : keys) {
        const std::string ctrl = "Ctrl+";
        bool withCtrl = key.compare(0, ctrl.size(), ctrl) == 0;
        KeySym keysym = XStringToKeysym(key.substr(withCtrl ? ctrl.size() : 0).c_str());
        XEvent event = {};
        event.xkey.type = KeyPress;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.state = withCtrl ? ControlMask : 0;
        event.xkey.keycode = XKeysymToKeycode(display, keysym);
        XSendEvent(display, window, False, NoEventMask, &event);
        event.xkey.type = KeyRelease;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XFlush(display);
}

namespace {

// The code points of a UTF-8 text; a malformed byte fails the test.
std::vector<unsigned long> codePoints(const std::string& text)
{
    std::vector<unsigned long> points;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        // The length comes from the lead byte's top bits: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is
        // 14, so 3; 0xF0 >> 3 is 30, so 4. Continuation bytes themselves are not checked.
        const int length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ADD_FAILURE() << "not UTF-8 at byte " << i;
            return points;
        }
        // The lead byte keeps 0x7F >> length of its bits: 0x1F, 0x0F or 0x07. For "é", bytes C3
        // A9: 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is 0xE9.
        unsigned long cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(cp);
        i += length;
    }
    return points;
}

}  // namespace

// Turns text into keysym names for typeKeys. Characters whose keysym is on no key are bound to
// spare keycodes, taken from the highest keycode downward, so that the server's key translation
// yields them.
std::vector<std::string> keysFor(Display* display, const std::string& text)
{
    int low, high, perKeycode;
    XDisplayKeycodes(display, &low, &high);
    KeySym* map = XGetKeyboardMapping(display, low, high - low + 1, &perKeycode);
    KeySym* end = map + (high - low + 1) * perKeycode;
    auto unused = [&](int keycode) {
        KeySym* syms = map + (keycode - low) * perKeycode;
        return std::all_of(syms, syms + perKeycode, [](KeySym k) { return k == NoSymbol; });
    };
    std::vector<std::string> keys;
    int next = high;
    for (unsigned long cp : codePoints(text)) {
        // Latin-1 keysyms are the code points; the others have a keysym for each.
        KeySym keysym = cp == '\n' ? XK_Return : cp == '\t' ? XK_Tab : cp < 0x100 ? cp : 0x1000000 | cp;
        if (std::find(map, end, keysym) == end) {
            while (next >= low && !unused(next))
                --next;
            if (next < low) {
                ADD_FAILURE() << "no free key left for U+" << std::hex << cp;
                break;
            }
            // The keysym goes at both levels of the one keycode, so it comes out with or without
            // Shift. The local copy is updated too, so the same character later finds its key and
            // this keycode no longer counts as unused.
            KeySym both[2] = {keysym, keysym};
            XChangeKeyboardMapping(display, next, 2, both, 1);
            map[(next - low) * perKeycode] = keysym;
        }
        const char* name = XKeysymToString(keysym);
        keys.push_back(name != nullptr ? name : "");
    }
    XFree(map);
    // The sync makes the server apply the new mapping before any key that relies on it is sent.
    XSync(display, False);
    return keys;
}

// Sends the same WM_PROTOCOLS message a window manager sends when the user closes a window.
void sendDeleteWindow(Display* display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

PrivateDisplay::PrivateDisplay()
{
    int fds[2];
    // The pipe is close-on-exec so that only the dup2 copy on descriptor 3 reaches Xvfb. Closing
    // the write end here afterwards lets a server that dies show up as end of file.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        // The server writes its display number here once it takes connections.
        dup2(fds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string number;
    waitUntil([&] {
        char c;
        ssize_t n;
        while ((n = read(fds[0], &c, 1)) == 1 && c != '\n')
            number += c;
        // The line's end, or a server that ended without one.
        return n >= 0 || errno != EAGAIN;
    });
    close(fds[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    EXPECT_NE(display_, nullptr) << "cannot open " << name_;
}

PrivateDisplay::~PrivateDisplay()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Runs xdotool against the given display as a child Program; a nonzero status or a timeout fails
// the test.
bool xdotool(const std::string& display, const std::vector<std::string>& args, double seconds)
{
    Program tool(args, {{"DISPLAY", display}}, "/usr/bin/xdotool");
    int status = tool.wait(seconds);
    EXPECT_EQ(status, 0) << "xdotool failed: " << tool.err();
    return status == 0;
}

namespace {

// Gathers every viewable window under `window` that has no children, with its area in pixels, for
// textPanes to rank.
void collectLeaves(Display* display, Window window, std::vector<std::pair<long, Window>>& leaves)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
            continue;
        Window r, p, *grandchildren = nullptr;
        unsigned int n = 0;
        // The query only counts the child's own children, to tell a leaf from a container.
        XQueryTree(display, children[i], &r, &p, &grandchildren, &n);
        XFree(grandchildren);
        if (n == 0)
            leaves.emplace_back(static_cast<long>(a.width) * a.height, children[i]);
        else
            collectLeaves(display, children[i], leaves);
    }
    XFree(children);
}

int rootY(Display* display, Window window)
{
    int x, y;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return y;
}

}  // namespace

// The two largest viewable leaf windows, returned top one first by their position on the root; {0,
// 0} when fewer than two exist.
std::pair<Window, Window> textPanes(Display* display, Window main)
{
    std::vector<std::pair<long, Window>> leaves;
    collectLeaves(display, main, leaves);
    if (leaves.size() < 2)
        return {0, 0};
    std::partial_sort(leaves.begin(), leaves.begin() + 2, leaves.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    Window a = leaves[0].second, b = leaves[1].second;
    if (rootY(display, a) > rootY(display, b))
        std::swap(a, b);
    return {a, b};
}

namespace {

// Takes the property off the window: false when it is not there.
bool takeProperty(Display* display, Window window, Atom property, std::string& value, Atom& type)
{
    int format;
    unsigned long items, left;
    unsigned char* data = nullptr;
    // Passing True deletes the property as it is read, which under INCR tells the owner to put the
    // next piece. The length limit is in 32-bit units, and the byte count is items times format /
    // 8.
    const bool got = XGetWindowProperty(display, window, property, 0, 1L << 24, True, AnyPropertyType, &type,
                                        &format, &items, &left, &data) == Success &&
                     data != nullptr;
    if (got)
        value.assign(reinterpret_cast<char*>(data), items * (format / 8));
    XFree(data);
    return got;
}

// One request for a selection, from a window of its own: the answer to an
// earlier request, or the pieces of a transfer still under way for it,
// cannot reach it.
class SelectionTransfer {
public:
    SelectionTransfer(Display* display, Atom selection, double seconds)
        : display_(display),
          window_(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)),
          property_(XInternAtom(display, "KORVU_TEST_SELECTION", False)),
          seconds_(seconds)
    {
        // A large text comes in pieces (INCR), each put on the window once the one before is taken.
        XSelectInput(display, window_, PropertyChangeMask);
        XConvertSelection(display, selection, XInternAtom(display, "UTF8_STRING", False), property_, window_,
                          CurrentTime);
        XFlush(display);
    }
    ~SelectionTransfer() { XDestroyWindow(display_, window_); }
    SelectionTransfer(const SelectionTransfer&) = delete;
    SelectionTransfer& operator=(const SelectionTransfer&) = delete;

    // The whole text; false when the owner handed nothing over in time.
    bool answer(std::string& text)
    {
        XEvent event;
        Atom type;
        // A property of None means the owner refused the conversion.
        if (!waitUntil([&] { return XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event) != 0; },
                       seconds_) ||
            event.xselection.property == None || !takeProperty(display_, window_, property_, text, type))
            return false;
        if (type != XInternAtom(display_, "INCR", False))
            return true;
        text.clear();
        // An empty piece ends it.
        for (std::string piece; nextPiece(piece); text += piece)
            if (piece.empty())
                return true;
        return false;
    }

private:
    // The piece the owner put on the window next. The news of a property
    // already taken (the INCR answer itself, or a piece taken on the news of
    // the one before) finds it gone: that news is passed over.
    bool nextPiece(std::string& piece)
    {
        XEvent event;
        Atom type;
        return waitUntil(
            [&] {
                // Only new values count. The deletions caused by our own takes also arrive as
                // PropertyNotify and are skipped here.
                return XCheckTypedWindowEvent(display_, window_, PropertyNotify, &event) &&
                       event.xproperty.atom == property_ && event.xproperty.state == PropertyNewValue &&
                       takeProperty(display_, window_, property_, piece, type);
            },
            seconds_);
    }

    Display* display_;
    Window window_;
    Atom property_;
    double seconds_;
};

}  // namespace

// Every try makes a new window and request, so a late answer to an earlier try is never read as
// this one's. Text that never arrives gives "".
std::string selectionText(Display* display, Atom selection, double seconds)
{
    std::string text;
    // Asked again while no owner hands anything over.
    if (!waitUntil([&] { return SelectionTransfer(display, selection, seconds).answer(text); }, seconds))
        text.clear();
    return text;
}

void ProgramTest::SetUp()
{
    // Each test gets a fresh home directory, and the display comes from DISPLAY.
    home_ = makeHome("/tmp/korvu-e2e-XXXXXX");
    ASSERT_NE(home_, "");
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "the tests need an X display (scripts/test.sh starts one)";
}

void ProgramTest::TearDown()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
    removeHome(home_);
}

// emplace leaves keys already in `extra` alone, so the caller's values win over these defaults.
std::map<std::string, std::string> ProgramTest::env(std::map<std::string, std::string> extra) const
{
    extra.emplace("HOME", home_);
    extra.emplace("XAPPLRESDIR", "");
    extra.emplace("LC_ALL", "");
    extra.emplace("LANG", "C.UTF-8");
    return extra;
}

void ProgramTest::writeOptionsFile(const std::string& text) const
{
    std::ofstream(optionsPath()) << text;
}

std::string ProgramTest::readOptionsFile() const
{
    return readFile(optionsPath());
}

// Puts "-name" and the test's instance name in front of the caller's arguments, so
// waitForMainWindow can tell this test's windows from those of other tests.
std::vector<std::string> ProgramTest::named(std::vector<std::string> args) const
{
    args.insert(args.begin(), {"-name", instance()});
    return args;
}

std::string ProgramTest::instance() const
{
    // The pid keeps the name unique among test processes sharing one display.
    return "korvu" + std::to_string(getpid());
}

Window ProgramTest::waitForMainWindow(const std::string& title) const
{
    return waitForWindow(display_, title, instance());
}
