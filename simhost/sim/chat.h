// Chat as the host's chat handling takes it, the commands the plugin
// registered, and the hooks into a command while it runs. What the plugin
// sent back is in the record (simhost/sim/record.h).
#pragma once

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

// Hands the line to the first command registered under exactly this text
// (the empty text included), whatever the line's first word: how a test
// reaches a command that no chat line can reach. The line is made and released
// as SendChat makes it. False when no command has that text.
SIM_API bool RunCommand(const std::u16string& text, AShooterPlayerController* controller, const std::u16string& line);

// Runs hook inside each UnregisterChatCommand, before the registration is
// removed: the host's chat handling delivering a line (with SendChat) at the
// moment a plugin removes its command. A hook that throws is a host whose
// unregister throws (its allocator running out, say): the exception leaves
// UnregisterChatCommand and the registration stays, as the host left it. Set
// it only while no command runs; an empty hook removes it.
SIM_API void SetUnregisterHook(std::function<void()> hook);

// Runs hook inside each RegisterChatCommand, before the registration is made.
// A hook that throws is a host whose register throws (its allocator running
// out, say): the exception leaves RegisterChatCommand and nothing is
// registered. Set it only while no module loads; an empty hook removes it.
SIM_API void SetRegisterHook(std::function<void()> hook);

// Runs hook each time the plugin looks a function key up, before the address
// is handed over: a way to change the world part-way through a command (a
// player leaving while the command runs). Set it only while no command runs;
// an empty hook removes it.
SIM_API void SetFunctionLookupHook(std::function<void(const char* key)> hook);

}  // namespace sim
