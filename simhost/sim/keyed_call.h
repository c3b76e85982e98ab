// Keyed calls for the stand-in's own tests, which spell each key and its
// signature where they call it: their own spelling, apart from the plugin's.
#pragma once

#include "host/lookup.h"

namespace sim {

// Looks the function key up and calls it at once, object first, then the
// arguments in the key's order.
template <typename R, typename... Args>
inline R CallByKey(const char* key, Args... args) {
    using Function = R (*)(Args...);
    return reinterpret_cast<Function>(GetAddress(key))(args...);
}

// The field named by key inside object, looked up at this use.
template <typename T>
inline T& FieldByKey(const void* object, const char* key) {
    return *static_cast<T*>(GetAddress(object, key));
}

}  // namespace sim
