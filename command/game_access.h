// Typed keys of the game: a game function or field declared once with its
// lookup key and its type, and reached only through that declaration. The key
// is looked up at each use and the address used at once, without a test.
#pragma once

#include "host/lookup.h"

template <typename Signature>
class GameFunction;

// A game function of signature Result(Args...): the object first, then the
// arguments in the key's order. Calling it with arguments that do not convert
// to Args, or using its result as another type, does not compile.
template <typename Result, typename... Args>
class GameFunction<Result(Args...)> {
public:
    explicit constexpr GameFunction(const char* key) : key_(key) {}

    Result operator()(Args... args) const {
        using Function = Result (*)(Args...);
        return reinterpret_cast<Function>(GetAddress(key_))(args...);
    }

private:
    const char* key_;
};

// A field of type T inside a game object.
template <typename T>
class GameField {
public:
    explicit constexpr GameField(const char* key) : key_(key) {}

    T& Of(const void* object) const { return *static_cast<T*>(GetAddress(object, key_)); }

private:
    const char* key_;
};

// A bit-field member of a game object, read through the host's BitField.
class GameBitField {
public:
    explicit constexpr GameBitField(const char* key) : key_(key) {}

    BitField Of(const void* object) const { return GetBitField(object, key_); }

private:
    const char* key_;
};
