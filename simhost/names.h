// The game's name table behind FName. Names compare exactly (letter case
// included), so a misspelt name is a different name.
#pragma once

#include <string>
#include <string_view>

#include "host/game.h"

namespace sim::detail {

// The name of text: the empty text and "None" give the None name (index 0);
// a text not yet in the table is added when add is set, else gives None.
FName InternName(std::u16string_view text, bool add);
// The text of name, "None" for the None name, with "_<Number-1>" appended
// when its number is non-zero, as the game writes it.
std::u16string NameText(FName name);
inline bool IsNone(FName name) { return name.ComparisonIndex == 0 && name.Number == 0; }

}  // namespace sim::detail
