// The host's name lookup: every game function and field is reached by a key
// string ("APrimalCharacter.IsDead()", "AController.PlayerState").
#pragma once

#include <cstdint>

#include "host/api.h"

// Where a bit-field member of a game object lives: the 32-bit word that holds
// it, the offset of its lowest bit and its number of bits.
struct BitField {
    std::uint32_t* word;
    std::uint32_t offset;
    std::uint32_t bits;

    // The member counts as set when its bits of the word are not all zero.
    bool IsSet() const {
        const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
        return ((*word >> offset) & mask) != 0;
    }
};

// Address of the game function named by key.
HOST_API void* GetAddress(const char* key);
// Address of the field named by key inside object.
HOST_API void* GetAddress(const void* object, const char* key);
// The bit-field member named by key inside object.
HOST_API BitField GetBitField(const void* object, const char* key);

// Looks the function key up and calls it at once, object first, then the
// arguments in the key's order. The address is used without a test.
template <typename R, typename... Args>
inline R CallFunction(const char* key, Args... args) {
    using Function = R (*)(Args...);
    return reinterpret_cast<Function>(GetAddress(key))(args...);
}

// The field named by key inside object, looked up at this use.
template <typename T>
inline T& FieldOf(const void* object, const char* key) {
    return *static_cast<T*>(GetAddress(object, key));
}
