// The reply catalogue and SendReply, the one way a line reaches a player.
#pragma once

#include "host/api_utils.h"
#include "host/game.h"
#include "host/strings.h"

// Channels run 0-255 and alpha 1.0 is opaque.
inline constexpr ReplyColour kRefusalRed{255.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ReplyColour kConfirmationGreen{0.0f, 255.0f, 0.0f, 1.0f};

namespace reply_text {

// The number of "{}" in text, or -1 when it holds a brace of no such pair.
consteval int Placeholders(const char* text) {
    int count = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (at[0] == '{' && at[1] == '}') {
            ++count;
            ++at;
        } else if (*at == '{' || *at == '}') {
            return -1;
        }
    }
    return count;
}

// Never defined, and not constexpr: an entry whose text breaks its rule calls
// one, so it does not compile, and the compiler's error names the rule.
void ReplyWithArgumentHoldsNotJustOnePlaceholder();
void ReplyWithoutArgumentHoldsABrace();

}  // namespace reply_text

// An entry of the reply catalogue: its text and its colour. The text of an
// entry that takes an argument holds one "{}", where the argument goes, and no
// other brace; that of one without holds no brace. An entry that breaks this
// does not compile.
template <bool kTakesArgument>
struct ReplyEntry {
    consteval ReplyEntry(const char* entry_text, ReplyColour entry_colour) : text(entry_text), colour(entry_colour) {
        if (kTakesArgument && reply_text::Placeholders(entry_text) != 1) {
            reply_text::ReplyWithArgumentHoldsNotJustOnePlaceholder();
        }
        if (!kTakesArgument && reply_text::Placeholders(entry_text) != 0) {
            reply_text::ReplyWithoutArgumentHoldsABrace();
        }
    }
    const char* text;
    ReplyColour colour;
};
using FixedReply = ReplyEntry<false>;
using ArgumentReply = ReplyEntry<true>;

namespace replies {

inline constexpr FixedReply kPermission{"You don't have permissions to use this command", kRefusalRed};
// The argument: the command text.
inline constexpr ArgumentReply kSyntax{"Incorrect Syntax: {} <Region> <Colour>", kRefusalRed};
inline constexpr FixedReply kColour{"Dino Colour must be 1-100 | 128-254", kRefusalRed};
inline constexpr FixedReply kRegion{"Dino Region must be 0-5", kRefusalRed};
inline constexpr FixedReply kAim{"Please face the middle of your screen towards the dino you want to color",
                                 kRefusalRed};
inline constexpr FixedReply kOwnership{"That is not your dinosaur", kRefusalRed};
// The argument: the creature's name.
inline constexpr ArgumentReply kConfirmation{"{} Color updated", kConfirmationGreen};

}  // namespace replies

// Sends the reply's text in its colour to the player through this plugin's
// messaging manager, requested afresh and released for every reply. A null
// controller gets nothing, though the manager is still requested and released.
void SendReply(AShooterPlayerController* controller, const FixedReply& reply);
// The same for a reply that takes an argument: its "{}" filled with argument
// narrowed, inserted as it is, braces included.
void SendReply(AShooterPlayerController* controller, const ArgumentReply& reply, const FString& argument);
