// What a player can read: the reply catalogue and its two colours, spelt by
// the test side apart from the plugin's own, since it checks the plugin. The
// server prints this catalogue (scalewash-server --list-replies), and the
// server's tests read it from there.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace harness {

inline constexpr std::array<float, 4> kRed{255.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kGreen{0.0f, 255.0f, 0.0f, 1.0f};

// Each colour by its name.
struct NamedColour {
    const char* name;
    std::array<float, 4> value;
};
inline constexpr std::array<NamedColour, 2> kColours{{{"kRed", kRed}, {"kGreen", kGreen}}};

namespace reply_form {

// The number of "{}" in text, or -1 when it holds a brace of no such pair.
consteval int Placeholders(std::string_view text) {
    int count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.substr(at, 2) == "{}") {
            ++count;
            ++at;
        } else if (text[at] == '{' || text[at] == '}') {
            return -1;
        }
    }
    return count;
}

// Never defined, and not constexpr: an entry whose text breaks its rule calls
// one, so it does not compile.
void TestReplyWithArgumentHoldsNotJustOnePlaceholder();
void TestReplyWithoutArgumentHoldsABrace();

}  // namespace reply_form

// A reply without an argument: its name (the one --list-replies prints), its
// text, which holds no brace, and its colour.
struct FixedReply {
    consteval FixedReply(const char* entry_name, const char* entry_text, std::array<float, 4> entry_colour)
        : name(entry_name), text(entry_text), colour(entry_colour) {
        if (reply_form::Placeholders(entry_text) != 0) reply_form::TestReplyWithoutArgumentHoldsABrace();
    }
    const char* name;
    const char* text;
    std::array<float, 4> colour;
};

// A reply with an argument: its text holds one "{}", where the argument goes,
// and no other brace.
struct ArgumentReply {
    consteval ArgumentReply(const char* entry_name, const char* entry_text, std::array<float, 4> entry_colour)
        : name(entry_name), text(entry_text), colour(entry_colour) {
        if (reply_form::Placeholders(entry_text) != 1) reply_form::TestReplyWithArgumentHoldsNotJustOnePlaceholder();
    }
    // The text with argument, as it is, in place of its "{}".
    std::string With(std::string_view argument) const {
        const std::string_view form = text;
        const std::size_t at = form.find("{}");
        return std::string(form.substr(0, at)).append(argument).append(form.substr(at + 2));
    }
    // Whether the text is this reply with some argument in place of its "{}".
    bool Matches(std::string_view reply) const {
        const std::string_view form = text;
        const std::size_t at = form.find("{}");
        const std::string_view before = form.substr(0, at), after = form.substr(at + 2);
        return reply.size() >= before.size() + after.size() && reply.starts_with(before) && reply.ends_with(after);
    }
    const char* name;
    const char* text;
    std::array<float, 4> colour;
};

inline constexpr FixedReply kPermissionReply{"kPermissionReply", "You don't have permissions to use this command",
                                             kRed};
// The argument: the command text.
inline constexpr ArgumentReply kSyntaxReplyForm{"kSyntaxReplyForm", "Incorrect Syntax: {} <Region> <Colour>", kRed};
inline constexpr FixedReply kColourReply{"kColourReply", "Dino Colour must be 1-100 | 128-254", kRed};
inline constexpr FixedReply kRegionReply{"kRegionReply", "Dino Region must be 0-5", kRed};
inline constexpr FixedReply kAimReply{"kAimReply",
                                      "Please face the middle of your screen towards the dino you want to color", kRed};
inline constexpr FixedReply kOwnershipReply{"kOwnershipReply", "That is not your dinosaur", kRed};
// The argument: the creature's name.
inline constexpr ArgumentReply kConfirmationForm{"kConfirmationForm", "{} Color updated", kGreen};

// The whole catalogue: the replies without an argument (every refusal but the
// syntax reply) and those with one.
inline constexpr std::array<FixedReply, 5> kFixedReplies{kPermissionReply, kColourReply, kRegionReply, kAimReply,
                                                         kOwnershipReply};
inline constexpr std::array<ArgumentReply, 2> kArgumentReplies{kSyntaxReplyForm, kConfirmationForm};

// The syntax reply as a player reads it with the command text given.
inline std::string SyntaxReply(std::string_view command) { return kSyntaxReplyForm.With(command); }
// The confirmation for a creature of that name.
inline std::string Confirmation(std::string_view name) { return kConfirmationForm.With(name); }
// The syntax reply with the default command text.
inline const std::string kSyntaxReply = SyntaxReply("/sdc");

}  // namespace harness
