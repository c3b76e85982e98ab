// The host's text and array types. Their storage always comes from and goes
// back to the host allocator, whoever made them.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "host/api.h"
#include "host/memory.h"

// One UTF-16 code unit, as the host and the platform's wide calls see it.
#if defined(_WIN32)
using WIDECHAR = wchar_t;
#else
using WIDECHAR = char16_t;
#endif
static_assert(sizeof(WIDECHAR) == 2, "the host's text is UTF-16");

// A UTF-16 literal of the host's unit type: WIDETEXT(" ").
#if defined(_WIN32)
#  define WIDETEXT(text) L##text
#else
#  define WIDETEXT(text) u##text
#endif

template <int IndexSize>
struct TSizedDefaultAllocator {};

// The host's growable array: elements, a signed 32-bit count and capacity.
// Destroying it destroys each element in order, then frees the storage.
template <typename T, typename Allocator = TSizedDefaultAllocator<32>>
struct TArray {
    T* Data = nullptr;
    std::int32_t ArrayNum = 0;
    std::int32_t ArrayMax = 0;

    TArray() = default;
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;
    TArray(TArray&& other) noexcept
        : Data(std::exchange(other.Data, nullptr)),
          ArrayNum(std::exchange(other.ArrayNum, 0)),
          ArrayMax(std::exchange(other.ArrayMax, 0)) {}
    TArray& operator=(TArray&& other) noexcept {
        if (this != &other) {
            Release();
            Data = std::exchange(other.Data, nullptr);
            ArrayNum = std::exchange(other.ArrayNum, 0);
            ArrayMax = std::exchange(other.ArrayMax, 0);
        }
        return *this;
    }
    ~TArray() { Release(); }

    std::int32_t Num() const { return ArrayNum; }
    T& operator[](std::int32_t i) { return Data[i]; }
    const T& operator[](std::int32_t i) const { return Data[i]; }

    // Destroys the elements, returns the storage and leaves the array empty.
    void Release() {
        for (std::int32_t i = 0; i < ArrayNum; ++i) Data[i].~T();
        if (Data != nullptr) FMemory::Free(Data);
        Data = nullptr;
        ArrayNum = 0;
        ArrayMax = 0;
    }
};

// The host's text: UTF-16 units. A non-empty FString ends with one zero unit
// that its count includes, so a count of 0 or 1 is the empty text.
class FString {
public:
    FString() = default;
    // Host constructors: from 8-bit text (one unit per byte) and from
    // zero-terminated UTF-16 text. An empty text gets no storage.
    HOST_API FString(const char* text);
    HOST_API FString(const WIDECHAR* text);

    // A copy has storage of its own of exactly count units.
    FString(const FString& other) {
        if (other.Data.ArrayNum > 0) {
            const auto bytes = static_cast<std::uint64_t>(other.Data.ArrayNum) * sizeof(WIDECHAR);
            Data.Data = static_cast<WIDECHAR*>(FMemory::Malloc(bytes));
            std::memcpy(Data.Data, other.Data.Data, bytes);
            Data.ArrayNum = other.Data.ArrayNum;
            Data.ArrayMax = other.Data.ArrayNum;
        }
    }
    // A move hands pointer, count and capacity over; the source is left
    // empty with no storage.
    FString(FString&& other) noexcept = default;
    // Move assignment returns the old storage first, then takes other's.
    FString& operator=(FString&& other) noexcept = default;
    FString& operator=(const FString&) = delete;
    ~FString() = default;

    std::int32_t Len() const { return Data.ArrayNum > 0 ? Data.ArrayNum - 1 : 0; }
    bool IsEmpty() const { return Data.ArrayNum <= 1; }
    // The text, zero-terminated; a static empty text when there is no storage.
    const WIDECHAR* operator*() const {
        static constexpr WIDECHAR kEmpty[1] = {0};
        return Data.ArrayNum > 0 ? Data.Data : kEmpty;
    }

    // Splits the text at every delimiter into out (which should be empty);
    // with cull_empty, empty pieces are dropped. Returns the piece count.
    HOST_API std::int32_t ParseIntoArray(TArray<FString, TSizedDefaultAllocator<32>>& out, const WIDECHAR* delimiter,
                                         bool cull_empty) const;

    TArray<WIDECHAR> Data;
};
