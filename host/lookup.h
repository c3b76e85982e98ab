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
