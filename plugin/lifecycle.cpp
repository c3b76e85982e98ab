#include "plugin/lifecycle.h"

#include "command/handle_colour_command.h"
#include "command/permissions_binding.h"
#include "host/commands.h"
#include "plugin/log_channel.h"
#include "settings/plugin_settings.h"

// An exception must not unwind into the host's chat handling, so whatever the
// command throws (an allocation failing in a text, a format or the messaging
// manager's handle) ends it here: one error record on the log channel, no
// reply, and every value of the command already released by its own
// destructor.
void ColourCommandCallback(AShooterPlayerController* controller, FString* message, int first, int second) {
    RunContained([&] { HandleColourCommand(controller, message, first, second); },
                 "unknown error in the colour command");
}

void PluginLoad() {
    PluginLog().OpenLogChannel("Scalewash");
    LoadSettings();
    const AsaApi::ChatCommandCallback callback(&ColourCommandCallback);
    AsaApi::GetCommands().RegisterChatCommand(PluginSettings.command_text, callback);
}

// The plugin's own reference to the Permissions module is given back here,
// after the command is gone, so no query can bind it again. While the process
// ends it is left as it is: every module is being detached by the loader
// already, and freeing one there breaks the loader's rules.
void PluginUnload(Detach why) {
    AsaApi::GetCommands().UnregisterChatCommand(PluginSettings.command_text);
    if (why == Detach::ModuleUnloaded) ReleasePermissionsModule();
}
