// The console's text, converted in pieces: the Windows console is written and
// read as UTF-16, the server's text is UTF-8, and a write or a read may end
// inside a letter. Each converter keeps the cut-off start of a letter for the
// next piece, so no letter is broken wherever the pieces are cut.
#pragma once

#include <ostream>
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

// UTF-8 read a byte at a time, as a terminal gives it, into letters. A byte
// that cannot go on the letter begun (a line end after a stray lead byte)
// ends that letter as U+FFFD and then counts as itself, so no byte but the
// ill-formed ones is lost.
class Utf8Letters {
public:
    // The letters this byte completes: none (the letter goes on), one, or
    // two (U+FFFD for the letter it cut short, then its own).
    std::u32string Feed(unsigned char byte);
    // At the end of input: U+FFFD for a letter cut short, else nothing.
    std::u32string Flush();

private:
    std::string pending_;
    std::size_t length_ = 0;
};

// `text` as it may be shown on a terminal, where it is a player's or a world's:
// each control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) written
// as JSON writes it (\n, \r, \t, \u001b, ...), each byte that is not part of
// a well-formed UTF-8 letter as \xNN, everything else as it is.
// Every text the server shows on a terminal that came from outside (a name,
// a chat line, an argument, a file name, the system's reason) goes through it.
std::string Printable(std::string_view text);

// A Windows load error as the server shows it: "Windows error N", and what it
// means for a module where the system's own text says too little or nothing
// (Wine gives no text for some): "Windows error 126: ...".
std::string WindowsErrorText(unsigned long code);

// One line of the server's own on `out` (stderr): "scalewash-server: TEXT",
// the text shown as Printable shows it. Every such line goes through here.
void Tell(std::ostream& out, std::string_view text);

// A JSON line made terminal-safe: JSON writers escape only U+0000 to U+001F,
// so DEL and the C1 controls (U+0080 to U+009F) are written as \u007f,
// \u0080, ... too. `json` is well-formed UTF-8 (the dump replaced the rest).
std::string TerminalJson(std::string_view json);

}  // namespace server
