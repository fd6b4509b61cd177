#include "app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>

#include "tavin.h"

namespace {

std::string compoundText(XmString s)
{
    if (s == nullptr)
        return "";
    // Component by component, so that line breaks and tabs come back too.
    std::string result;
    XmStringContext context;
    if (XmStringInitContext(&context, s)) {
        unsigned int length;
        XtPointer value;
        XmStringComponentType type;
        while ((type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END) {
            if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT)
                result.append(static_cast<const char*>(value), length);
            else if (type == XmSTRING_COMPONENT_SEPARATOR)
                result += '\n';
            else if (type == XmSTRING_COMPONENT_TAB)
                result += '\t';
            XtFree(static_cast<char*>(value));
        }
        XmStringFreeContext(context);
    }
    XmStringFree(s);
    return result;
}

std::string compoundResource(Widget w, const char* resource)
{
    XmString s = nullptr;
    XtVaGetValues(w, resource, &s, nullptr);
    return compoundText(s);
}

}  // namespace

void AppTest::SetUp()
{
    char dir[] = "/tmp/korvu-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XAPPLRESDIR");
    // Users' text is UTF-8; a test that wants another locale sets it before startApp.
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("XENVIRONMENT");
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "the tests need an X display (scripts/test.sh starts one)";
}

void AppTest::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
}

void AppTest::startApp(const std::vector<std::string>& args)
{
    argStore_ = {"korvu"};
    argStore_.insert(argStore_.end(), args.begin(), args.end());
    argv_.clear();
    for (std::string& a : argStore_)
        argv_.push_back(a.data());
    argv_.push_back(nullptr);
    argc_ = static_cast<int>(argStore_.size());
    app_ = TAVIN_StartUp(&argc_, argv_.data());
}

void AppTest::useResourceFile()
{
    setenv("XAPPLRESDIR", KORVU_RESOURCE_DIR, 1);
}

void AppTest::writeOptionsFile(const std::string& content)
{
    std::ofstream(optionsPath()) << content;
}

std::string AppTest::readOptionsFile() const
{
    std::ifstream in(optionsPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Widget AppTest::find(const char* path) const
{
    return child(AppWidgetsPtr->toplevel, path);
}

Widget AppTest::child(Widget parent, const char* path)
{
    Widget w = XtNameToWidget(parent, path);
    EXPECT_NE(w, nullptr) << "no widget " << path;
    return w;
}

void AppTest::activate(Widget w)
{
    XmPushButtonCallbackStruct cbs = {};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(w, XmNactivateCallback, &cbs);
}

void AppTest::pressDialogButton(Widget dialog, unsigned char which)
{
    activate(XmMessageBoxGetChild(dialog, which));
}

bool AppTest::isShown(Widget dialog)
{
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

std::string AppTest::messageText(Widget dialog)
{
    return compoundResource(dialog, XmNmessageString);
}

Widget AppTest::errorDialog()
{
    return XtNameToWidget(AppWidgetsPtr->mainwin, "*errordialog");
}

std::string AppTest::title() const
{
    const char* t = nullptr;
    XtVaGetValues(AppWidgetsPtr->toplevel, XmNtitle, &t, nullptr);
    return t != nullptr ? t : "";
}

static std::string textOf(Widget w)
{
    char* s = XmTextGetString(w);
    std::string result = s != nullptr ? s : "";
    XtFree(s);
    return result;
}

std::string AppTest::editText() const
{
    return textOf(AppWidgetsPtr->sqlwindow);
}

void AppTest::setEditText(const std::string& text) const
{
    XmTextSetString(AppWidgetsPtr->sqlwindow, const_cast<char*>(text.c_str()));
}

std::string AppTest::resultText() const
{
    return textOf(AppWidgetsPtr->resultwindow);
}

void AppTest::clearResult()
{
    XmTextSetString(AppWidgetsPtr->resultwindow, const_cast<char*>(""));
}

void AppTest::execute(const std::string& text) const
{
    setEditText(text);
    activate(AppWidgetsPtr->btnexe);
}

std::string AppTest::run(const std::string& text) const
{
    clearResult();
    execute(text);
    return resultText();
}

std::string AppTest::messageLine() const
{
    return labelText(AppWidgetsPtr->message);
}

void AppTest::processEvents() const
{
    XSync(XtDisplay(AppWidgetsPtr->toplevel), False);
    for (int i = 0; i < 10000 && XtAppPending(app_); ++i)
        XtAppProcessEvent(app_, XtIMAll);
}

bool buttonGrabbed(Window window)
{
    static bool refused;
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
    XSync(other, False);
    XUngrabButton(other, AnyButton, AnyModifier, window);
    XSync(other, False);
    XSetErrorHandler(previous);
    XCloseDisplay(other);
    return refused;
}
