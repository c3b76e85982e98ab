#include "settings/plugin_settings.h"

#include <new>
#include <utility>

// Constant-initialised: the record exists from the module's start, before
// any attach, so it is torn down after everything attach creates.
constinit PluginSettingsRecord PluginSettings;

// The holder is static storage: taking the text allocates nothing, and the
// move hands pointer, count and capacity over without a host call.
void LeaveCommandTextToTheSystem() {
    alignas(FString) static unsigned char holder[sizeof(FString)];
    new (holder) FString(std::move(PluginSettings.command_text));
}
