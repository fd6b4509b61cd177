/*
 * Tests the string helpers from util.h: in-place trims of the left, right or both ends, a copying
 * trim, a std::string trim, in-place reversal and integer-to-decimal text. The trim cases are a
 * parameter table, and each case runs all four trim forms on a fresh copy of the input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "util.h"

namespace {

struct TrimCase {
    const char* input;
    const char* left;
    const char* right;
    const char* both;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsOnlyTheSixAsciiSpaceCharacters)
{
    const TrimCase& c = GetParam();
    std::string s = c.input;
    // The returned pointer must equal the buffer start, so a left trim has to shift the text down
    // rather than return an offset into it.
    EXPECT_EQ(leftTrim(s.data()), s.data());
    EXPECT_STREQ(s.c_str(), c.left);
    // Reset the copy, since the previous trim changed it in place.
    s = c.input;
    EXPECT_EQ(rightTrim(s.data()), s.data());
    EXPECT_STREQ(s.c_str(), c.right);
    s = c.input;
    EXPECT_EQ(doubleTrim(s.data()), s.data());
    EXPECT_STREQ(s.c_str(), c.both);
    EXPECT_EQ(doubleTrimmed(c.input), c.both);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"  \tab c ", "ab c ", "  \tab c", "ab c"}, TrimCase{"", "", "", ""},
                      TrimCase{" \t\n\r \v\f", "", "", ""}, TrimCase{"x", "x", "x", "x"},
                      // Byte 160, a Latin-1 no-break space, is not a space character.
                      TrimCase{"\xA0 a \xA0", "\xA0 a \xA0", "\xA0 a \xA0", "\xA0 a \xA0"},
                      TrimCase{" \xA0", "\xA0", " \xA0", "\xA0"}));

TEST(StringTrim, StdStringOverloadMatchesTheArrayForm)
{
    std::string s = "\n select 1 ;\t";
    EXPECT_EQ(doubleTrim(s), "select 1 ;");
    std::string empty = " \n ";
    EXPECT_EQ(doubleTrim(empty), "");
}

TEST(Reverse, SwapsFromBothEnds)
{
    // Covers even and odd lengths, plus the empty and one-character strings.
    for (auto [in, out] : {std::pair{"ab", "ba"}, {"abc", "cba"}, {"", ""}, {"x", "x"}}) {
        std::string s = in;
        reverse(s.data());
        EXPECT_EQ(s, out);
    }
}

TEST(Itoa, WritesDecimalTextWithSignAndNoPadding)
{
    for (auto [n, text] : {std::pair{0, "0"}, {7, "7"}, {-42, "-42"}, {1234567, "1234567"},
                           {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}}) {
        // Twelve bytes hold the longest result, the eleven characters of INT_MIN plus the
        // terminator.
        char buf[12];
        EXPECT_EQ(itoa(n, buf), buf);
        EXPECT_STREQ(buf, text);
    }
}

}  // namespace
