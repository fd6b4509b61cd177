#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <Xm/MessageB.h>
#include <Xm/ToggleB.h>

#include "app.h"
#include "callback.h"
#include "filesystem.h"
#include "support.h"
#include "tavin.h"

namespace {

// What a save writes after the settings below were set; reading it gives
// them back.
const char kSaved[] = "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n3\n1\n0\n0\n";
const char kDefaults[] = "postgres\nlocalhost\n5432\nlpr\n/tmp/spool.txt\n12\n0\n0\n1\n1\n";

// The settings and switches as the program holds them. `separator` is the
// one separator toggle that is set, or -1 when none is.
struct Settings {
    std::string dbname, host, port, printer, spool_file;
    int col_width;
    int separator;
    bool spoolresults, colheadings, echoqy;
};

const Settings kSavedSettings = {"sales", "/run/pg", "6543", "lp-office", "/var/tmp/out.txt", 25, 3, true, false, false};

class OptionsTest : public AppTest {
protected:
    void save() { activate(find("*optionSubmenu.saveopt")); }

    static void expectSettings(const Settings& want)
    {
        const AppWidgetsRec* w = AppWidgetsPtr;
        EXPECT_EQ(dbname, want.dbname);
        EXPECT_EQ(host, want.host);
        EXPECT_EQ(port, want.port);
        EXPECT_EQ(printer, want.printer);
        EXPECT_EQ(spool_file, want.spool_file);
        EXPECT_EQ(col_width, want.col_width);
        Widget separators[] = {w->sepnone, w->septab, w->sepspace, w->sepcomma};
        for (int id = 0; id < 4; ++id)
            EXPECT_EQ(XmToggleButtonGetState(separators[id]), id == want.separator) << "separator " << id;
        EXPECT_EQ(GetColSeparatorId(), want.separator < 0 ? 0 : want.separator);
        EXPECT_EQ(XmToggleButtonGetState(w->spoolresults), want.spoolresults);
        EXPECT_EQ(XmToggleButtonGetState(w->colheadings), want.colheadings);
        EXPECT_EQ(XmToggleButtonGetState(w->echoqy), want.echoqy);
    }
};

TEST_F(OptionsTest, WithoutAFileTheDefaultsHoldAndNothingIsWritten)
{
    startApp();
    expectSettings({"postgres", "localhost", "5432", "lpr", "/tmp/spool.txt", 12, 0, false, true, true});
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(messageLine(), "message");
    EXPECT_FALSE(std::filesystem::exists(optionsPath()));
    save();
    EXPECT_EQ(readOptionsFile(), kDefaults);
}

TEST_F(OptionsTest, SaveWritesTheCurrentValuesAndNamesTheFile)
{
    startApp();
    dbname = std::string(500, 'd');
    save();
    EXPECT_EQ(messageLine(), "Saved file: " + optionsPath());

    // A shorter second save leaves nothing of the first behind.
    const AppWidgetsRec* w = AppWidgetsPtr;
    dbname = "sales";
    host = "/run/pg";
    port = "6543";
    printer = "lp-office";
    spool_file = "/var/tmp/out.txt";
    col_width = 25;
    SetColSeparator(3);
    XmToggleButtonSetState(w->spoolresults, True, True);
    XmToggleButtonSetState(w->colheadings, False, True);
    XmToggleButtonSetState(w->echoqy, False, True);
    save();
    EXPECT_EQ(readOptionsFile(), kSaved);
    EXPECT_EQ(messageLine(), "Saved file: " + optionsPath());
    EXPECT_EQ(errorDialog(), nullptr);
}

// ---- Reading a file, then saving it again ----

struct ReadCase {
    std::string name;
    std::string file;
    Settings read;
    std::string saved;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c)
{
    return os << c.name;
}

std::vector<ReadCase> readCases()
{
    // As the program holds them before the file is read: no text, no width,
    // no separator toggle set, the output switches as created.
    const Settings untouched = {"", "", "", "", "", 0, -1, false, true, true};
    std::vector<ReadCase> cases;

    cases.push_back({"WrittenByASave", kSaved, kSavedSettings, kSaved});

    const std::pair<const char*, const char*> badCodes[] = {{"SeparatorCode7", "7"}, {"SeparatorCode4", "4"},
                                                            {"SeparatorCodeMinus1", "-1"}};
    for (const auto& [name, code] : badCodes) {
        Settings s = kSavedSettings;
        s.separator = -1;
        cases.push_back({name, "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n" + std::string(code) + "\n1\n0\n0\n",
                         s, "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n0\n1\n0\n0\n"});
    }

    {
        Settings s = kSavedSettings;
        s.spoolresults = s.colheadings = s.echoqy = false;
        cases.push_back({"OutputSwitchesAllOff", "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n3\n0\n0\n0\n",
                         s, "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n3\n0\n0\n0\n"});
    }

    // Other space characters end words and lines just as well; a byte above
    // 127 is no space; the last line needs no line feed.
    {
        Settings s = kSavedSettings;
        s.printer = "lp\xa0office";
        cases.push_back({"CarriageReturnsTabsAndHighBytes",
                         "sales\r\n\t/run/pg \r\n6543\v\nlp\xa0office\f\n/var/tmp/out.txt\r\n 25\r\n3\r\n1\r\n0\r\n0",
                         s, "sales\n/run/pg\n6543\nlp\xa0office\n/var/tmp/out.txt\n25\n3\n1\n0\n0\n"});
    }

    cases.push_back({"EmptyFile", "", untouched, "\n\n\n\n\n0\n0\n0\n1\n1\n"});

    {
        Settings s = untouched;
        s.dbname = "mydb";
        s.host = "host1";
        cases.push_back({"OnlyTwoLines", "mydb\nhost1\n", s, "mydb\nhost1\n\n\n\n0\n0\n0\n1\n1\n"});
    }

    {
        Settings s = untouched;
        s.dbname = "mydb";
        s.host = "host1";
        cases.push_back({"LastTextLineWithoutLineEnd", "mydb\nhost1", s, "mydb\nhost1\n\n\n\n0\n0\n0\n1\n1\n"});
    }

    // A number line that does not convert stops the reading there: the
    // numbers after it are not taken either.
    {
        Settings s = untouched;
        s.dbname = "a";
        s.host = "b";
        s.port = "c";
        s.printer = "d";
        s.spool_file = "e";
        cases.push_back({"WidthNotANumber", "a\nb\nc\nd\ne\nwide\n2\n1\n0\n0\n", s, "a\nb\nc\nd\ne\n0\n0\n0\n1\n1\n"});
    }

    // A word is read, not a line: an empty line is skipped and every later
    // value moves up by one.
    cases.push_back({"EmptyTextLineIsAnEmptySetting", "db\n\n5432\nlpr\n/tmp/s\n12\n0\n0\n1\n1\n",
                     {"db", "", "5432", "lpr", "/tmp/s", 12, 0, false, true, true},
                     "db\n\n5432\nlpr\n/tmp/s\n12\n0\n0\n1\n1\n"});
    // A print command with its options, a path with blanks: read back whole.
    cases.push_back({"TextsWithBlanksReadBackWhole",
                     "my db\nhost\n5432\nlpr -P office -o sides=two-sided\n/tmp/my spool.txt\n12\n0\n0\n1\n1\n",
                     {"my db", "host", "5432", "lpr -P office -o sides=two-sided", "/tmp/my spool.txt", 12, 0, false,
                      true, true},
                     "my db\nhost\n5432\nlpr -P office -o sides=two-sided\n/tmp/my spool.txt\n12\n0\n0\n1\n1\n"});

    {
        std::string longName(300, 'n');
        std::string longSpool = "/tmp";
        while (longSpool.size() < 3000)
            longSpool += "/" + std::string(99, 's');
        Settings s = kSavedSettings;
        s.dbname = longName;
        s.spool_file = longSpool;
        s.col_width = 99999;
        s.separator = 2;
        cases.push_back({"LongValuesAndAHugeWidth",
                         longName + "\n/run/pg\n6543\nlp-office\n" + longSpool + "\n99999999999999999999999\n2\n1\n0\n0\n",
                         s,
                         longName + "\n/run/pg\n6543\nlp-office\n" + longSpool + "\n99999\n2\n1\n0\n0\n"});
    }

    // Widths are held to what the column-width field can hold.
    const std::tuple<const char*, const char*, int> widths[] = {
        {"WidthLargestInt", "2147483647", 99999}, {"WidthJustTooLarge", "100000", 99999},
        {"WidthLargest", "99999", 99999},         {"WidthSmallest", "-9999", -9999},
        {"WidthJustTooSmall", "-10000", -9999},   {"WidthHugeNegative", "-99999999999999999999", -9999},
        // 2^64 + 12: taken modulo 2^64 it would pass for 12.
        {"WidthPast2To64", "18446744073709551628", 99999},
    };
    for (const auto& [name, text, width] : widths) {
        Settings s = kSavedSettings;
        s.col_width = width;
        cases.push_back({name, "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n" + std::string(text) + "\n3\n1\n0\n0\n",
                         s, "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n" + std::to_string(width) + "\n3\n1\n0\n0\n"});
    }

    // The value read is handed over as the toggle's state, which the toolkit
    // takes as set only for 1: a toggle given 2 stays off.
    {
        Settings s = kSavedSettings;
        s.spoolresults = s.colheadings = s.echoqy = false;
        cases.push_back({"OutputSwitchesHolding2", "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n3\n2\n2\n2\n",
                         s, "sales\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n3\n0\n0\n0\n"});
    }
    return cases;
}

class ReadOptionsTest : public OptionsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadOptionsTest, ReadsTheFileThenSavesWhatItHolds)
{
    const ReadCase& c = GetParam();
    writeOptionsFile(c.file);
    startApp();
    expectSettings(c.read);
    EXPECT_EQ(errorDialog(), nullptr);
    save();
    EXPECT_EQ(readOptionsFile(), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOptionsTest, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// ---- Where the file is ----

TEST_F(OptionsTest, AVeryLongHomeIsUsedWhole)
{
    std::string home = home_;
    while (home.size() < 3000)
        home += "/" + std::string(200, 'h');
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.korvu") << kSaved;
    setenv("HOME", home.c_str(), 1);

    startApp();
    expectSettings(kSavedSettings);
    dbname = "other";
    save();
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_EQ(messageLine(), "Saved file: " + home + "/.korvu");
    EXPECT_EQ(readFile(home + "/.korvu"), "other\n/run/pg\n6543\nlp-office\n/var/tmp/out.txt\n25\n3\n1\n0\n0\n");
}

TEST_F(OptionsTest, SavingWhereNoFileCanBeMadeShowsTheErrorAndKeepsTheMessageLine)
{
    startApp();
    save();
    const std::string saved = "Saved file: " + optionsPath();
    ASSERT_EQ(messageLine(), saved);

    std::string deep = home_ + "/missing";
    while (deep.size() < 3000)
        deep += "/" + std::string(200, 'm');
    // The file's name taken by a directory.
    std::string taken = home_ + "/taken";
    std::filesystem::create_directories(taken + "/.korvu");
    // Tests run as root, so only a missing directory stops the write.
    for (const std::string& home : {home_ + "/missing/home", deep, taken}) {
        setenv("HOME", home.c_str(), 1);
        save();
        Widget dialog = errorDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(isShown(dialog)) << home.substr(0, 80);
        EXPECT_EQ(dialogTitle(dialog), "Save Options");
        // A path too wide for the screen is shown shortened in its middle.
        const std::string shown = messageText(dialog);
        if (home.size() < 100) {
            EXPECT_EQ(shown, "Error opening options file:\n" + home + "/.korvu");
        } else {
            EXPECT_EQ(shown.rfind("Error opening options file:\n" + home.substr(0, 20), 0), 0u) << shown;
            EXPECT_EQ(shown.substr(shown.size() - 7), "/.korvu");
        }
        EXPECT_EQ(messageLine(), saved);
        pressDialogButton(dialog, XmDIALOG_OK_BUTTON);
    }
    EXPECT_FALSE(std::filesystem::exists(home_ + "/missing"));
    EXPECT_EQ(readOptionsFile(), kDefaults);
}

// A write that fails (here on a full device) is reported as a failed close,
// never as a saved file.
TEST_F(OptionsTest, SavingOntoAFullDeviceShowsTheClosingError)
{
    startApp();
    std::filesystem::create_symlink("/dev/full", optionsPath());
    save();
    Widget dialog = errorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(isShown(dialog));
    EXPECT_EQ(dialogTitle(dialog), "Save Options");
    EXPECT_EQ(messageText(dialog), "Error closing options file:\n" + optionsPath() +
                                       "\nThe text may have been written in part.\nNo space left on device");
    EXPECT_EQ(messageLine(), "message");
}

// A save that fails leaves the old file whole: the next start has every
// setting back.
TEST_F(OptionsTest, AFailedSaveOnAFullDiskLeavesTheOldFileWhole)
{
    Tmpfs full(home_ + "/full");
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string home = home_ + "/full/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const std::string path = home + "/.korvu";
    std::ofstream(path) << kSaved;
    fillUp(home_ + "/full/filler");
    startApp();
    expectSettings(kSavedSettings);
    // More than the old file held: freeing its pages gives no room for it.
    spool_file = "/tmp/" + std::string(20000, 's');
    save();
    Widget dialog = errorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(isShown(dialog));
    EXPECT_EQ(dialogTitle(dialog), "Save Options");
    EXPECT_EQ(messageText(dialog), "Error closing options file:\n" + path + "\nThe file is unchanged.\nNo space left on device");
    EXPECT_EQ(messageLine(), "message");
    EXPECT_FALSE(busy());
    EXPECT_EQ(readFile(path), kSaved);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, std::set<std::string>{".korvu"});
}

// An options file kept elsewhere and linked from the home directory stays
// linked, and the file it names is written.
TEST_F(OptionsTest, ALinkedOptionsFileStaysLinked)
{
    const std::string kept = home_ + "/dotfiles/korvu";
    std::filesystem::create_directories(home_ + "/dotfiles");
    std::ofstream(kept) << kDefaults;
    std::filesystem::create_symlink("dotfiles/korvu", optionsPath());
    startApp();
    dbname = "linked";
    save();
    EXPECT_EQ(errorDialog(), nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(optionsPath()));
    EXPECT_EQ(readFile(kept), "linked\nlocalhost\n5432\nlpr\n/tmp/spool.txt\n12\n0\n0\n1\n1\n");
}

// The command line changes the settings for the run only; they reach the
// file when the user saves.
TEST_F(OptionsTest, CommandLineValuesAreWrittenOnlyBySaving)
{
    writeOptionsFile(kSaved);
    startApp({"-geometry", "300x200", "-D", "other", "-Hhost2", "-P", "7777"});
    ASSERT_EQ(argc_, 6) << "the toolkit keeps its own options";
    EXPECT_EQ(TAVIN_GetCmdLineArg(argc_, argv_.data()), 1);
    Settings s = kSavedSettings;
    s.dbname = "other";
    s.host = "host2";
    s.port = "7777";
    expectSettings(s);
    EXPECT_EQ(readOptionsFile(), kSaved);
    save();
    EXPECT_EQ(readOptionsFile(), "other\nhost2\n7777\nlp-office\n/var/tmp/out.txt\n25\n3\n1\n0\n0\n");
}

}  // namespace
