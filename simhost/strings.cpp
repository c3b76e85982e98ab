// The host's FString constructors and ParseIntoArray.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "host/strings.h"
#include "simhost/internal.h"

using sim::detail::HostScope;

FString::FString(const char* text) {
    sim::detail::CheckCallWhileEnding("FString(const char*)", __builtin_return_address(0));
    const std::string_view bytes = text != nullptr ? std::string_view(text) : std::string_view();
    if (sim::detail::TraceWanted()) sim::detail::Record(sim::ops::StringFromAnsi{sim::detail::Latin1ToUtf8(bytes)});
    std::u16string units;
    for (const char byte : bytes) units.push_back(static_cast<unsigned char>(byte));
    *this = sim::detail::MakeFString(units);
}

FString::FString(const WIDECHAR* text) {
    sim::detail::CheckCallWhileEnding("FString(const WIDECHAR*)", __builtin_return_address(0));
    std::u16string units = sim::detail::UnitsOf(text);
    if (sim::detail::TraceWanted()) sim::detail::Record(sim::ops::StringFromWide{sim::ToUtf8(units)});
    *this = sim::detail::MakeFString(units);
}

// Like the game's: out is emptied first; an empty text gives no pieces; the
// pieces lie between delimiters, an empty one kept as an FString with no
// storage unless cull_empty. The element storage holds exactly the pieces.
std::int32_t FString::ParseIntoArray(TArray<FString, TSizedDefaultAllocator<32>>& out, const WIDECHAR* delimiter,
                                     bool cull_empty) const {
    sim::detail::CheckCallWhileEnding("FString::ParseIntoArray", __builtin_return_address(0));
    const std::u16string text = sim::detail::UnitsOf(*this);
    const std::u16string delim = sim::detail::UnitsOf(delimiter);
    if (sim::detail::TraceWanted()) {
        sim::detail::Record(sim::ops::Split{sim::ToUtf8(text), sim::ToUtf8(delim), cull_empty});
    }
    sim::detail::CheckText(*this, "ParseIntoArray");
    const HostScope scope;
    out.Release();
    if (delim.empty()) {
        sim::detail::Fault("ParseIntoArray with an empty delimiter");
        return 0;
    }
    std::vector<std::u16string_view> pieces;
    const std::u16string_view all(text);
    std::size_t start = 0;
    while (!all.empty()) {
        const std::size_t at = all.find(delim, start);
        const std::u16string_view piece = all.substr(start, at == std::u16string_view::npos ? at : at - start);
        if (!piece.empty() || !cull_empty) pieces.push_back(piece);
        if (at == std::u16string_view::npos) break;
        start = at + delim.size();
    }
    if (pieces.empty()) return 0;
    // Filled piece by piece, so that when making one throws, out holds what
    // was made and its owner's release returns all of it.
    out.Data = static_cast<FString*>(sim::detail::HostMalloc(pieces.size() * sizeof(FString)));
    out.ArrayMax = static_cast<std::int32_t>(pieces.size());
    for (const std::u16string_view piece : pieces) {
        new (&out.Data[out.ArrayNum]) FString(sim::detail::MakeFString(piece));
        ++out.ArrayNum;
    }
    return out.ArrayNum;
}
