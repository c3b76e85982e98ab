// The console's text converters: a piece may end anywhere, inside a letter
// too, and what comes out is the same as from the whole text at once.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "server/console_text.h"

namespace {

// A space, letters of two, three and four UTF-8 bytes (one a surrogate pair in UTF-16).
const std::string kText = "Größe: /sdc 1 1 😀 游戏";
const std::u16string kUnits = u"Größe: /sdc 1 1 😀 游戏";

std::u16string ToUnits(const std::vector<std::string_view>& pieces) {
    server::Utf8ToUtf16 converter;
    std::u16string units;
    for (const auto piece : pieces) units += converter.Feed(piece);
    return units + converter.Flush();
}

std::string ToText(const std::vector<std::u16string_view>& pieces) {
    server::Utf16ToUtf8 converter;
    std::string text;
    for (const auto piece : pieces) text += converter.Feed(piece);
    return text + converter.Flush();
}

TEST(Utf8ToUtf16, EveryCutInTwoGivesTheWholeText) {
    const std::string_view text = kText;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(ToUnits({text.substr(0, cut), text.substr(cut)}), kUnits) << "cut at byte " << cut;
    }
}

TEST(Utf8ToUtf16, ByteByByteGivesTheWholeText) {
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < kText.size(); ++i) bytes.push_back(std::string_view(kText).substr(i, 1));
    EXPECT_EQ(ToUnits(bytes), kUnits);
}

TEST(Utf8ToUtf16, ALetterWaitsForItsRest) {
    server::Utf8ToUtf16 converter;
    EXPECT_EQ(converter.Feed("a\xF0\x9F"), u"a");  // the first half of 😀
    EXPECT_EQ(converter.Feed("\x98\x80!"), u"😀!");
}

struct BadBytesCase {
    const char* name;
    std::string text;
    std::u16string units;
};

void PrintTo(const BadBytesCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16Bad : public testing::TestWithParam<BadBytesCase> {};

TEST_P(Utf8ToUtf16Bad, BecomeTheReplacementLetterAndTheRestGoesOn) {
    EXPECT_EQ(ToUnits({GetParam().text}), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToUtf16Bad,
                         testing::Values(BadBytesCase{"StrayByte",
                                                      "a\xFF"
                                                      "b",
                                                      u"a\uFFFDb"},
                                         BadBytesCase{"LoneContinuation",
                                                      "a\x80"
                                                      "b",
                                                      u"a\uFFFDb"},
                                         BadBytesCase{"LetterCutAtTheEnd", "a\xE6\xB8", u"a\uFFFD"},
                                         BadBytesCase{"LetterCutByAnother",
                                                      "\xE6\xB8"
                                                      "b",
                                                      u"\uFFFDb"}),
                         [](const testing::TestParamInfo<BadBytesCase>& row) { return std::string(row.param.name); });

TEST(Utf16ToUtf8, EveryCutInTwoGivesTheWholeText) {
    const std::u16string_view units = kUnits;
    for (std::size_t cut = 0; cut <= units.size(); ++cut) {
        EXPECT_EQ(ToText({units.substr(0, cut), units.substr(cut)}), kText) << "cut at unit " << cut;
    }
}

TEST(Utf16ToUtf8, AHighSurrogateWaitsForItsLowHalf) {
    server::Utf16ToUtf8 converter;
    EXPECT_EQ(converter.Feed(u"a\xD83D"), "a");
    EXPECT_EQ(converter.Feed(u"\xDE00"), "😀");
}

TEST(Utf16ToUtf8, LoneSurrogatesBecomeTheReplacementLetter) {
    EXPECT_EQ(ToText({u"a\xD83D"}), "a\xEF\xBF\xBD");  // a high half at the very end
    EXPECT_EQ(ToText({u"\xDE00"
                      u"b"}),
              "\xEF\xBF\xBD"
              "b");  // a low half alone
    EXPECT_EQ(ToText({u"\xD83D", u"b"}),
              "\xEF\xBF\xBD"
              "b");  // a high half whose next unit is no low half
}

}  // namespace
