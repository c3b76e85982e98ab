#include "plugin/lifecycle.h"

#include "command/command_checks.h"
#include "command/permissions_binding.h"
#include "host/commands.h"
#include "plugin/log_channel.h"
#include "settings/plugin_settings.h"

void PluginLoad() {
    PluginLog().OpenLogChannel("Scalewash");
    LoadSettings();
    const AsaApi::ChatCommandCallback callback(&HandleColourCommand);
    AsaApi::GetCommands().RegisterChatCommand(PluginSettings.command_text, callback);
}

// The Permissions module is released here, at detach, as a delay-loaded
// import would be: after the command is gone, so no query can bind it again,
// and before the module's teardown.
void PluginUnload() {
    AsaApi::GetCommands().UnregisterChatCommand(PluginSettings.command_text);
    ReleasePermissionsModule();
}
