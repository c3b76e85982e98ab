#include "settings/plugin_settings.h"

// Constant-initialised: the record exists from the module's start, before
// any attach, so it is torn down after everything attach creates.
constinit PluginSettingsRecord PluginSettings;
