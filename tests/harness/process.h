// Runs the real korvu binary as a child process, and talks to its window
// from outside as a window manager would.
#ifndef KORVU_TEST_PROCESS_H
#define KORVU_TEST_PROCESS_H

#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <utility>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// The child's standard input, output and error: a descriptor of the
// test's own (open it close-on-exec, or the child inherits the other end of
// a pipe), kDefault (input from /dev/null, output and error to files that
// out() and err() read), or kClosed (the child starts without it).
struct ProgramStreams {
    static constexpr int kDefault = -1;
    static constexpr int kClosed = -2;
    int in = kDefault;
    int out = kDefault;
    int err = kDefault;
};

class Program {
public:
    // Starts `binary args...`; `env` entries override (an empty value unsets).
    Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
            const std::string& binary = KORVU_BINARY, ProgramStreams streams = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits at most `seconds` for the exit; returns the exit status, or -1
    // after killing a child that did not end in time.
    int wait(double seconds = 20);
    bool running();
    pid_t pid() const { return pid_; }
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string dir_;
};

// The top-level window whose WM_NAME is `title` and whose instance name
// (the toolkit's -name) is `instance`, polled for at most `seconds`; 0 when
// none shows up. Tests run in parallel, so each program gets its own name.
Window waitForWindow(Display* display, const std::string& title, const std::string& instance,
                     double seconds = 20);
// Sends WM_PROTOCOLS/WM_DELETE_WINDOW to the window, as a window manager does.
void sendDeleteWindow(Display* display, Window window);
// The dialog window titled `title` that belongs to the top-level window
// `owner` (its WM_TRANSIENT_FOR), polled for at most `seconds`; 0 when none
// is mapped in time.
Window waitForDialog(Display* display, const std::string& title, Window owner, double seconds = 20);
// Whether the window goes unmapped within `seconds`.
bool waitForUnmap(Display* display, Window window, double seconds = 20);
// Tells the window it has the keyboard focus, as a window manager does.
void sendFocusIn(Display* display, Window window);
// Gives the window the keyboard focus and types the keys into it, each a
// keysym name ("Tab", "x", "Return"), "Ctrl+" in front for the control key.
// The events are sent to the window itself, so the pointer and tests
// running in parallel do not matter.
void typeKeys(Display* display, Window window, const std::vector<std::string>& keys);

// The keysym names that type the UTF-8 text with `xdotool key`, one a
// character. A character the display's keyboard lacks gets a free key of
// its own, as the keyboard layout of its language gives it: a key mapped
// only while it is pressed (as `xdotool type` does) races with the
// program's reading of the keyboard map, and the character is lost.
std::vector<std::string> keysFor(Display* display, const std::string& text);

// An X display of one test's own, for tests that move the pointer and type:
// on the shared display, tests running in parallel would take each other's
// input.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }
    // The test's own connection to it.
    Display* display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// Runs xdotool with these words on `display`, for at most `seconds`; true
// when it ended well. It waits for the server before it ends, so what it
// typed reaches the program before anything the test sends afterwards.
bool xdotool(const std::string& display, const std::vector<std::string>& args, double seconds = 20);

// The upper and the lower text pane of a program's main window, as the
// two largest windows without children, ordered top to bottom; 0 for one
// that is not there (yet).
std::pair<Window, Window> textPanes(Display* display, Window main);

// What the owner of the selection (PRIMARY, CLIPBOARD, ...) hands over as
// UTF8_STRING, polled for at most `seconds` while there is none; empty when
// none shows up.
std::string selectionText(Display* display, Atom selection = XA_PRIMARY, double seconds = 20);

// Runs the real binary on the test display with an empty HOME of its own.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The child's environment: this test's HOME, no resource file, then `extra`.
    std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const;
    std::string optionsPath() const { return home_ + "/.korvu"; }
    void writeOptionsFile(const std::string& text) const;
    std::string readOptionsFile() const;

    // Puts the toolkit's -name option, unique to this test process, in
    // front of `args`, so that tests running in parallel do not find each
    // other's windows.
    std::vector<std::string> named(std::vector<std::string> args = {}) const;
    std::string instance() const;
    Window waitForMainWindow(const std::string& title = "KORVU - scratch") const;

    std::string home_;
    Display* display_ = nullptr;
};

#endif
