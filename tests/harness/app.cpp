/*
 * Implements the AppTest helpers. SetUp gives each test its own HOME and a fixed environment, and
 * startApp builds an argv that stays alive for TAVIN_StartUp. The other helpers read and press the
 * program's widgets through direct Xt and Motif calls rather than real input events. Helpers that
 * take a widget first pass it through present, so a missing widget records a non-fatal failure and
 * the helper returns an empty value. The busy state and selection times are read back from the X
 * server, through a second connection or a scratch window.
 */
#include "app.h"

#include <cstdlib>
#include <fstream>

#include <X11/Xatom.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include "support.h"
#include "tavin.h"
#include "util.h"

namespace {

// A widget the test did not get is a failure of the test, not a crash.
bool present(Widget w, const char* what)
{
    // ADD_FAILURE is non-fatal, so the test goes on and the caller returns its empty value instead
    // of handing null to Xt.
    if (w == nullptr)
        ADD_FAILURE() << "no widget to " << what;
    return w != nullptr;
}

std::string compoundText(XmString s)
{
    // Component by component, so that line breaks and tabs come back too.
    std::string result;
    XmStringContext context;
    // The context is freed only when XmStringInitContext succeeded. A null string gives "".
    if (s != nullptr && XmStringInitContext(&context, s)) {
        unsigned int length;
        XtPointer value;
        XmStringComponentType type;
        while ((type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END) {
            XtString owned(static_cast<char*>(value));
            // Font tags, direction and other components add nothing. For example, the components
            // "a", separator, "b" give "a\nb".
            if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT)
                result.append(owned.get(), length);
            else if (type == XmSTRING_COMPONENT_SEPARATOR)
                result += '\n';
            else if (type == XmSTRING_COMPONENT_TAB)
                result += '\t';
        }
        XmStringFreeContext(context);
    }
    return result;
}

std::string compoundResource(Widget w, const char* resource)
{
    if (!present(w, "read a text of"))
        return "";
    XmString s = nullptr;
    // s stays null when the resource has no value, and compoundText turns that into "".
    XtVaGetValues(w, resource, &s, nullptr);
    return compoundText(CompoundString(s).get());
}

std::string textOf(Widget w)
{
    // There is no present check here; a null result from XmTextGetString becomes "".
    XtString s(XmTextGetString(w));
    return s ? s.get() : "";
}

}  // namespace

void AppTest::SetUp()
{
    // An empty result means makeHome failed. ASSERT ends SetUp there, so no test body runs with
    // the real HOME.
    home_ = makeHome("/tmp/korvu-test-XXXXXX");
    ASSERT_NE(home_, "");
    setenv("HOME", home_.c_str(), 1);
    // With XAPPLRESDIR and XENVIRONMENT unset, the program reads no per-user resources unless
    // useResourceFile sets XAPPLRESDIR again.
    unsetenv("XAPPLRESDIR");
    // Users' text is UTF-8; a test that wants another locale sets it before startApp.
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("XENVIRONMENT");
    // This is fatal, because nothing can start without a display.
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "the tests need an X display (scripts/test.sh starts one)";
}

void AppTest::TearDown()
{
    removeHome(home_);
}

void AppTest::startApp(const std::vector<std::string>& args)
{
    // argv_ points into argStore_'s strings, so argStore_ is filled completely before any pointer
    // is taken; a later insert could move them.
    argStore_ = {"korvu"};
    argStore_.insert(argStore_.end(), args.begin(), args.end());
    argv_.clear();
    for (std::string& a : argStore_)
        argv_.push_back(a.data());
    argv_.push_back(nullptr);
    // argc leaves out the null terminator. For example, args {"-x"} give argc 2 and argv {"korvu",
    // "-x", nullptr}.
    argc_ = static_cast<int>(argStore_.size());
    // TAVIN_StartUp may rewrite argc_ and argv_ as it takes its own options out.
    app_ = TAVIN_StartUp(&argc_, argv_.data());
}

void AppTest::useOwnDisplay()
{
    ownDisplay_.emplace();
    ASSERT_NE(ownDisplay_->display(), nullptr);
    // DISPLAY is read when the program starts, so this must run before startApp.
    setenv("DISPLAY", ownDisplay_->name().c_str(), 1);
}

void AppTest::useResourceFile()
{
    setenv("XAPPLRESDIR", KORVU_RESOURCE_DIR, 1);
}

void AppTest::writeOptionsFile(const std::string& content)
{
    // The temporary stream replaces the file's content and is closed at the end of the statement.
    std::ofstream(optionsPath()) << content;
}

std::string AppTest::readOptionsFile() const
{
    return readFile(optionsPath());
}

Widget AppTest::find(const char* path) const
{
    return child(AppWidgetsPtr->toplevel, path);
}

Widget AppTest::child(Widget parent, const char* path)
{
    if (!present(parent, "look a child up in"))
        return nullptr;
    Widget w = XtNameToWidget(parent, path);
    EXPECT_NE(w, nullptr) << "no widget " << path;
    return w;
}

std::vector<Widget> AppTest::children(Widget parent)
{
    if (!present(parent, "list the children of"))
        return {};
    WidgetList list;
    Cardinal count;
    // The list belongs to the widget and is copied out into the vector.
    XtVaGetValues(parent, XmNchildren, &list, XmNnumChildren, &count, nullptr);
    return std::vector<Widget>(list, list + count);
}

void AppTest::activate(Widget w)
{
    if (!present(w, "press"))
        return;
    // Only the reason is set, so a callback that reads cbs->event sees null. XtCallCallbacks runs
    // the callbacks at once, without going through the event queue.
    XmPushButtonCallbackStruct cbs = {};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(w, XmNactivateCallback, &cbs);
}

void AppTest::pressDialogButton(Widget dialog, unsigned char which)
{
    if (present(dialog, "press a dialog button in"))
        activate(XmMessageBoxGetChild(dialog, which));
}

bool AppTest::isShown(Widget dialog)
{
    // This is null-safe without present, so a dialog that never appeared just reads as not shown.
    return dialog != nullptr && XtIsManaged(dialog);
}

std::string AppTest::labelText(Widget w)
{
    return compoundResource(w, XmNlabelString);
}

std::string AppTest::dialogTitle(Widget dialog)
{
    return compoundResource(dialog, XmNdialogTitle);
}

void AppTest::expectModalDialog(Widget dialog, const std::string& title)
{
    if (!present(dialog, "look at"))
        return;
    // A Motif dialog sits in a dialog shell, so the grandparent is the widget the dialog was
    // created on.
    EXPECT_EQ(XtParent(XtParent(dialog)), AppWidgetsPtr->mainwin) << title;
    EXPECT_EQ(dialogTitle(dialog), title);
    unsigned char style = 0;
    XtVaGetValues(dialog, XmNdialogStyle, &style, nullptr);
    EXPECT_EQ(style, XmDIALOG_FULL_APPLICATION_MODAL) << title;
}

std::string AppTest::messageText(Widget dialog)
{
    return compoundResource(dialog, XmNmessageString);
}

void AppTest::expectManagedChildren(Widget dialog, std::initializer_list<unsigned char> managed,
                                    std::initializer_list<unsigned char> unmanaged)
{
    if (!present(dialog, "look at the children of"))
        return;
    for (unsigned char which : managed)
        EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(dialog, which))) << XtName(dialog) << " child " << int(which);
    for (unsigned char which : unmanaged)
        EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, which))) << XtName(dialog) << " child " << int(which);
}

void AppTest::expectLayout(Widget rowColumn, short columns, unsigned char packing, unsigned char orientation)
{
    if (!present(rowColumn, "read the layout of"))
        return;
    short c = 0;
    unsigned char p = 0, o = 0;
    // Each variable has the type of its resource, because XtVaGetValues writes that many bytes.
    XtVaGetValues(rowColumn, XmNnumColumns, &c, XmNpacking, &p, XmNorientation, &o, nullptr);
    EXPECT_EQ(c, columns) << XtName(rowColumn);
    EXPECT_EQ(p, packing) << XtName(rowColumn);
    EXPECT_EQ(o, orientation) << XtName(rowColumn);
}

std::string AppTest::fieldText(Widget field)
{
    if (!present(field, "read the text of"))
        return "";
    XtString s(XmTextFieldGetString(field));
    return s ? s.get() : "";
}

void AppTest::setField(Widget field, const std::string& text)
{
    if (present(field, "type into"))
        XmTextFieldSetString(field, XS(text.c_str()));
}

Widget AppTest::errorDialog()
{
    // The search covers every depth below mainwin. The result is null until the dialog has been
    // created, and callers must allow for that.
    return XtNameToWidget(AppWidgetsPtr->mainwin, "*errordialog");
}

std::string AppTest::title() const
{
    const char* t = nullptr;
    XtVaGetValues(AppWidgetsPtr->toplevel, XmNtitle, &t, nullptr);
    // The title string belongs to the widget, so it is copied into the returned string.
    return t != nullptr ? t : "";
}

std::string AppTest::editText() const
{
    return textOf(AppWidgetsPtr->sqlwindow);
}

void AppTest::setEditText(const std::string& text) const
{
    XmTextSetString(AppWidgetsPtr->sqlwindow, XS(text.c_str()));
}

void AppTest::type(const std::string& text)
{
    Widget edit = AppWidgetsPtr->sqlwindow;
    // Inserting at the last position appends, so the existing text and its modified state go
    // through the same path as typing.
    XmTextInsert(edit, XmTextGetLastPosition(edit), XS(text.c_str()));
}

std::string AppTest::resultText() const
{
    return textOf(AppWidgetsPtr->resultwindow);
}

void AppTest::clearResult()
{
    XmTextSetString(AppWidgetsPtr->resultwindow, XS(""));
}

void AppTest::execute(const std::string& text) const
{
    setEditText(text);
    activate(AppWidgetsPtr->btnexe);
}

std::string AppTest::run(const std::string& text) const
{
    clearResult();
    // The result pane is cleared first, so the result holds only this run's output.
    execute(text);
    return resultText();
}

std::string AppTest::messageLine() const
{
    return labelText(AppWidgetsPtr->message);
}

void AppTest::processEvents() const
{
    // XSync waits until the server has handled every request, so the events it generated are
    // queued before the loop. The cap of 10000 stops the loop if new events keep arriving.
    XSync(XtDisplay(AppWidgetsPtr->toplevel), False);
    for (int i = 0; i < 10000 && XtAppPending(app_); ++i)
        XtAppProcessEvent(app_, XtIMAll);
}

bool AppTest::busy()
{
    // XSync flushes first, so a grab the program has just requested is already in place when the
    // second client probes for it.
    XSync(XtDisplay(AppWidgetsPtr->mainwin), False);
    return buttonGrabbed(XtWindow(AppWidgetsPtr->mainwin));
}

// Read off a property change on a window of its own: the program's windows
// have events of the toolkit's own queued (WM_NAME at start-up, ...), whose
// older times the server would refuse for a selection that another test has
// owned since.
Time AppTest::serverTime()
{
    Display* display = XtDisplay(AppWidgetsPtr->toplevel);
    // The 1x1 window is never mapped; it only needs to exist to carry a property.
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    Atom atom = XInternAtom(display, "KORVU_TEST_TIME", False);
    // Appending zero bytes still makes the server send a PropertyNotify with its current time,
    // without changing any data.
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    // This blocks for this window's event only, and leaves the toolkit's queued events alone.
    XWindowEvent(display, window, PropertyChangeMask, &event);
    XDestroyWindow(display, window);
    return event.xproperty.time;
}

void AppTest::selectText(Widget text, XmTextPosition from, XmTextPosition to)
{
    // Another test on the display may take PRIMARY with a later time between
    // the time read and the request: the server then keeps that owner, so
    // the selection is asked for again.
    for (int tries = 0; tries < 20; ++tries) {
        // Each try asks for a fresh server time, so a retry can be later than another owner's
        // time.
        XmTextSetSelection(text, from, to, serverTime());
        XmTextPosition left, right;
        // The selection counts only when it covers exactly the range asked for.
        if (XmTextGetSelectionPosition(text, &left, &right) && left == from && right == to)
            return;
    }
    ADD_FAILURE() << "the selection could not be had";
}

bool buttonGrabbed(Window window)
{
    // The handler is a lambda with no captures so that it converts to a function pointer for
    // XSetErrorHandler; that is why the flag is static and is reset on each call.
    static bool refused;
    // A separate connection is a separate client. A passive grab of the same buttons and modifiers
    // that another client already holds fails with BadAccess.
    Display* other = XOpenDisplay(nullptr);
    EXPECT_NE(other, nullptr);
    if (other == nullptr)
        return false;
    refused = false;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess)
            refused = true;
        return 0;
    });
    XGrabButton(other, AnyButton, AnyModifier, window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                None);
    // The error is delivered only once the reply arrives, so XSync must run while the handler is
    // still installed.
    XSync(other, False);
    // This releases the probe's own grab in case it succeeded, before the previous handler comes
    // back.
    XUngrabButton(other, AnyButton, AnyModifier, window);
    XSync(other, False);
    XSetErrorHandler(previous);
    XCloseDisplay(other);
    return refused;
}
