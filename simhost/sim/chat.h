// Chat as the host's chat handling takes it, the commands the plugin
// registered, and the replies it sent.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "host/game.h"
#include "simhost/sim/api.h"
#include "simhost/sim/world.h"

namespace sim {

// A chat line from the player, as the host's chat handling takes it: handed
// to the command whose text equals its first space-separated word (ASCII
// letters without case; an empty registered text never matches). Returns
// false for a line no command took (ordinary chat), and for one the host
// could not make for want of memory, which it drops.
SIM_API bool SendChat(Player* player, const std::u16string& line);
SIM_API bool SendChat(Player* player, const std::string& line_utf8);
// Chat from a controller the world may not know (null included).
SIM_API bool SendChatFrom(AShooterPlayerController* controller, const std::u16string& line);

SIM_API std::vector<std::u16string> RegisteredCommands();

// Runs hook inside each UnregisterChatCommand, before the registration is
// removed: the host's chat handling delivering a line (with SendChat) at the
// moment a plugin removes its command. Set it only while no command runs; an
// empty hook removes it.
SIM_API void SetUnregisterHook(std::function<void()> hook);

struct Reply {
    std::string module_path{};  // UTF-8, the path the manager was asked for
    AShooterPlayerController* controller = nullptr;
    std::string player{};  // the player's name, "" if unknown
    std::u16string text16{};
    std::string text{};  // UTF-8
    std::array<float, 4> colour{};
};
SIM_API std::vector<Reply> TakeReplies();

}  // namespace sim
