// How many rounds a long test runs, for a run longer or shorter than its own.
#pragma once

#include <cstdlib>

// The positive whole number in the environment variable, else fallback.
inline long RoundsFromEnvironment(const char* variable, long fallback) {
    const char* text = std::getenv(variable);
    const long count = text != nullptr ? std::atol(text) : 0;
    return count > 0 ? count : fallback;
}
