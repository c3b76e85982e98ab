#include "plugin/lifecycle.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "command/handle_colour_command.h"
#include "command/permissions_binding.h"
#include "host/commands.h"
#include "plugin/exception_boundary.h"
#include "plugin/log_channel.h"
#include "settings/load_settings.h"
#include "settings/plugin_settings.h"

// An exception must not unwind into the host's chat handling, and the command
// can throw: an allocation may fail in a text, a format or the messaging
// manager's handle.
void ColourCommandCallback(AShooterPlayerController* controller, FString* message, int first, int second) {
    RunContained([&] { HandleColourCommand(controller, message, first, second); },
                 "unknown error in the colour command");
}

namespace {

// Whether this start registered the command. A start that failed registered
// nothing, and the detach the loader still delivers after it must not remove
// a command of that text another plugin registered. Written only by the
// attach and the detach, which the loader delivers on one thread.
constinit bool command_registered = false;

// Hands the command text's storage to a holder that is never destroyed,
// leaving command_text empty. The holder is static storage, so taking the
// text allocates nothing, and the move hands pointer, count and capacity
// over without a host call.
void LeaveCommandTextToTheSystem() {
    alignas(FString) static unsigned char holder[sizeof(FString)];
    new (holder) FString(std::move(PluginSettings.command_text));
}

}  // namespace

// Without config.json the plugin still loads, with a command nobody can type:
// the warning is the operator's only sign of why.
void PluginLoad() {
    PluginLog().OpenLogChannel("Scalewash");
    const std::optional<std::string> unopened = LoadSettings();
    std::string warning;
    if (unopened) {
        warning = "cannot open " + *unopened +
                  ": the command is registered under the empty text; only administrators can use it";
    }
    const AsaApi::ChatCommandCallback callback(&ColourCommandCallback);
    AsaApi::GetCommands().RegisterChatCommand(PluginSettings.command_text, callback);
    command_registered = true;
    if (unopened) PluginLog().Warning(warning);
}

// While the process ends every other thread has been stopped wherever it was,
// holding whatever lock it held, so nothing of the host may be touched; the
// system reclaims the whole process. The Permissions module is given back
// after the command is gone, so that no query can bind it again.
void PluginUnload(Detach why) {
    if (why == Detach::ProcessEnding) {
        LeaveCommandTextToTheSystem();
        return;
    }
    struct GiveBackPermissions {
        ~GiveBackPermissions() { ReleasePermissionsModule(); }
    } give_back;
    if (command_registered) {
        AsaApi::GetCommands().UnregisterChatCommand(PluginSettings.command_text);
        command_registered = false;
    }
}
