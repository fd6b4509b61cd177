/*
 * Checks the menu bar the app builds: the six cascades and their pulldowns, each pulldown's
 * entries in order, the Options toggles and how they look, and the column-separator choice. Each
 * MenuTest uses the fixture's started app and reaches widgets through AppWidgetsPtr and the child,
 * children and labelText helpers. The separator tests call SetColSeparator, then read the result
 * back through GetColSeparatorId and GetColSeparator, and through the toggle states.
 * ResourceStartStateTest starts the app itself, so it can write an options file first and pass
 * -xrm resources.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include "app.h"
#include "callback.h"
#include "tavin.h"

namespace {

class MenuTest : public StartedAppTest {
protected:
    // Keeps the order children() gives, so comparing two vectors checks the order of the entries
    // as well as which ones exist.
    static std::vector<std::string> childNames(Widget parent)
    {
        std::vector<std::string> names;
        for (Widget w : children(parent))
            names.push_back(XtName(w));
        return names;
    }
};

// Reads the cascade's XmNsubMenuId. The variable starts at nullptr, so a cascade with no submenu
// gives nullptr.
Widget pulldownOf(Widget cascade)
{
    Widget pulldown = nullptr;
    XtVaGetValues(cascade, XmNsubMenuId, &pulldown, nullptr);
    return pulldown;
}

TEST_F(MenuTest, MenuBarHasSixCascadesWithTheirPulldowns)
{
    Widget bar = AppWidgetsPtr->menubar;
    // The vector comparison also checks the left-to-right order of the cascades.
    EXPECT_EQ(childNames(bar), (std::vector<std::string>{"file", "edit", "query", "options", "buffers", "help"}));
    const char* pulldowns[][2] = {{"file", "fileSubmenu"},       {"edit", "editSubmenu"},
                                  {"query", "querySubmenu"},     {"options", "optionSubmenu"},
                                  {"buffers", "bufferSubmenu"}, {"help", "helpSubmenu"}};
    for (auto& [cascade, pulldown] : pulldowns) {
        Widget c = child(bar, cascade);
        EXPECT_EQ(XtClass(c), xmCascadeButtonWidgetClass);
        // Without resources a cascade shows its name.
        EXPECT_EQ(labelText(c), cascade);
        EXPECT_STREQ(XtName(pulldownOf(c)), pulldown);
    }
    Widget help = nullptr;
    // XmNmenuHelpWidget names the bar's help cascade, which Motif places at the bar's far end.
    XtVaGetValues(bar, XmNmenuHelpWidget, &help, nullptr);
    EXPECT_EQ(help, child(bar, "help"));
    // The buffers pulldown must be the very widget the app keeps as buffermenu. It has no entries
    // when the app starts.
    EXPECT_EQ(pulldownOf(child(bar, "buffers")), AppWidgetsPtr->buffermenu);
}

TEST_F(MenuTest, EntriesStandInOrderUnderTheirNames)
{
    Widget bar = AppWidgetsPtr->menubar;
    struct Menu {
        const char* cascade;
        std::vector<std::string> entries;
    };
    const Menu menus[] = {
        {"file",
         {"connect", "sep1", "new", "open", "save", "saveas", "sep2", "deletebuffer", "sep4", "print", "sep3",
          "exit"}},
        {"edit", {"cut", "copy", "paste", "sep1", "clearresult"}},
        {"query", {"executeqy"}},
        {"options", {"spoolfile", "colwidth", "sep1", "sepmenu", "outmenu", "sep1", "saveopt"}},
        {"buffers", {}},
        {"help", {"about"}},
    };
    for (const Menu& m : menus) {
        Widget pulldown = pulldownOf(child(bar, m.cascade));
        EXPECT_EQ(childNames(pulldown), m.entries) << m.cascade;
        for (const std::string& entry : m.entries) {
            // A separator has no label, so entries whose names begin with "sep" are skipped.
            // "sepmenu" also begins with "sep", but it is a cascade with a label, so it is still
            // checked. rfind(x, 0) == 0 is a prefix test.
            if (entry.rfind("sep", 0) == 0 && entry != "sepmenu")
                continue;
            EXPECT_EQ(labelText(child(pulldown, entry.c_str())), entry);
        }
    }
    Widget file = pulldownOf(child(bar, "file"));
    EXPECT_EQ(XtClass(child(file, "sep4")), xmSeparatorWidgetClass);
    EXPECT_EQ(XtClass(child(file, "exit")), xmPushButtonWidgetClass);
}

TEST_F(MenuTest, OptionsSubmenusHoldTheTogglesInTheirSlots)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    Widget options = pulldownOf(child(w->menubar, "options"));
    Widget sepselect = pulldownOf(child(options, "sepmenu"));
    Widget outselect = pulldownOf(child(options, "outmenu"));
    EXPECT_STREQ(XtName(sepselect), "sepselect");
    EXPECT_STREQ(XtName(outselect), "outselect");
    EXPECT_EQ(childNames(sepselect), (std::vector<std::string>{"none", "tab", "space", "comma"}));
    EXPECT_EQ(childNames(outselect), (std::vector<std::string>{"spoolresults", "colheadings", "echoqy"}));

    Boolean radio = False;
    XtVaGetValues(sepselect, XmNradioBehavior, &radio, nullptr);
    // With radio behaviour, only one separator toggle can be set at a time. The outselect switches
    // are independent of each other.
    EXPECT_TRUE(radio);
    XtVaGetValues(outselect, XmNradioBehavior, &radio, nullptr);
    EXPECT_FALSE(radio);

    EXPECT_EQ(child(sepselect, "none"), w->sepnone);
    EXPECT_EQ(child(sepselect, "tab"), w->septab);
    EXPECT_EQ(child(sepselect, "space"), w->sepspace);
    EXPECT_EQ(child(sepselect, "comma"), w->sepcomma);
    EXPECT_EQ(child(outselect, "spoolresults"), w->spoolresults);
    EXPECT_EQ(child(outselect, "colheadings"), w->colheadings);
    EXPECT_EQ(child(outselect, "echoqy"), w->echoqy);
    EXPECT_EQ(child(options, "spoolfile"), w->spoolfile);
    EXPECT_EQ(child(options, "colwidth"), w->colwidth);

    // All seven toggles must look alike: their indicator stays visible when off, it is filled when
    // set, and it is 15 pixels wide.
    for (Widget t : {w->sepnone, w->septab, w->sepspace, w->sepcomma, w->spoolresults, w->colheadings, w->echoqy}) {
        Boolean visibleWhenOff = False, fill = False;
        Dimension size = 0;
        XtVaGetValues(t, XmNvisibleWhenOff, &visibleWhenOff, XmNfillOnSelect, &fill, XmNindicatorSize, &size,
                      nullptr);
        EXPECT_TRUE(visibleWhenOff) << XtName(t);
        EXPECT_TRUE(fill) << XtName(t);
        EXPECT_EQ(size, 15) << XtName(t);
    }
}

TEST_F(MenuTest, StartStatesWithoutOptionsFile)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    EXPECT_FALSE(XmToggleButtonGetState(w->spoolresults));
    EXPECT_TRUE(XmToggleButtonGetState(w->colheadings));
    EXPECT_TRUE(XmToggleButtonGetState(w->echoqy));
    EXPECT_TRUE(XmToggleButtonGetState(w->sepnone));
    EXPECT_FALSE(XmToggleButtonGetState(w->septab));
    EXPECT_FALSE(XmToggleButtonGetState(w->sepspace));
    EXPECT_FALSE(XmToggleButtonGetState(w->sepcomma));
    // sepnone is the set toggle, so both the code and the character are 0.
    EXPECT_EQ(GetColSeparator(), 0);
    EXPECT_EQ(GetColSeparatorId(), 0);
}

// Only the two switches that start on are set when made; the others take
// their start state from the user's X resources, until the options file or
// the defaults decide.
class ResourceStartStateTest : public AppTest {};

TEST_F(ResourceStartStateTest, TogglesTakeTheirStartStateFromResources)
{
    // Only spoolresults takes its resource. colheadings starts on whatever the resource says, and
    // the tab choice is overruled, as the comment below explains.
    startApp({"-xrm", "*spoolresults.set: True", "-xrm", "*sepselect.tab.set: True", "-xrm", "*colheadings.set: False"});
    const AppWidgetsRec* w = AppWidgetsPtr;
    EXPECT_TRUE(XmToggleButtonGetState(w->spoolresults));
    EXPECT_TRUE(XmToggleButtonGetState(w->colheadings));
    EXPECT_TRUE(XmToggleButtonGetState(w->echoqy));
    // Without an options file the separator is none, whatever the resources say.
    EXPECT_TRUE(XmToggleButtonGetState(w->sepnone));
    EXPECT_FALSE(XmToggleButtonGetState(w->septab));
}

TEST_F(ResourceStartStateTest, ASeparatorCodeOutOfRangeLeavesTheResourcesChoice)
{
    // The file ends at the separator code 7, so the switch lines are never read and spoolresults
    // stays off. Code 7 lies outside 0..3, so the comma chosen through the resource stays: the id
    // is 3 and the character is ','.
    writeOptionsFile("postgres\nlocalhost\n5432\nlpr\n/tmp/spool.txt\n12\n7\n");
    startApp({"-xrm", "*sepselect.comma.set: True"});
    EXPECT_EQ(GetColSeparatorId(), 3);
    EXPECT_EQ(GetColSeparator(), ',');
    EXPECT_FALSE(XmToggleButtonGetState(AppWidgetsPtr->spoolresults));
}

TEST_F(MenuTest, SeparatorCodesAndCharacters)
{
    // The character for each code, indexed by that code: 0 for none, then tab, space and comma.
    // The loop counts down, so every call moves away from the choice before it.
    const int characters[] = {0, '\t', ' ', ','};
    for (int id = 3; id >= 0; --id) {
        SetColSeparator(id);
        EXPECT_EQ(GetColSeparatorId(), id);
        EXPECT_EQ(GetColSeparator(), characters[id]);
    }
}

TEST_F(MenuTest, SettingASeparatorClearsTheOthersThroughTheRadioGroup)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    // Setting tab and then space shows that the radio group clears the tab.
    SetColSeparator(1);
    SetColSeparator(2);
    EXPECT_TRUE(XmToggleButtonGetState(w->sepspace));
    EXPECT_FALSE(XmToggleButtonGetState(w->septab));
    EXPECT_FALSE(XmToggleButtonGetState(w->sepnone));
    EXPECT_EQ(GetColSeparator(), ' ');
    EXPECT_EQ(GetColSeparatorId(), 2);
    SetColSeparator(2);  // already set: nothing changes
    EXPECT_TRUE(XmToggleButtonGetState(w->sepspace));
}

TEST_F(MenuTest, CodesOutsideTheRangeChangeNothing)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    SetColSeparator(3);
    // -1, 4 and 7 all lie outside 0..3, and none of them may move the choice away from comma.
    for (int code : {-1, 4, 7})
        SetColSeparator(code);
    EXPECT_EQ(GetColSeparatorId(), 3);
    // With notify False, no callback or radio handling runs, so after this call no separator
    // toggle is set.
    XmToggleButtonSetState(w->sepcomma, False, False);
    // None set at all: both functions answer 0.
    EXPECT_EQ(GetColSeparatorId(), 0);
    EXPECT_EQ(GetColSeparator(), 0);
}

TEST_F(MenuTest, FirstSetToggleInOrderDecides)
{
    const AppWidgetsRec* w = AppWidgetsPtr;
    // With none cleared and both comma and tab set, a scan in the order none, tab, space, comma
    // meets tab first. That gives code 1 and '\t', even though comma was set before tab.
    XmToggleButtonSetState(w->sepnone, False, False);
    XmToggleButtonSetState(w->sepcomma, True, False);
    XmToggleButtonSetState(w->septab, True, False);  // without notify the radio group does not interfere
    EXPECT_EQ(GetColSeparatorId(), 1);
    EXPECT_EQ(GetColSeparator(), '\t');
}

}  // namespace
