#include "command/handle_colour_command.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "command/game_members.h"
#include "command/narrow_text.h"
#include "command/permissions_binding.h"
#include "command/recolour_aimed_creature.h"
#include "command/replies.h"
#include "host/api_utils.h"
#include "settings/plugin_settings.h"

namespace {

bool HasPlayerState(AShooterPlayerController* controller) { return game::kPlayerState.Of(controller) != nullptr; }

// Silent: no controller, no player state, or not an admin when admins only.
bool PassesAdminGate(AShooterPlayerController* controller) {
    if (controller == nullptr || !HasPlayerState(controller)) return false;
    return !PluginSettings.require_admin || game::kIsAdmin.Of(controller).IsSet();
}

bool HoldsPermission(const FString& player_id) {
    const FString permission("Hidepaint");
    return Permissions::IsPlayerHasPermission(player_id, permission);
}

// A decimal integer by strtol's rules, which fit in 32 bits: leading white
// space, an optional sign, then digits up to the first other character, the
// rest ignored. So "12abc" reads 12 and "0x3" reads 0, both on purpose; only a
// piece without digits at its start, or beyond 32 bits, fails.
bool ReadNumber(const FString& piece, std::int32_t& out) {
    const std::string text = NarrowText(piece);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool IsValidColour(std::int32_t colour) { return (colour >= 1 && colour <= 100) || (colour >= 128 && colour <= 254); }

// One unsigned comparison, so every negative region fails.
bool IsValidRegion(std::int32_t region) { return static_cast<std::uint32_t>(region) <= 5u; }

}  // namespace

void HandleColourCommand(AShooterPlayerController* controller, FString* message, int, int) {
    if (!PassesAdminGate(controller)) return;

    // Taken on every command past the admin gate, even when no permission is
    // asked: the host sees the same calls whatever the setting says, and
    // Permissions is asked only when the setting wants it.
    const FString player_id = AsaApi::IApiUtils::GetEOSIDFromController(controller);
    if (PluginSettings.require_permission && !HoldsPermission(player_id)) {
        SendReply(controller, replies::kPermission);
        return;
    }

    TArray<FString, TSizedDefaultAllocator<32>> pieces;
    message->ParseIntoArray(pieces, WIDETEXT(" "), true);
    if (pieces.Num() < 3) {
        SendReply(controller, replies::kSyntax, PluginSettings.command_text);
        return;
    }

    std::int32_t region = 0;
    std::int32_t colour = 0;
    bool converted = false;
    // Whatever fails while the two pieces are read (the narrowing allocates)
    // counts as a piece that is no number: the syntax reply.
    try {
        converted = ReadNumber(pieces[1], region) && ReadNumber(pieces[2], colour);
    } catch (...) {
        converted = false;
    }
    if (!converted) {
        SendReply(controller, replies::kSyntax, PluginSettings.command_text);
        return;
    }

    if (!IsValidColour(colour)) {
        SendReply(controller, replies::kColour);
        return;
    }
    if (!IsValidRegion(region)) {
        SendReply(controller, replies::kRegion);
        return;
    }
    RecolourAimedCreature(controller, region, colour);
}
