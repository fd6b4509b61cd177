#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <libpq-fe.h>

#include "app.h"
#include "callback.h"
#include "db.h"
#include "session.h"
#include "support.h"
#include "tavin.h"
#include "util.h"

extern "C" int _XmTextCountCharacters(char* text, int bytes) noexcept;

namespace {

struct Value {
    const char* what;
    const char* text;
    size_t characters;  // as the server counts them
    size_t columns;     // as a fixed-width font shows them
};

const Value kValues[] = {
    {"ASCII", "Zoe", 3, 3},
    {"Latin-1 range", "Zoë Ångström", 12, 12},
    {"Greek", "Ωμέγα", 5, 5},
    {"Cyrillic", "Привет", 6, 6},
    {"CJK", "日本語", 3, 6},
    {"combining mark", "Zoe\xCC\x81", 4, 3},
    {"emoji", "\xF0\x9F\x98\x80!", 2, 3},
};

class TextTest : public ConnectedAppTest {};

TEST_F(TextTest, ValuesRoundTripThroughThePaneTheServerAndTheSpoolFile)
{
    execute("create table t (v text, n int)");
    for (size_t i = 0; i < std::size(kValues); ++i) {
        const Value& v = kValues[i];
        SCOPED_TRACE(v.what);
        execute("insert into t values ('" + std::string(v.text) + "', " + std::to_string(i) + ")");
        const std::string where = " from t where n = " + std::to_string(i);
        EXPECT_EQ(database_.value("select v" + where), v.text);
        EXPECT_EQ(database_.value("select length(v)" + where), std::to_string(v.characters));
    }

    XmToggleButtonSetState(AppWidgetsPtr->echoqy, False, True);
    XmToggleButtonSetState(AppWidgetsPtr->colheadings, False, True);
    SetColSeparator(3);
    col_width = 14;
    // Each line: the value padded to 14 columns on screen, a comma, the number padded to 14.
    std::string expected;
    for (size_t i = 0; i < std::size(kValues); ++i)
        expected += kValues[i].text + std::string(14 - kValues[i].columns, ' ') + "," + std::to_string(i) +
                    std::string(13, ' ') + "\n";
    expected += "\n";
    const std::string sql = "select v, n from t order by n";
    EXPECT_EQ(run(sql), expected);

    spool_file = home_ + "/spool.txt";
    XmToggleButtonSetState(AppWidgetsPtr->spoolresults, True, True);
    EXPECT_EQ(run(sql), "Query finished.\n");
    EXPECT_EQ(readFile(spool_file), expected);
}

TEST_F(TextTest, HeadingsLineUpWithNamesBeyondAscii)
{
    XmToggleButtonSetState(AppWidgetsPtr->echoqy, False, True);
    SetColSeparator(0);
    col_width = 6;
    EXPECT_EQ(run("select 'x' as \"名前\", 'Ω' as \"ü\""), "名前  ü     \n------------\nx     Ω     \n\n");
}

TEST_F(TextTest, ShrinkRuleCountsCharactersNotBytes)
{
    XmToggleButtonSetState(AppWidgetsPtr->echoqy, False, True);
    XmToggleButtonSetState(AppWidgetsPtr->colheadings, False, True);
    col_width = 0;
    const std::string prefill = "ΩΩΩΩ\nЖЖЖЖ\n";  // 10 characters, 18 bytes
    struct Case {
        long limit;
        const char* expected;
    };
    // Two rows of 3 characters (5 bytes) each; the bound is tested before each.
    const Case cases[] = {
        {13, "ΩΩΩΩ\nЖЖЖЖ\nΩμ\nΩμ\n\n"},  // 10, then 13: never above 13
        {12, "ЖЖЖЖ\nΩμ\nΩμ\n\n"},        // 13 before the second row
        {10, "ЖЖЖЖ\nΩμ\nΩμ\n\n"},
        {9, "ЖЖЖЖ\nΩμ\nΩμ\n\n"},         // down to 5, then 8
        {7, "Ωμ\nΩμ\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        result_pane_limit = c.limit;
        clearResult();
        DB_WriteToResult(prefill.c_str(), 0, nullptr);
        execute("select 'Ωμ' from generate_series(1, 2)");
        EXPECT_EQ(resultText(), c.expected);
    }
    result_pane_limit = 1073741823;
}

// The text widget's own conversions are answered by the program in a UTF-8
// locale: every answer must be libc's.
TEST_F(TextTest, CharacterConversionsAnswerAsLibcDoes)
{
    using Mblen = int (*)(const char*, size_t);
    using Mbtowc = int (*)(wchar_t*, const char*, size_t);
    using Mbstowcs = size_t (*)(wchar_t*, const char*, size_t);
    auto libcMblen = reinterpret_cast<Mblen>(dlsym(RTLD_NEXT, "mblen"));
    auto libcMbtowc = reinterpret_cast<Mbtowc>(dlsym(RTLD_NEXT, "mbtowc"));
    auto libcMbstowcs = reinterpret_cast<Mbstowcs>(dlsym(RTLD_NEXT, "mbstowcs"));
    ASSERT_TRUE(libcMblen && libcMbtowc && libcMbstowcs);
    ASSERT_EQ(MB_CUR_MAX, 6u);

    const std::string inputs[] = {
        "a", std::string(1, '\0'), "\x7F", "ë", "Ω", "日", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
        "\xC3",                  // cut short
        "\xE6\x97",              // cut short
        "\x80", "\xBF",          // stray continuation bytes
        "\xC0\xAF", "\xC1\xBF",  // overlong
        "\xE0\x80\xAF", "\xF0\x80\x80\xAF",
        "\xED\xA0\x80",          // a surrogate
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xF5\x80\x80\x80", "\xFE", "\xFF",
        "\xC3\x28", "\xE6\x97\x28",  // a second byte that does not continue
        "ab\xC3\xABz", "Zoë\xFFmore", "日本語\xE6",
    };
    for (const std::string& in : inputs) {
        SCOPED_TRACE(::testing::PrintToString(in));
        for (size_t n = 0; n <= in.size() + 1; ++n) {
            // libc's hidden state is undefined after an error until reset.
            libcMblen(nullptr, 0);
            libcMbtowc(nullptr, nullptr, 0);
            int ourLength = mblen(in.c_str(), n);
            libcMblen(nullptr, 0);
            EXPECT_EQ(ourLength, libcMblen(in.c_str(), n)) << "n " << n;
            wchar_t ours = L'?', theirs = L'?';
            libcMbtowc(nullptr, nullptr, 0);
            ourLength = mbtowc(&ours, in.c_str(), n);
            libcMbtowc(nullptr, nullptr, 0);
            EXPECT_EQ(ourLength, libcMbtowc(&theirs, in.c_str(), n)) << "n " << n;
            EXPECT_EQ(ours, theirs) << "n " << n;
        }
        for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(64)}) {
            std::vector<wchar_t> ours(65, L'?'), theirs(65, L'?');
            EXPECT_EQ(mbstowcs(ours.data(), in.c_str(), n), libcMbstowcs(theirs.data(), in.c_str(), n)) << "n " << n;
            EXPECT_EQ(ours, theirs) << "n " << n;
        }
        EXPECT_EQ(mbstowcs(nullptr, in.c_str(), 0), libcMbstowcs(nullptr, in.c_str(), 0));
    }
    EXPECT_EQ(mblen(nullptr, 0), libcMblen(nullptr, 0));

    using Wctomb = int (*)(char*, wchar_t);
    auto libcWctomb = reinterpret_cast<Wctomb>(dlsym(RTLD_NEXT, "wctomb"));
    ASSERT_NE(libcWctomb, nullptr);
    for (long code : {0L, 0x41L, 0x7FL, 0x80L, 0xEBL, 0x7FFL, 0x800L, 0x65E5L, 0xD7FFL, 0xD800L, 0xDFFFL, 0xE000L,
                      0xFFFFL, 0x10000L, 0x1F600L, 0x10FFFFL, 0x110000L, -1L}) {
        char ours[8] = {}, theirs[8] = {};
        EXPECT_EQ(wctomb(ours, static_cast<wchar_t>(code)), libcWctomb(theirs, static_cast<wchar_t>(code)))
            << std::hex << code;
        EXPECT_EQ(std::string(ours, 8), std::string(theirs, 8)) << std::hex << code;
    }
    EXPECT_EQ(wctomb(nullptr, L'a'), libcWctomb(nullptr, L'a'));

    // The toolkit's own count, which calls mblen a character.
    using Count = int (*)(char*, int);
    auto toolkitCount = reinterpret_cast<Count>(dlsym(RTLD_NEXT, "_XmTextCountCharacters"));
    ASSERT_NE(toolkitCount, nullptr);
    for (std::string in : {std::string("plain ascii, more than eight bytes\n"), std::string("Zoë Ωμέγα Привет 日本語 😀"),
                           std::string("12345678\xC3\xAB" "12345678"), std::string("abcdefgh\0ijklmnop", 17),
                           std::string("abcdefghij\xFFklmnopq"), std::string("1234567\xE6\x97\xA5")}) {
        SCOPED_TRACE(::testing::PrintToString(in));
        for (int n = -1; n <= static_cast<int>(in.size()); ++n)
            EXPECT_EQ(_XmTextCountCharacters(in.data(), n), toolkitCount(in.data(), n)) << "n " << n;
    }
    EXPECT_EQ(mbtowc(nullptr, nullptr, 0), libcMbtowc(nullptr, nullptr, 0));
}

// The conversions as one set of functions: libc's or the program's.
struct Conversions {
    int (*mbtowc)(wchar_t*, const char*, size_t);
    int (*mblen)(const char*, size_t);
    int (*wctomb)(char*, wchar_t);
    size_t (*mbstowcs)(wchar_t*, const char*, size_t);
};

struct ConversionCall {
    enum { Mbtowc, Mblen, Wctomb, Mbstowcs } function;
    const char* text;  // null: the call with no text, which resets
    size_t n;
    wchar_t wide = 0;  // for wctomb
};

// The bytes as C escapes, so that a failure shows them.
std::string escaped(const char* bytes, size_t n)
{
    if (bytes == nullptr)
        return "null";
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        char hex[5];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : hex;
    }
    return out + "\"";
}

// Each call and its answer, with what it wrote, in order.
std::vector<std::string> answers(const Conversions& f, const std::vector<ConversionCall>& calls)
{
    std::vector<std::string> out;
    for (const ConversionCall& c : calls) {
        std::string answer;
        switch (c.function) {
        case ConversionCall::Mbtowc: {
            wchar_t wide = L'?';
            const int result = f.mbtowc(c.text ? &wide : nullptr, c.text, c.n);
            answer = "mbtowc(" + escaped(c.text, strnlen(c.text ? c.text : "", c.n)) + ", " + std::to_string(c.n) +
                     ") = " + std::to_string(result) + ", wrote " + std::to_string(wide);
            break;
        }
        case ConversionCall::Mblen: {
            const int result = f.mblen(c.text, c.n);
            answer = "mblen(" + escaped(c.text, strnlen(c.text ? c.text : "", c.n)) + ", " + std::to_string(c.n) +
                     ") = " + std::to_string(result);
            break;
        }
        case ConversionCall::Wctomb: {
            char bytes[8] = {};
            const int result = f.wctomb(c.text ? bytes : nullptr, c.wide);
            answer = "wctomb(" + std::to_string(c.wide) + ") = " + std::to_string(result) + ", wrote " +
                     escaped(bytes, sizeof bytes);
            break;
        }
        case ConversionCall::Mbstowcs: {
            std::vector<wchar_t> wide(c.n + 1, L'?');
            const size_t result = f.mbstowcs(wide.data(), c.text, c.n);
            answer = "mbstowcs(" + escaped(c.text, strlen(c.text)) + ", " + std::to_string(c.n) +
                     ") = " + std::to_string(result) + ", wrote";
            for (wchar_t w : wide)
                answer += " " + std::to_string(w);
            break;
        }
        }
        out.push_back(answer);
    }
    return out;
}

// libc's mbtowc keeps its conversion state from one call to the next: a cut
// sequence leaves it inside a character, and it answers from there until the
// character is finished or the state is reset. Both sets share that state,
// so the whole sequence goes through one set, then, after a reset, through
// the other.
TEST_F(TextTest, CharacterConversionsAnswerAsLibcDoesInEveryState)
{
    const Conversions libc = {
        reinterpret_cast<int (*)(wchar_t*, const char*, size_t)>(dlsym(RTLD_NEXT, "mbtowc")),
        reinterpret_cast<int (*)(const char*, size_t)>(dlsym(RTLD_NEXT, "mblen")),
        reinterpret_cast<int (*)(char*, wchar_t)>(dlsym(RTLD_NEXT, "wctomb")),
        reinterpret_cast<size_t (*)(wchar_t*, const char*, size_t)>(dlsym(RTLD_NEXT, "mbstowcs")),
    };
    ASSERT_TRUE(libc.mbtowc && libc.mblen && libc.wctomb && libc.mbstowcs);
    const Conversions ours = {mbtowc, mblen, wctomb, mbstowcs};
    auto reset = [&] {
        libc.mbtowc(nullptr, nullptr, 0);
        libc.mblen(nullptr, 0);
        libc.wctomb(nullptr, 0);
    };
    using C = ConversionCall;
    const std::vector<ConversionCall> calls = {
        // Inside a cut character every text is refused, until a reset.
        {C::Mbtowc, "a", 1}, {C::Mbtowc, "\xC3", 1}, {C::Mbtowc, "a", 1}, {C::Mbtowc, "a", 1},
        {C::Mbtowc, "\xC3\xAB" "a", 3}, {C::Mbtowc, "\xE6\x97\xA5", 3},
        // The other functions keep no state of their own, nor touch that one.
        {C::Mblen, "a", 1}, {C::Mblen, "\xC3", 1}, {C::Mblen, "\xAB", 1}, {C::Mblen, "a", 1}, {C::Mblen, nullptr, 0},
        {C::Wctomb, "", 0, L'a'}, {C::Wctomb, "", 0, 0xEB}, {C::Wctomb, "", 0, 0xD800}, {C::Wctomb, "", 0, L'b'},
        {C::Wctomb, nullptr, 0}, {C::Mbstowcs, "Zoë", 8}, {C::Mbtowc, "a", 1},
        // Neither an empty text nor no room leaves it.
        {C::Mbtowc, "\0", 1}, {C::Mbtowc, "a", 1}, {C::Mbtowc, "a", 0}, {C::Mbtowc, "a", 1},
        {C::Mbtowc, nullptr, 0}, {C::Mbtowc, "a", 1}, {C::Mbtowc, "Ω", 2},
        // The rest of the character finishes it, in one piece or several.
        {C::Mbtowc, "\xC3", 1}, {C::Mbtowc, "\xAB", 1}, {C::Mbtowc, "a", 1}, {C::Mbtowc, "\xE6\x97", 2},
        {C::Mbtowc, "\xA5", 1}, {C::Mbtowc, "日", 3}, {C::Mbtowc, "\xF0\x9F", 2}, {C::Mbtowc, "\x98", 1},
        {C::Mbtowc, "\x80!", 2}, {C::Mbtowc, "a", 1}, {C::Mbtowc, "\xC3", 1}, {C::Mbtowc, "\xAB" "a", 2},
        {C::Mbtowc, "a", 1},
        // A byte that does not continue it is refused, and the character stays open.
        {C::Mbtowc, "\xC3", 1}, {C::Mbtowc, "\xC3\xAB", 2}, {C::Mbtowc, "\xAB", 1}, {C::Mbtowc, "a", 1},
        {C::Mbtowc, "\xE6", 1}, {C::Mbtowc, "\x28", 1}, {C::Mbtowc, "\x97\xA5", 2}, {C::Mbtowc, "a", 1},
        // A byte that starts nothing opens nothing.
        {C::Mbtowc, "\xFF", 1}, {C::Mbtowc, "a", 1}, {C::Mbtowc, "\x80", 1}, {C::Mbtowc, "a", 1},
        {C::Mbtowc, "\xC0", 1}, {C::Mbtowc, "a", 1}, {C::Mbtowc, "\xC0\xAF", 2}, {C::Mbtowc, "a", 1},
        // Cut sequences of no character (a surrogate, overlong, beyond U+10FFFF).
        {C::Mbtowc, "\xED\xA0", 2}, {C::Mbtowc, "\x80", 1}, {C::Mbtowc, "a", 1}, {C::Mbtowc, nullptr, 0},
        {C::Mbtowc, "\xE0\x80", 2}, {C::Mbtowc, "a", 1}, {C::Mbtowc, nullptr, 0}, {C::Mbtowc, "\xF4\x90", 2},
        {C::Mbtowc, "a", 1}, {C::Mbtowc, nullptr, 0}, {C::Mbtowc, "\xF5", 1}, {C::Mbtowc, "a", 1},
        {C::Mbtowc, nullptr, 0}, {C::Mbtowc, "a", 1},
    };
    reset();
    const std::vector<std::string> expected = answers(libc, calls);
    reset();
    EXPECT_EQ(answers(ours, calls), expected);
    reset();
}

TEST_F(TextTest, TextWidgetKeepsUtf8Unchanged)
{
    std::string all;
    for (const Value& v : kValues)
        all += std::string(v.text) + "\n";
    setEditText(all);
    EXPECT_EQ(editText(), all);
    size_t characters = 0;
    for (const Value& v : kValues)
        characters += v.characters + 1;
    EXPECT_EQ(static_cast<size_t>(XmTextGetLastPosition(AppWidgetsPtr->sqlwindow)), characters);
}

// Keys typed into the real program, through the X server, in a UTF-8
// locale: the server gets exactly the characters on the keys.
using TypedTextTest = SessionTest;

TEST_F(TypedTextTest, NonAsciiKeysReachTheServerUnchanged)
{
    database_.exec("create table t (v text)");
    std::string value;
    for (const Value& v : kValues)
        value += std::string(v.text) + " ";
    EXPECT_EQ(run("insert into t values ('" + value + "')"), "INSERT 0 1\n\n");
    EXPECT_EQ(database_.value("select v from t"), value);
}

// The connection's client encoding follows the locale, unless the user
// names one.
struct EncodingCase {
    const char* name;
    const char* lang;
    const char* pgclientencoding;  // empty: not set
    const char* expected;
};

class ClientEncodingTest : public AppTest, public ::testing::WithParamInterface<EncodingCase> {
protected:
    TestDatabase database_;
};

TEST_P(ClientEncodingTest, FollowsTheLocaleUnlessChosen)
{
    const EncodingCase& c = GetParam();
    setenv("LANG", c.lang, 1);
    if (*c.pgclientencoding != '\0')
        setenv("PGCLIENTENCODING", c.pgclientencoding, 1);
    else
        unsetenv("PGCLIENTENCODING");
    startApp();
    pointSettingsAt(database_);
    ASSERT_EQ(DB_Connect(), 1);
    EXPECT_STREQ(PQparameterStatus(db, "client_encoding"), c.expected);
    unsetenv("PGCLIENTENCODING");
}

INSTANTIATE_TEST_SUITE_P(Locales, ClientEncodingTest,
                         ::testing::Values(EncodingCase{"Utf8Locale", "C.UTF-8", "", "UTF8"},
                                           EncodingCase{"CLocale", "C", "", "SQL_ASCII"},
                                           EncodingCase{"ChosenByTheUser", "C.UTF-8", "LATIN1", "LATIN1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The toolkit keeps a character in a wchar_t in a multibyte locale and
// addresses its storage by int byte offsets, with room for its growth.
struct CapacityCase {
    const char* name;
    const char* lang;
    long capacity;
};

void PrintTo(const CapacityCase& c, std::ostream* os)
{
    *os << c.name;
}

class CapacityTest : public AppTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(CapacityTest, IsWhatTheToolkitsIntOffsetsReachInTheLocale)
{
    setenv("LANG", GetParam().lang, 1);
    startApp();
    EXPECT_EQ(text_widget_capacity, GetParam().capacity);
}

INSTANTIATE_TEST_SUITE_P(Locales, CapacityTest,
                         ::testing::Values(CapacityCase{"Utf8", "C.UTF-8", INT_MAX / long{sizeof(wchar_t)} - 2048},
                                           CapacityCase{"C", "C", INT_MAX - 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
