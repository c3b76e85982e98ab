// The UTF-8 and path forms of text, on a static copy of the settings code: a
// table of texts for each, and what each form makes of them.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "settings/text_forms.h"

namespace {

// Which path texts are opened as UTF-8: exactly the well-formed ones; the rest
// are the system's 8-bit text.
TEST(TextFormsTest, OnlyWellFormedUtf8IsTakenAsUtf8) {
    const struct {
        const char* name;
        std::string text;
        bool utf8;
    } cases[] = {
        {"ASCII", "C:/G/ArkApi", true},
        {"two-byte letters",
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         true},
        {"three-byte letters", "\xE6\xB8\xB8\xE6\x88\x8F", true},
        {"four-byte letter", "\xF0\x9F\x98\x80", true},
        {"highest scalar U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"code page 1252",
         "Gr\xF6\xDF"
         "e",
         false},
        {"stray continuation byte", "a\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut at the end", "ab\xE6\xB8", false},
        {"a two-byte lead alone at the end", "a\xC3", false},
        {"lead byte without continuation",
         "\xE6"
         "ab",
         false},
        {"no lead byte F5", "\xF5\x80\x80\x80", false},
        // The edges of each range.
        {"DEL is ASCII", "a\x7F", true},
        {"lowest two-byte lead C2", "\xC2\x80", true},
        {"no lead byte C1", "\xC1\xBF", false},
        {"highest two-byte lead DF", "\xDF\xBF", true},
        {"lowest three-byte letter U+0800", "\xE0\xA0\x80", true},
        {"overlong just below U+0800", "\xE0\x9F\xBF", false},
        {"last letter before the surrogates", "\xED\x9F\xBF", true},
        {"highest three-byte letter", "\xEF\xBF\xBF", true},
        {"lowest four-byte letter U+10000", "\xF0\x90\x80\x80", true},
        {"overlong just below U+10000", "\xF0\x8F\xBF\xBF", false},
        {"second byte above BF", "\xC3\xC0", false},
        {"second byte below 80", "\xC3\x7F", false},
        {"third byte below 80", "\xE6\xB8\x7F", false},
        {"third byte above BF", "\xE6\xB8\xC0", false},
        {"fourth byte lowest and highest", "\xF1\x80\x80\x80\xF1\xBF\xBF\xBF", true},
        {"a letter after ASCII", "ab\xC3\xB6", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.text), c.utf8) << c.name;
}

// A sequence is judged by the view alone: a cut one is none even where the
// bytes after the view would complete it, and an empty view holds none.
TEST(TextFormsTest, ASequenceIsReadWithinItsViewOnly) {
    const char bytes[] = "\xC3\xA9\xE6\xB8\xB8";
    EXPECT_EQ(Utf8SequenceLength(std::string_view(bytes, 2)), 2u);
    EXPECT_EQ(Utf8SequenceLength(std::string_view(bytes, 1)), 0u);
    EXPECT_EQ(Utf8SequenceLength(std::string_view(bytes + 2, 3)), 3u);
    EXPECT_EQ(Utf8SequenceLength(std::string_view(bytes + 2, 2)), 0u);
    EXPECT_EQ(Utf8SequenceLength(std::string_view("a")), 1u);
    EXPECT_EQ(Utf8SequenceLength(std::string_view()), 0u);
}

// The form a settings path is opened in on Windows: whole when it fits the
// classic limit of 260 units with its terminator, else the long form, which a
// process that is not long-path aware opens too.
TEST(TextFormsTest, PathsBeyondTheClassicLimitTakeTheLongForm) {
    const std::u16string dir259 = u"C:\\" + std::u16string(256, u'd');  // 259 units
    const std::u16string dir260 = dir259 + u"e";
    const std::u16string share = u"\\\\server\\share\\" + std::u16string(250, u's');
    const struct {
        const char* name;
        std::u16string path;
        std::u16string form;
    } cases[] = {
        {"short", u"C:\\Game\\ArkApi\\Plugins\\Scalewash\\config.json",
         u"C:\\Game\\ArkApi\\Plugins\\Scalewash\\config.json"},
        {"short with slashes", u"C:\\Game/ArkApi/config.json", u"C:\\Game/ArkApi/config.json"},
        {"259 units, the longest that fits", dir259, dir259},
        {"260 units", dir260, u"\\\\?\\" + dir260},
        {"long with slashes", dir259 + u"/ArkApi/config.json", u"\\\\?\\" + dir259 + u"\\ArkApi\\config.json"},
        {"long network path", share, u"\\\\?\\UNC\\server\\share\\" + std::u16string(250, u's')},
        {"long network path with slashes", u"//server/share/" + std::u16string(250, u's'),
         u"\\\\?\\UNC\\server\\share\\" + std::u16string(250, u's')},
        {"already in the long form", u"\\\\?\\" + dir260, u"\\\\?\\" + dir260},
        {"the long form with slashes", u"//?/" + dir259 + u"/e", u"\\\\?\\" + dir259 + u"\\e"},
        // Windows takes the long form literally: a "/" in it names no file,
        // whatever the path's length.
        {"a short long form with slashes", u"\\\\?\\C:\\Game/ArkApi/config.json",
         u"\\\\?\\C:\\Game\\ArkApi\\config.json"},
        {"a short long form written with slashes only", u"//?/C:/Game/config.json", u"\\\\?\\C:\\Game\\config.json"},
        {"a long long form with slashes", u"\\\\?\\" + dir259 + u"/e", u"\\\\?\\" + dir259 + u"\\e"},
        // A device path takes the long prefix in place of its own.
        {"a short device path", u"\\\\.\\C:\\Game/config.json", u"\\\\.\\C:\\Game/config.json"},
        {"a device path of 259 units", u"\\\\.\\" + dir259.substr(4), u"\\\\.\\" + dir259.substr(4)},
        {"a device path of 260 units", u"\\\\.\\" + dir260.substr(4), u"\\\\?\\" + dir260.substr(4)},
        {"a long device path", u"\\\\.\\" + dir260, u"\\\\?\\" + dir260},
        {"a long device path with slashes", u"//./" + dir259 + u"/e", u"\\\\?\\" + dir259 + u"\\e"},
        {"a long device path to a share", u"\\\\.\\UNC\\server\\share\\" + std::u16string(250, u's'),
         u"\\\\?\\UNC\\server\\share\\" + std::u16string(250, u's')},
        {"outside ASCII", u"C:\\\u00C3\u00A9\\" + std::u16string(260, u'\u6e38'),
         u"\\\\?\\C:\\\u00C3\u00A9\\" + std::u16string(260, u'\u6e38')},
    };
    for (const auto& c : cases) EXPECT_TRUE(LongPathForm(c.path) == c.form) << c.name;
}

// A path shown to the operator is text from outside: letters as they are,
// control characters and bytes of no UTF-8 text written out, never raw.
TEST(TextFormsTest, AShownPathWritesOutWhatATerminalWouldObey) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"ASCII", "/srv/game dir/ArkApi", "/srv/game dir/ArkApi"},
        {"Windows separators", "C:\\Game\\config.json", "C:\\Game\\config.json"},
        {"letters of two, three and four bytes", "Gr\xC3\xB6\xC3\x9F\xE6\xB8\xB8\xF0\x9F\x98\x80",
         "Gr\xC3\xB6\xC3\x9F\xE6\xB8\xB8\xF0\x9F\x98\x80"},
        {"a terminal's escape sequence", "a\x1B[2Jb", "a\\x1B[2Jb"},
        {"a zero byte", std::string("a\0b", 3), "a\\x00b"},
        {"line breaks and tab", "a\r\n\tb", "a\\x0D\\x0A\\x09b"},
        {"the last control below space and space", "\x1F ", "\\x1F "},
        {"tilde and DEL", "~\x7F", "~\\x7F"},
        {"C1 controls, first and last", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
        {"no-break space, after C1", "\xC2\xA0", "\xC2\xA0"},
        {"code page 1252 bytes",
         "Gr\xF6\xDF"
         "e",
         "Gr\\xF6\\xDFe"},
        {"a stray continuation byte", "\x80", "\\x80"},
        {"a cut sequence then ASCII",
         "\xE6\xB8"
         "a",
         "\\xE6\\xB8a"},
        {"highest byte", "\xFF", "\\xFF"},
        {"a lone byte then ASCII",
         "\xFF"
         "a",
         "\\xFFa"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.text), c.shown) << c.name;
}

}  // namespace
