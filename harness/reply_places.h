// Where a reply's text is written, so that a check a reply fails can say so:
// the plugin's catalogue (command/replies.h), the test catalogue the checks
// read it by (harness/replies.h) and the tables of the operator's README that
// show it (packaging/README.operator.md). A text changed in one place fails
// the checks until all three say the same.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace harness {

// Empty when the text, in that colour, is an entry of the test catalogue (a
// form with any argument). Otherwise a paragraph: the text, the entry nearest
// to it and the places that entry's text is written, the README's tables by
// their headings.
std::string UnknownReplyNote(std::string_view text, const std::array<float, 4>& colour);

}  // namespace harness
