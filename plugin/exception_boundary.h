// The exception boundary: where the plugin's code returns to the host or to
// the operating system's loader, no exception goes further.
#pragma once

#include <exception>

#include "plugin/log_channel.h"

// Runs work and keeps any exception it throws from going further: the
// exception's text (or unknown, for one that is no std::exception) becomes
// one error record on the channel. True when work returned normally.
template <typename Work>
bool RunContained(Work&& work, const char* unknown) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        PluginLog().Error(error.what());
    } catch (...) {
        PluginLog().Error(unknown);
    }
    return false;
}
