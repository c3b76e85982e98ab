// What the chat-line target's mutator needs to know of the target: which bits
// of an input cost a reload to change, and what is loaded now.
#pragma once

#include <cstdint>

namespace chat_lines {

// Byte 0: the plugin's settings (changing them reloads the plugin).
constexpr std::uint8_t kSettingsBits = 0x1F;
// Byte 1: the Permissions module's presence (changing it loads or unloads it).
constexpr std::uint8_t kPermissionsBit = 1u << 4;

// The settings bits the plugin is loaded with now (-1 before the first load).
int LoadedSettings();

}  // namespace chat_lines
