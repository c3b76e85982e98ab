// The chat line's pieces, the two number conversions and the range tests, as
// the player meets them.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/plugin_test.h"
#include "harness/replies.h"

namespace harness {
namespace {

struct LineCase {
    const char* name;
    std::string line;           // UTF-8, as the player types it
    std::string reply;          // the one reply expected
    std::optional<int> region;  // the recolour expected, if any
    std::optional<int> colour;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public PluginTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommandLineTest, RepliesAndRecolours) {
    const LineCase& c = GetParam();
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();

    const auto replies = Chat(world.ada, c.line);
    ASSERT_EQ(replies.size(), 1u) << c.line;
    EXPECT_EQ(replies[0].text, c.reply);
    EXPECT_EQ(replies[0].player, "Ada");
    EXPECT_EQ(replies[0].colour, c.region ? kGreen : kRed);

    const auto sets = read_.ColourSets();
    if (c.region) {
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].actor, "Rexy");
        EXPECT_EQ(sets[0].region, *c.region);
        EXPECT_EQ(sets[0].colour, *c.colour);
        EXPECT_EQ(sim::Colours(world.rexy)[static_cast<std::size_t>(*c.region)], *c.colour);
    } else {
        EXPECT_TRUE(sets.empty()) << "a refused command recoloured the creature";
    }
}

const std::string kDone = Confirmation("Rexy");

INSTANTIATE_TEST_SUITE_P(
    Pieces, CommandLineTest,
    ::testing::Values(LineCase{"CommandAlone", "/sdc", kSyntaxReply, {}, {}},
                      LineCase{"RegionOnly", "/sdc 2", kSyntaxReply, {}, {}},
                      LineCase{"SpacesOnly", "/sdc     ", kSyntaxReply, {}, {}},
                      LineCase{"RunsOfSpacesAndTrailing", "/sdc   2    45 ", kDone, 2, 45},
                      LineCase{"ExtraWordsIgnored", "/sdc 2 45 more words", kDone, 2, 45},
                      LineCase{"RegionNotANumber", "/sdc x 45", kSyntaxReply, {}, {}},
                      LineCase{"ColourNotANumber", "/sdc 2 y", kSyntaxReply, {}, {}},
                      LineCase{"ElevenDigits", "/sdc 2 12345678901", kSyntaxReply, {}, {}},
                      LineCase{"JustAbove32Bits", "/sdc 2147483648 45", kSyntaxReply, {}, {}},
                      LineCase{"JustBelow32Bits", "/sdc -2147483649 45", kSyntaxReply, {}, {}},
                      // Beyond 64 bits, read as no unsigned reading would: the
                      // largest unsigned number is no -1, its negation no 1.
                      LineCase{"LargestUnsigned64Bits", "/sdc 18446744073709551615 45", kSyntaxReply, {}, {}},
                      LineCase{"LargestUnsigned64BitsNegated", "/sdc -18446744073709551615 45", kSyntaxReply, {}, {}},
                      // The largest 32-bit numbers are numbers, out of range.
                      LineCase{"LargestRegion", "/sdc 2147483647 45", kRegionReply.text, {}, {}},
                      LineCase{"LargestColour", "/sdc 2 2147483647", kColourReply.text, {}, {}},
                      LineCase{"TrailingLettersIgnored", "/sdc 2 12abc", kDone, 2, 12},
                      LineCase{"PlusSign", "/sdc +2 45", kDone, 2, 45},
                      LineCase{"HexReadsItsZero", "/sdc 0x3 45", kDone, 0, 45},
                      LineCase{"SignAlone", "/sdc - 45", kSyntaxReply, {}, {}},
                      LineCase{"LeadingZeros", "/sdc 002 0045", kDone, 2, 45},
                      // Only spaces split the line; strtol skips the other blanks.
                      LineCase{"BlanksBeforeDigitsSkipped", "/sdc \t2 \v\f45", kDone, 2, 45},
                      // The host takes the command in any letter case; the
                      // syntax reply names it as the settings spell it.
                      LineCase{"CommandInOtherLetterCase", "/SDC", kSyntaxReply, {}, {}},
                      LineCase{"CommandInOtherLetterCaseNotANumber", "/SdC x 45", kSyntaxReply, {}, {}},
                      // Units above 127 are narrowed to '?' before reading.
                      LineCase{"FullwidthDigits", "/sdc 2 \xEF\xBC\x94\xEF\xBC\x95", kSyntaxReply, {}, {}},
                      LineCase{"NonAsciiAfterDigits", "/sdc 2 4\xC3\xA9", kDone, 2, 4}),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Ranges, CommandLineTest,
    ::testing::Values(LineCase{"Colour0", "/sdc 2 0", kColourReply.text, {}, {}},
                      LineCase{"Colour1", "/sdc 2 1", kDone, 2, 1}, LineCase{"Colour100", "/sdc 2 100", kDone, 2, 100},
                      LineCase{"Colour101", "/sdc 2 101", kColourReply.text, {}, {}},
                      LineCase{"Colour127", "/sdc 2 127", kColourReply.text, {}, {}},
                      LineCase{"Colour128", "/sdc 2 128", kDone, 2, 128},
                      LineCase{"Colour254", "/sdc 2 254", kDone, 2, 254},
                      LineCase{"Colour255", "/sdc 2 255", kColourReply.text, {}, {}},
                      LineCase{"ColourNegative", "/sdc 2 -45", kColourReply.text, {}, {}},
                      LineCase{"RegionMinus1", "/sdc -1 45", kRegionReply.text, {}, {}},
                      LineCase{"Region0", "/sdc 0 45", kDone, 0, 45}, LineCase{"Region5", "/sdc 5 45", kDone, 5, 45},
                      LineCase{"Region6", "/sdc 6 45", kRegionReply.text, {}, {}},
                      LineCase{"RegionMostNegative", "/sdc -2147483648 45", kRegionReply.text, {}, {}},
                      LineCase{"ColourTestedFirst", "/sdc 9 300", kColourReply.text, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// The conversions do not read an errno that whoever ran before on the thread
// left behind: a number out of range then is no reason to refuse this one.
TEST_F(PluginTest, AnErrnoLeftBehindChangesNothing) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    errno = ERANGE;
    EXPECT_EQ(ReplyText(world.ada, "/sdc 2 45"), kDone);
}

}  // namespace
}  // namespace harness
