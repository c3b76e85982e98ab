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
// The same text as kText, whose 29 bytes are 21 units here. The 😀 takes bytes 18 to 21 there and
// units 16 and 17 here.
const std::u16string kUnits = u"Größe: /sdc 1 1 😀 游戏";

// One converter sees every piece in turn, so what it holds of an unfinished letter carries over
// from one Feed to the next. Flush comes last, since only the end of the input shows that a held
// letter has no rest to come.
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
    // Both ends count: cut 0 and cut 29 feed an empty piece, which must add nothing and disturb
    // nothing. Cut 3 falls between the two bytes of ö, cuts 19 to 21 inside 😀.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(ToUnits({text.substr(0, cut), text.substr(cut)}), kUnits) << "cut at byte " << cut;
    }
}

// A cut in two splits a letter only once. Here the four bytes of 😀 come in four calls, so the held
// part has to grow over several of them.
TEST(Utf8ToUtf16, ByteByByteGivesTheWholeText) {
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < kText.size(); ++i) bytes.push_back(std::string_view(kText).substr(i, 1));
    EXPECT_EQ(ToUnits(bytes), kUnits);
}

// Without a Flush, this shows that a letter comes out of the very Feed that completes it, and that
// the finished text before it is not held back.
TEST(Utf8ToUtf16, ALetterWaitsForItsRest) {
    server::Utf8ToUtf16 converter;
    EXPECT_EQ(converter.Feed("a\xF0\x9F"), u"a");  // the first half of 😀
    EXPECT_EQ(converter.Feed("\x98\x80!"), u"😀!");
}

struct BadBytesCase {
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and each name once.
    const char* name;
    std::string text;
    std::u16string units;
};

// GoogleTest finds this by the argument's type and prints the row's name instead of the struct's
// raw bytes.
void PrintTo(const BadBytesCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToUtf16Bad : public testing::TestWithParam<BadBytesCase> {};

TEST_P(Utf8ToUtf16Bad, BecomeTheReplacementLetterAndTheRestGoesOn) {
    EXPECT_EQ(ToUnits({GetParam().text}), GetParam().units);
}

// The literals are split before b because a hex escape takes every hex digit that follows it. E6
// B8 are two of a letter's three bytes and together give one U+FFFD, not one each; the b that cuts
// them short is kept.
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
    // Cut 17 parts the surrogate pair of 😀; cuts 0 and 21 feed an empty piece.
    for (std::size_t cut = 0; cut <= units.size(); ++cut) {
        EXPECT_EQ(ToText({units.substr(0, cut), units.substr(cut)}), kText) << "cut at unit " << cut;
    }
}

// The halves make U+1F600: 0x10000 + (0x3D << 10) + 0x200. Neither half has a UTF-8 form of its
// own, so the first call may give only the a.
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
    // Two pieces on purpose: the high half is already held when b arrives, so the second Feed has
    // to account for it before b.
    EXPECT_EQ(ToText({u"\xD83D", u"b"}),
              "\xEF\xBF\xBD"
              "b");  // a high half whose next unit is no low half
}

// Text shown on a terminal: what a player or a world may put in a name.
struct PrintableCase {
    // Printed only when a row fails, so it may be prose, unlike the names in BadBytesCase.
    const char* name;
    std::string text;
    std::string shown;
};

TEST(Printable, ControlCharactersAndStrayBytesAreShownEscaped) {
    const std::vector<PrintableCase> cases = {
        {"letters stay", "Größe 😀 游戏 a\\b \"q\"", "Größe 😀 游戏 a\\b \"q\""},
        {"a title set, a bell, a fake line", "T\x1b]0;pwned\x07\r\nfake line",
         "T\\u001b]0;pwned\\u0007\\r\\nfake line"},
        {"a tab", "a\tb", "a\\tb"},
        {"a NUL byte", std::string("a\0b", 3), "a\\u0000b"},
        {"the last C0 and DEL", "\x1f\x7f", "\\u001f\\u007f"},
        {"C1 controls (U+0080, U+009B, U+009F)", "\xC2\x80\xC2\x9B\xC2\x9F", "\\u0080\\u009b\\u009f"},
        {"the first letter after C1 (U+00A0)", "\xC2\xA0", "\xC2\xA0"},
        {"a byte that starts no letter",
         "a\xFF"
         "b",
         "a\\xffb"},
        {"a letter cut short", "a\xE6\xB8", "a\\xe6\\xb8"},
        {"a letter cut short before a letter",
         "\xE6\xB8"
         "b",
         "\\xe6\\xb8b"},
        {"an overlong form of ESC", "\xC0\x9B", "\\xc0\\x9b"},
        {"a surrogate half in UTF-8", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(server::Printable(c.text), c.shown) << c.name;
}

// A terminal's bytes, one at a time, into letters.
std::u32string Letters(std::string_view bytes) {
    server::Utf8Letters decoder;
    std::u32string letters;
    // The cast keeps the byte E6 at 230 where char is signed, instead of -26. One Feed may give no
    // letter or two: \r after a held F0 gives U+FFFD and then \r.
    for (const char byte : bytes) letters += decoder.Feed(static_cast<unsigned char>(byte));
    return letters + decoder.Flush();
}

struct LettersCase {
    const char* name;
    std::string bytes;
    std::u32string letters;
};

// F0 9F begins a letter and gives one replacement, as does ED A0 80; C0 can begin none, so it and
// the 9B after it give one each. The byte that cuts a letter short still counts as itself, so a
// line end after a stray F0 is not lost.
TEST(Utf8Letters, EachByteCountsOnceAndAnIllFormedLetterIsTheReplacementLetter) {
    const std::vector<LettersCase> cases = {
        {"letters of one to four bytes", "aö游😀", U"aö游😀"},
        {"a lead byte cut short by the line end", "hi\xF0\rnext\r", U"hi\uFFFD\rnext\r"},
        {"a letter cut short after two of its bytes", "\xF0\x9F\nb", U"\uFFFD\nb"},
        {"a lead byte cut short by another letter", "\xE6ö", U"\uFFFDö"},
        {"a continuation byte with no letter",
         "\x80"
         "a",
         U"\uFFFDa"},
        {"an overlong form of ESC: two stray bytes", "\xC0\x9B", U"\uFFFD\uFFFD"},
        {"a surrogate half in UTF-8: one ill-formed letter", "\xED\xA0\x80!", U"\uFFFD!"},
        {"a letter cut short by the end of input", "a\xE6\xB8", U"a\uFFFD"},
        {"empty", "", U""},
    };
    for (const auto& c : cases) EXPECT_EQ(Letters(c.bytes), c.letters) << c.name;
}

// JSON lets DEL and C1 stand raw in a string, but a terminal may act on them: U+009B alone opens a
// control sequence. The escape means the same string to a JSON reader. U+00A0 shares the lead byte
// C2 with C1, so the second byte decides.
TEST(TerminalJson, DelAndC1AreWrittenAsEscapes) {
    const std::vector<PrintableCase> cases = {
        {"DEL", "{\"a\":\"x\x7Fy\"}", "{\"a\":\"x\\u007fy\"}"},
        {"C1 from U+0080 to U+009F", "\"\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F\"", "\"\\u0080\\u0085\\u009b\\u009f\""},
        {"U+00A0 and other letters stay", "\"\xC2\xA0ö游😀\"", "\"\xC2\xA0ö游😀\""},
        {"escapes JSON made stay", "\"\\u001b\\n\"", "\"\\u001b\\n\""},
    };
    for (const auto& c : cases) EXPECT_EQ(server::TerminalJson(c.text), c.shown) << c.name;
}

TEST(WindowsErrorText, TheLoadErrorsWithoutAClearTextOfTheirOwnAreGivenAMeaning) {
    EXPECT_EQ(server::WindowsErrorText(126),
              "Windows error 126: the module or a DLL it imports was not found (a DLL missing beside it or on the "
              "path)");
    EXPECT_EQ(server::WindowsErrorText(541541187),
              "Windows error 541541187: a C++ exception left the module's start (GCC's exception code 0x20474343)");
    // The system's own text says what these are.
    EXPECT_EQ(server::WindowsErrorText(193), "Windows error 193");
    EXPECT_EQ(server::WindowsErrorText(1114), "Windows error 1114");
}

}  // namespace
