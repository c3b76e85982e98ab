#include "plugin/lifecycle.h"

#include "command/command_checks.h"
#include "host/commands.h"
#include "plugin/log_channel.h"
#include "settings/plugin_settings.h"

void PluginLoad() {
    PluginLog().OpenLogChannel("Scalewash");
    LoadSettings();
    const AsaApi::ChatCommandCallback callback(&HandleColourCommand);
    AsaApi::GetCommands().RegisterChatCommand(PluginSettings.command_text, callback);
}

void PluginUnload() { AsaApi::GetCommands().UnregisterChatCommand(PluginSettings.command_text); }
