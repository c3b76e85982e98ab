// What a player can read: the reply catalogue and its two colours, spelt by
// the test side apart from the plugin's own, since it checks the plugin.
#pragma once

#include <array>
#include <string>

namespace testing_support {

inline constexpr std::array<float, 4> kRed{255.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kGreen{0.0f, 255.0f, 0.0f, 1.0f};

// The syntax reply as a player reads it with the command text given.
inline std::string SyntaxReply(const std::string& command) {
    return "Incorrect Syntax: " + command + " <Region> <Colour>";
}
// The confirmation for a creature of that name.
inline std::string Confirmation(const std::string& name) { return name + " Color updated"; }

inline const std::string kSyntaxReply = SyntaxReply("/sdc");
inline const std::string kPermissionReply = "You don't have permissions to use this command";
inline const std::string kColourReply = "Dino Colour must be 1-100 | 128-254";
inline const std::string kRegionReply = "Dino Region must be 0-5";
inline const std::string kAimReply = "Please face the middle of your screen towards the dino you want to color";
inline const std::string kOwnershipReply = "That is not your dinosaur";

}  // namespace testing_support
