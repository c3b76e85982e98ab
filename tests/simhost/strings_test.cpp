/*
 * Checks how FString and TArray<FString> use the host allocator when strings are built, copied,
 * moved and split. Each test takes an allocation snapshot just before the operation and compares
 * it with the counts afterwards, so anything else allocated in between would spoil the result.
 * ExpectHostText holds the shared layout rules for a freshly made string; the move and split tests
 * count blocks themselves. An empty string owns no block, and the expected counts depend on that.
 */
#include <gmock/gmock.h>

#include "host_test.h"

namespace {

using StringsTest = HostTest;
using namespace std::string_literals;

// A count that includes the terminator, a capacity equal to it, and exactly
// that much storage from the host allocator; no storage at all when empty.
void ExpectHostText(const FString& text, const std::u16string& units, const sim::AllocStats& before) {
    // The differences below are exact, so the caller must have made just this one string since
    // before, and it must still be alive.
    const sim::AllocStats after = sim::Allocations();
    if (units.empty()) {
        EXPECT_EQ(text.Data.Data, nullptr);
        EXPECT_EQ(text.Data.ArrayNum, 0);
        EXPECT_EQ(text.Data.ArrayMax, 0);
        EXPECT_EQ(after.live_blocks, before.live_blocks);
        return;
    }
    const std::u16string stored = Storage(text);
    EXPECT_EQ(stored, units + u'\0');
    EXPECT_EQ(text.Data.ArrayMax, text.Data.ArrayNum);
    // Len leaves the terminator out while ArrayNum counts it: "Rexy" has Len 4 and ArrayNum 5, and
    // occupies 5 * sizeof(WIDECHAR) bytes.
    EXPECT_EQ(text.Len(), static_cast<std::int32_t>(units.size()));
    EXPECT_EQ(after.live_blocks - before.live_blocks, 1);
    EXPECT_EQ(after.live_bytes - before.live_bytes, static_cast<std::int64_t>((units.size() + 1) * sizeof(WIDECHAR)));
}

// Bytes must widen as unsigned values. 0xE9 becomes 0x00E9; widened through a signed char it would
// turn into 0xFFE9, a different character.
TEST_F(StringsTest, FromAnsiGivesOneUnsignedUnitPerByte) {
    const struct {
        const char* name;
        const char* text;
        std::u16string units;
    } cases[] = {
        {"empty", "", u""},
        {"one character", "a", u"a"},
        {"command line", "/sdc 2 45", u"/sdc 2 45"},
        {"byte above 127 is not sign-extended", "\xE9\xFF", u"\u00E9\u00FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::AllocStats before = sim::Allocations();
        const FString text(c.text);
        ExpectHostText(text, c.units, before);
    }
}

TEST_F(StringsTest, FromWideCopiesUnitsUpToTheTerminator) {
    // U+1F600 takes two units, so the third case stores four units and a terminator. The s suffix
    // on the last case keeps all five units of the literal; without it the text would end at the
    // zero before the constructor saw it.
    const struct {
        const char* name;
        std::u16string text;
        std::u16string units;
    } cases[] = {
        {"empty", u"", u""},
        {"ascii", u"ab", u"ab"},
        {"outside ASCII and a surrogate pair", u"\u00E9\u4E2D\U0001F600", u"\u00E9\u4E2D\U0001F600"},
        {"stops at an inner zero", u"ab\0cd"s, u"ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::AllocStats before = sim::Allocations();
        const FString text(Wide(c.text));
        ExpectHostText(text, c.units, before);
    }
}

TEST_F(StringsTest, CopyHasStorageOfItsOwnOfExactlyCountUnits) {
    for (const char* source_text : {"", "R", "Rexy"}) {
        SCOPED_TRACE(source_text);
        const FString original(source_text);
        // Taken once the original exists, so only the copy's block is counted.
        const sim::AllocStats before = sim::Allocations();
        const FString copy(original);
        ExpectHostText(copy, std::u16string(source_text, source_text + std::strlen(source_text)), before);
        // Two empty strings both hold a null pointer, so distinct storage can be asked for only
        // when there is some.
        if (original.Data.Data != nullptr) {
            EXPECT_NE(copy.Data.Data, original.Data.Data);
        }
    }
}

TEST_F(StringsTest, MoveHandsStorageOverAndLeavesTheSourceEmptyWithout) {
    FString source("Rexy");
    // Remembered to show that the same block passes from source to moved to target without its
    // contents being copied.
    const WIDECHAR* storage = source.Data.Data;
    const sim::AllocStats before = sim::Allocations();

    FString moved(std::move(source));
    EXPECT_EQ(moved.Data.Data, storage);
    EXPECT_EQ(moved.Data.ArrayNum, 5);
    // A source that kept its pointer would leave two strings owning one block.
    EXPECT_EQ(source.Data.Data, nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(source.Data.ArrayNum, 0);
    EXPECT_EQ(source.Data.ArrayMax, 0);

    FString target("old");
    // The target gives back its own block for "old" before or while taking over the other, which
    // accounts for the single free below.
    target = std::move(moved);
    EXPECT_EQ(target.Data.Data, storage);
    EXPECT_EQ(moved.Data.Data, nullptr);
    const sim::AllocStats after = sim::Allocations();
    EXPECT_EQ(after.mallocs - before.mallocs, 1);  // "old" only
    EXPECT_EQ(after.frees - before.frees, 1);      // "old" returned by the assignment
}

TEST_F(StringsTest, ParseIntoArrayGivesHostOwnedPiecesOfExactSize) {
    // Pieces are cut at each whole delimiter. In "a, b,, c" the first comma after b is followed by
    // another comma, not a space, so it stays in the piece "b,". Without culling, the four spaces
    // of " a  b " give five pieces, three of them empty.
    const struct {
        const char* name;
        std::u16string text;
        std::u16string delimiter;
        bool cull_empty;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {"single spaces", u"/sdc 2 45", u" ", true, {u"/sdc", u"2", u"45"}},
        {"runs of spaces", u"/sdc   2    45", u" ", true, {u"/sdc", u"2", u"45"}},
        {"leading and trailing spaces", u"   /sdc 2 45 ", u" ", true, {u"/sdc", u"2", u"45"}},
        {"spaces only", u"    ", u" ", true, {}},
        {"empty text", u"", u" ", true, {}},
        {"empty pieces kept when not culled", u" a  b ", u" ", false, {u"", u"a", u"", u"b", u""}},
        {"longer delimiter", u"a, b,, c", u", ", true, {u"a", u"b,", u"c"}},
        {"units outside ASCII", u"\u00E9 \u4E2D", u" ", true, {u"\u00E9", u"\u4E2D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FString message(Wide(c.text));
        const sim::AllocStats before = sim::Allocations();
        TArray<FString> pieces;
        const std::int32_t count = message.ParseIntoArray(pieces, Wide(c.delimiter), c.cull_empty);

        // Both counts are asserted because the loop indexes c.pieces and pieces up to count.
        ASSERT_EQ(count, static_cast<std::int32_t>(c.pieces.size()));
        ASSERT_EQ(pieces.Num(), count);
        EXPECT_EQ(pieces.ArrayMax, count);
        std::int64_t stored_pieces = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::u16string& want = c.pieces[static_cast<std::size_t>(i)];
            // An empty piece has no storage at all, not even a terminator, so it is compared with
            // an empty string.
            EXPECT_EQ(Storage(pieces[i]), want.empty() ? u"" : want + u'\0') << "piece " << i;
            EXPECT_EQ(pieces[i].Data.ArrayMax, pieces[i].Data.ArrayNum) << "piece " << i;
            stored_pieces += want.empty() ? 0 : 1;
        }
        // The array's elements take one block of their own, and none when there are no pieces. The
        // unculled case therefore expects three: two for "a" and "b", one for the elements.
        const std::int64_t element_storage = count > 0 ? 1 : 0;
        EXPECT_EQ(sim::Allocations().live_blocks - before.live_blocks, stored_pieces + element_storage);
        if (count == 0) {
            EXPECT_EQ(pieces.Data, nullptr);
        }
    }
}

}  // namespace
