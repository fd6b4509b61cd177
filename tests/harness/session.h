// The real program on an X display of its own, connected to a fresh
// database, used as a user does: keys typed into its edit pane, Execute,
// the result pane read back, the window closed.
#ifndef KORVU_TEST_SESSION_H
#define KORVU_TEST_SESSION_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pg.h"
#include "process.h"

class SessionTest : public ProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program connected to the test's database and finds its
    // panes; `host`, when given, stands for the server's socket directory,
    // and `options` (the toolkit's) come before the others.
    void start(ProgramStreams streams = {}, const std::string& host = {},
               const std::vector<std::string>& options = {});
    void click(Window pane) const;
    // Types the text into the edit pane, key by key, and presses Execute.
    void execute(const std::string& sql) const;
    // The result pane's text, once the run is over.
    std::string pane() const;
    // Closes the window as a window manager would, once the run is over: the
    // typed statements left the buffer modified, so the program asks first,
    // and OK ends it.
    void close();
    // One whole run: the result pane's text at its end.
    std::string run(const std::string& sql, ProgramStreams streams = {}, const std::string& host = {});
    // What the program wrote on its standard output.
    std::string out() const { return korvu_->out(); }

    // Only this test's keys and pointer reach the program on it.
    PrivateDisplay x_;
    TestDatabase database_;
    std::unique_ptr<Program> korvu_;
    Window main_ = 0;
    // The edit pane and the result pane.
    std::pair<Window, Window> panes_;
};

#endif
