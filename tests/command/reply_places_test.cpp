// What a check says of a reply the test catalogue does not hold: nothing for
// an entry's text in its colour (a form with any argument), and otherwise the
// nearest entry and every place its text is written.
#include <string>

#include <gtest/gtest.h>

#include "harness/replies.h"
#include "harness/reply_places.h"

namespace harness {
namespace {

TEST(ReplyPlacesTest, AnEntryInItsColourIsNoNews) {
    EXPECT_EQ(UnknownReplyNote(kOwnershipReply.text, kRed), "");
    EXPECT_EQ(UnknownReplyNote(Confirmation("Rexy"), kGreen), "");
    EXPECT_EQ(UnknownReplyNote(Confirmation(""), kGreen), "");
    EXPECT_EQ(UnknownReplyNote(SyntaxReply("/paint {}"), kRed), "");
}

struct Unknown {
    const char* name;
    std::string text;
    std::array<float, 4> colour;
    const char* nearest;  // the entry and its text as the note names them
    const char* colour_name;
};

void PrintTo(const Unknown& c, std::ostream* os) { *os << c.name; }

class UnknownReplyTest : public ::testing::TestWithParam<Unknown> {};

TEST_P(UnknownReplyTest, NamesTheNearestEntryAndWhereItIsWritten) {
    const Unknown& c = GetParam();
    const std::string note = UnknownReplyNote(c.text, c.colour);
    EXPECT_NE(note.find("the reply \"" + c.text + "\" (" + c.colour_name + ") is no entry"), std::string::npos) << note;
    EXPECT_NE(note.find(std::string("the nearest is ") + c.nearest), std::string::npos) << note;
    for (const char* place : {"command/replies.h", "harness/replies.h", "packaging/README.operator.md"}) {
        EXPECT_NE(note.find(place), std::string::npos) << "names no " << place << ": " << note;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UnknownReplyTest,
    ::testing::Values(Unknown{"ChangedText", "That is not your creature", kRed,
                              "kOwnershipReply \"That is not your dinosaur\". kOwnershipReply is written", "red"},
                      Unknown{"RightTextWrongColour", "That is not your dinosaur", kGreen, "kOwnershipReply", "green"},
                      Unknown{"FormWithItsEndChanged", "Rexy Colour updated", kGreen,
                              "kConfirmationForm \"{} Color updated\"", "green"},
                      Unknown{"AColourOfNoEntry",
                              "Dino Region must be 0-5",
                              {1.0f, 2.0f, 3.0f, 1.0f},
                              "kRegionReply",
                              "a colour of no entry"}),
    [](const auto& p) { return std::string(p.param.name); });

// The operator README's tables that show the entry, by their headings, where
// the source tree can be read.
TEST(ReplyPlacesTest, NamesTheReadmeTablesThatShowTheEntry) {
    const std::string note = UnknownReplyNote("That is not your creature", kRed);
#ifndef _WIN32
    EXPECT_NE(note.find("the tables 'Examples you can run', 'Examples in the sample world', 'What players see' of "
                        "packaging/README.operator.md"),
              std::string::npos)
        << note;
#endif
    const std::string confirmation = UnknownReplyNote("Rexy Color updatd", kGreen);
#ifndef _WIN32
    EXPECT_NE(confirmation.find("'What players see'"), std::string::npos) << confirmation;
#endif
}

}  // namespace
}  // namespace harness
