// The reply catalogue and SendReply, the one way a line reaches a player.
#pragma once

#include "host/api_utils.h"
#include "host/game.h"
#include "host/strings.h"

// Channels run 0-255 and alpha 1.0 is opaque.
inline constexpr ReplyColour kRefusalRed{255.0f, 0.0f, 0.0f, 1.0f};
inline constexpr ReplyColour kConfirmationGreen{0.0f, 255.0f, 0.0f, 1.0f};

namespace replies {

inline constexpr const char kPermission[] = "You don't have permissions to use this command";
// Placeholder: the command text.
inline constexpr const char kSyntax[] = "Incorrect Syntax: {} <Region> <Colour>";
inline constexpr const char kColour[] = "Dino Colour must be 1-100 | 128-254";
inline constexpr const char kRegion[] = "Dino Region must be 0-5";
inline constexpr const char kAim[] = "Please face the middle of your screen towards the dino you want to color";
inline constexpr const char kOwnership[] = "That is not your dinosaur";
// Placeholder: the creature's name.
inline constexpr const char kConfirmation[] = "{} Color updated";

}  // namespace replies

// Sends text in colour to the player through this plugin's messaging
// manager, requested afresh and released for every reply. A null controller
// gets nothing, though the manager is still requested and released.
void SendReply(AShooterPlayerController* controller, const ReplyColour& colour, const char* text);
// The same for a text with one placeholder, filled with argument narrowed;
// the argument is inserted as it is, braces included.
void SendReply(AShooterPlayerController* controller, const ReplyColour& colour, const char* text,
               const FString& argument);
