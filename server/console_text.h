// The console's text, converted in pieces: the Windows console is written and
// read as UTF-16, the server's text is UTF-8, and a write or a read may end
// inside a letter. Each converter keeps the cut-off start of a letter for the
// next piece, so no letter is broken wherever the pieces are cut.
#pragma once

#include <string>
#include <string_view>

namespace server {

// UTF-8 in, UTF-16 out (what the server writes to the console).
class Utf8ToUtf16 {
public:
    // The units of every whole letter so far; an ill-formed byte becomes
    // U+FFFD. A letter cut at the end of `bytes` waits for the next piece.
    std::u16string Feed(std::string_view bytes);
    // What is left (a cut-off letter, as U+FFFD); the converter starts anew.
    std::u16string Flush();

private:
    std::string pending_;
};

// UTF-16 in, UTF-8 out (what the console gives when the server reads it).
class Utf16ToUtf8 {
public:
    // The UTF-8 of every whole letter so far; a lone surrogate becomes U+FFFD.
    // A high surrogate at the end of `units` waits for its low half.
    std::string Feed(std::u16string_view units);
    std::string Flush();

private:
    std::u16string pending_;
};

// `text` as it may be shown on a terminal, where it is a player's or a world's:
// each control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) written
// as JSON writes it (\n, \r, \t, \u001b, ...), each byte that is not part of
// a well-formed UTF-8 letter as \xNN, everything else as it is.
std::string Printable(std::string_view text);

}  // namespace server
