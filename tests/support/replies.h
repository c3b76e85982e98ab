// What a player can read: the reply catalogue and its two colours, spelt by
// the test side apart from the plugin's own, since it checks the plugin. The
// server's tests read this file too (tests/server/run_server.py): keep each
// text on one line, as `inline const std::string kName = "...";` or, with
// "{}" where its argument goes, `inline constexpr char kNameForm[] = "...";`.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr std::array<float, 4> kRed{255.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kGreen{0.0f, 255.0f, 0.0f, 1.0f};

// The two replies with an argument, "{}" where it goes.
inline constexpr char kSyntaxReplyForm[] = "Incorrect Syntax: {} <Region> <Colour>";
inline constexpr char kConfirmationForm[] = "{} Color updated";

// The form with the argument, as it is, in place of its "{}".
inline std::string Filled(std::string_view form, const std::string& argument) {
    const std::size_t at = form.find("{}");
    return std::string(form.substr(0, at)) + argument + std::string(form.substr(at + 2));
}

// Whether the text is the form with some argument in place of its "{}".
inline bool FillsForm(std::string_view text, std::string_view form) {
    const std::size_t at = form.find("{}");
    const std::string_view before = form.substr(0, at), after = form.substr(at + 2);
    return text.size() >= before.size() + after.size() && text.substr(0, before.size()) == before &&
           text.substr(text.size() - after.size()) == after;
}

// The syntax reply as a player reads it with the command text given.
inline std::string SyntaxReply(const std::string& command) { return Filled(kSyntaxReplyForm, command); }
// The confirmation for a creature of that name.
inline std::string Confirmation(const std::string& name) { return Filled(kConfirmationForm, name); }

inline const std::string kSyntaxReply = SyntaxReply("/sdc");
inline const std::string kPermissionReply = "You don't have permissions to use this command";
inline const std::string kColourReply = "Dino Colour must be 1-100 | 128-254";
inline const std::string kRegionReply = "Dino Region must be 0-5";
inline const std::string kAimReply = "Please face the middle of your screen towards the dino you want to color";
inline const std::string kOwnershipReply = "That is not your dinosaur";

// The replies without an argument: every refusal but the syntax reply.
inline const std::array<std::string, 5> kFixedRefusals{kPermissionReply, kColourReply, kRegionReply, kAimReply,
                                                       kOwnershipReply};

}  // namespace testing_support
