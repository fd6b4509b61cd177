/*
 * Drives the program on the test's own X display. start() launches the binary with the database
 * options and waits for its window and both text panes. execute(), pane() and close() then act on
 * them in that order, as run() shows.
 */
#include <gtest/gtest.h>

#include "session.h"

#include <string>
#include <vector>

#include "support.h"

void SessionTest::SetUp()
{
    ProgramTest::SetUp();
    // An ASSERT only leaves the function it is in, so a fatal failure in ProgramTest::SetUp has to
    // be checked for here.
    if (HasFatalFailure())
        return;
    ASSERT_NE(x_.display(), nullptr);
}

void SessionTest::TearDown()
{
    korvu_.reset();
    ProgramTest::TearDown();
}

void SessionTest::start(ProgramStreams streams, const std::string& host, const std::vector<std::string>& options)
{
    std::vector<std::string> args = options;
    // The -xrm resource binds Ctrl+Return to executeqy, the key execute() presses; an empty host
    // falls back to the database's socket directory.
    args.insert(args.end(), {"-geometry", "800x600", "-xrm", "*executeqy.accelerator: Ctrl<Key>Return", "-D",
                             database_.name(), "-H", host.empty() ? database_.host() : host, "-P", database_.port()});
    korvu_ = std::make_unique<Program>(named(args), env({{"DISPLAY", x_.name()}}), KORVU_BINARY, streams);
    main_ = waitForWindow(x_.display(), "KORVU - scratch", instance());
    ASSERT_NE(main_, 0u) << korvu_->err();
    // The panes can appear after the main window, so they are polled until the lower one exists.
    waitUntil([this] { return (panes_ = textPanes(x_.display(), main_)).second != 0; });
    ASSERT_NE(panes_.second, 0u) << "no text panes";
}

void SessionTest::click(Window pane) const
{
    xdotool(x_.name(), {"mousemove", "--window", std::to_string(pane), "20", "10", "click", "1"});
}

void SessionTest::execute(const std::string& sql) const
{
    click(panes_.first);
    std::vector<std::string> args = {"key", "--delay", "1", "--"};
    for (const std::string& key : keysFor(x_.display(), sql))
        args.push_back(key);
    xdotool(x_.name(), args);
    xdotool(x_.name(), {"key", "ctrl+Return"});
}

std::string SessionTest::pane() const
{
    click(panes_.second);
    xdotool(x_.name(), {"key", "ctrl+slash"});
    return selectionText(x_.display());
}

void SessionTest::close()
{
    sendDeleteWindow(x_.display(), main_);
    Window question = waitForDialog(x_.display(), "Quit", main_);
    ASSERT_NE(question, 0u) << korvu_->err();
    typeKeys(x_.display(), question, {"Return"});
    EXPECT_EQ(korvu_->wait(), 0) << korvu_->err();
}

std::string SessionTest::run(const std::string& sql, ProgramStreams streams, const std::string& host)
{
    start(streams, host);
    // start()'s ASSERTs return only from start(), so run() stops here rather than typing into a
    // window that is not there.
    if (HasFatalFailure())
        return "";
    execute(sql);
    std::string text = pane();
    close();
    return text;
}
