// The host's own handling of FString values and of text encodings.
#pragma once

#include <string>
#include <string_view>

#include "host/strings.h"
#include "simhost/sim/text.h"

namespace sim::detail {

// A host-made FString of the units and one terminator, storage from the host
// allocator; no storage for no units.
FString MakeFString(std::u16string_view units);
// A host-made FString whose count is exactly units.size(), terminator or not.
FString MakeFStringExact(std::u16string_view units);
// Returns the storage of a host-held FString without tracing it.
void ReleaseFString(FString& text);
// The units of text before its first zero unit, within its count.
std::u16string UnitsOf(const FString& text);
std::u16string UnitsOf(const WIDECHAR* text);
// Whether text keeps the FString rules (count within capacity, storage a live
// host block large enough, last counted unit zero); a fault names where if not.
bool CheckText(const FString& text, const char* where);

std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace sim::detail
