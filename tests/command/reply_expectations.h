// What a player can read, for comparing replies in tables.
#pragma once

#include <array>
#include <string>

#include "simhost/sim.h"

namespace testing_support {

// Holds the colours as four floats, the first three on a scale up to 255 and the fourth at 1, and
// the texts word for word, so one changed letter fails a comparison.
inline constexpr std::array<float, 4> kRed{255.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<float, 4> kGreen{0.0f, 255.0f, 0.0f, 1.0f};

inline const std::string kSyntaxReply = "Incorrect Syntax: /sdc <Region> <Colour>";
inline const std::string kPermissionReply = "You don't have permissions to use this command";
// The two ranges leave out 0, 101 to 127 and 255.
inline const std::string kColourReply = "Dino Colour must be 1-100 | 128-254";
inline const std::string kRegionReply = "Dino Region must be 0-5";
inline const std::string kAimReply = "Please face the middle of your screen towards the dino you want to color";
inline const std::string kOwnershipReply = "That is not your dinosaur";

}  // namespace testing_support
