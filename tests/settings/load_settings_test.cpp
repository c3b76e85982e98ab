// LoadSettings over a table of config files, on a static copy of the settings
// code: what each file assigns, and the exact error the JSON library raises.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "harness/module_files.h"
#include "harness/session.h"
#include "settings/plugin_settings.h"
#include "settings/settings_file.h"
#include "simhost/sim.h"
#include "harness/record.h"

namespace {

// A setting the file leaves as it was: the row expects the starting value.
constexpr std::nullopt_t kOld = std::nullopt;

struct SettingsCase {
    const char* name;
    std::optional<std::string> file;    // none: no config.json at all
    std::string error;                  // what() of the error raised, "" for none
    std::optional<bool> require_admin;  // kOld: left as it was
    std::optional<bool> require_permission;
    std::optional<std::u16string> command_text;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Each row runs from two starting states, whose flags are each other's
// opposite and whose command text no file gives: whatever a row expects, one
// of the two starts differs from it, so an assignment always shows, and so
// does one that is missing.
struct Start {
    bool require_admin;
    bool require_permission;
    std::u16string command_text;
};
const Start kStarts[] = {{true, true, u"/old"}, {false, false, u"/older"}};

std::u16string Units(const FString& text) { return std::u16string(reinterpret_cast<const char16_t*>(*text)); }

class LoadSettingsTest : public ::testing::TestWithParam<SettingsCase> {
protected:
    void SetUp() override {
        session_.emplace(harness::Session::Options{.label = std::string("settings-") + GetParam().name});
    }
    void TearDown() override {
        PluginSettings.command_text = FString();
        EXPECT_EQ(sim::Allocations().live_blocks, 0);
        EXPECT_TRUE(read_.Faults().empty());
        EXPECT_TRUE(session_->RemoveGameDir()) << "the game folder is left behind";
        session_.reset();
    }
    std::optional<harness::Session> session_;
    harness::Readers read_;
};

TEST_P(LoadSettingsTest, AssignsWhatWasReadBeforeAnyError) {
    const SettingsCase& c = GetParam();
    if (c.file) {
        session_->WriteConfig(*c.file);
    }
    for (const Start& start : kStarts) {
        SCOPED_TRACE(start.require_admin ? "starting from true, true, /old" : "starting from false, false, /older");
        PluginSettings.require_admin = start.require_admin;
        PluginSettings.require_permission = start.require_permission;
        PluginSettings.command_text = FString(reinterpret_cast<const WIDECHAR*>(start.command_text.c_str()));
        const std::int64_t live_before = sim::Allocations().live_blocks;

        std::string error;
        std::optional<std::string> unopened;
        try {
            unopened = LoadSettings();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Only a file that cannot be opened gives a path, its full one.
        EXPECT_EQ(unopened, c.file ? std::nullopt
                                   : std::optional<std::string>(
                                         harness::Utf8(std::filesystem::absolute(session_->ConfigPath()))));
        if (c.error.ends_with("...")) {
            EXPECT_EQ(error.substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3));
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(PluginSettings.require_admin, c.require_admin.value_or(start.require_admin));
        EXPECT_EQ(PluginSettings.require_permission, c.require_permission.value_or(start.require_permission));
        EXPECT_EQ(Units(PluginSettings.command_text), c.command_text.value_or(start.command_text));
        // The old command text went back to the host before the new one came in.
        const std::int64_t expected_live = live_before - (PluginSettings.command_text.Data.Data ? 0 : 1);
        EXPECT_EQ(sim::Allocations().live_blocks, expected_live);
    }
}

const char* const kExample = R"({
  "Scalewash": {
    "RequireAdmin": false,
    "RequirePermission": true,
    "Command": "/sdc"
  }
})";

const std::string kTypeBool = "[json.exception.type_error.302] type must be boolean, but is ";

INSTANTIATE_TEST_SUITE_P(
    Files, LoadSettingsTest,
    ::testing::Values(
        SettingsCase{"NoFile", std::nullopt, "", true, kOld, kOld},
        SettingsCase{"Example", kExample, "", false, true, u"/sdc"},
        SettingsCase{"OnlyRequireAdmin", R"({"Scalewash": {"RequireAdmin": false}})", "", false, false, u"/sdc"},
        SettingsCase{"MembersInAnyOrderOthersIgnored",
                     R"({"Other": [1, {"x": null}], "Scalewash": {"Command": "/c", "Extra": 3, "RequireAdmin": true}})",
                     "", true, false, u"/c"},
        SettingsCase{"RequireAdminNumber", R"({"Scalewash": {"RequireAdmin": 1}})", kTypeBool + "number", kOld, kOld,
                     kOld},
        SettingsCase{"RequireAdminString", R"({"Scalewash": {"RequireAdmin": "true"}})", kTypeBool + "string", kOld,
                     kOld, kOld},
        SettingsCase{"RequireAdminNull", R"({"Scalewash": {"RequireAdmin": null}})", kTypeBool + "null", kOld, kOld,
                     kOld},
        SettingsCase{"NoScalewashMember", R"({"Other": {"RequireAdmin": false}})", kTypeBool + "null", kOld, kOld,
                     kOld},
        SettingsCase{"NullRoot", "null", kTypeBool + "null", kOld, kOld, kOld},
        SettingsCase{"MemberNameLetterCase", R"({"Scalewash": {"requireadmin": false}})", kTypeBool + "null", kOld,
                     kOld, kOld},
        SettingsCase{"RootArray", "[1, 2]",
                     "[json.exception.type_error.305] cannot use operator[] with a string argument with array", kOld,
                     kOld, kOld},
        SettingsCase{"ScalewashString", R"({"Scalewash": "on"})",
                     "[json.exception.type_error.305] cannot use operator[] with a string argument with string", kOld,
                     kOld, kOld},
        SettingsCase{"RequirePermissionNumber", R"({"Scalewash": {"RequireAdmin": false, "RequirePermission": 0}})",
                     kTypeBool + "number", false, kOld, kOld},
        SettingsCase{"CommandNumber",
                     R"({"Scalewash": {"RequireAdmin": false, "RequirePermission": false, "Command": 5}})",
                     "[json.exception.type_error.302] type must be string, but is number", false, false, kOld},
        SettingsCase{"CommandEmpty", R"({"Scalewash": {"RequireAdmin": false, "Command": ""}})", "", false, false, u""},
        SettingsCase{"CommandOutsideAscii",
                     R"({"Scalewash": {"RequireAdmin": false, "Command": "/f\u00e4rg\ud83c\udfa8"}})", "", false, false,
                     u"/f\u00e4rg\U0001F3A8"},
        SettingsCase{"CommandCutAtZeroCharacter", R"({"Scalewash": {"RequireAdmin": false, "Command": "/sd\u0000c"}})",
                     "", false, false, u"/sd"},
        SettingsCase{"ByteOrderMark", std::string("\xEF\xBB\xBF") + kExample, "", false, true, u"/sdc"},
        SettingsCase{"TextAfterRootIgnored", std::string(kExample) + R"( {"Scalewash": {"RequireAdmin": true}} junk)",
                     "", false, true, u"/sdc"},
        SettingsCase{"EmptyFile", "",
                     "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
                     "value - unexpected end of input; expected '[', '{', or a literal",
                     kOld, kOld, kOld},
        SettingsCase{"LineComment", "{\n  // operators like comments\n  \"Scalewash\": {\"RequireAdmin\": false}\n}",
                     "[json.exception.parse_error.101] parse error at line 2, column 3: syntax error while parsing "
                     "object key - invalid literal; last read: '...",
                     kOld, kOld, kOld},
        SettingsCase{"SyntaxErrorInIgnoredMember", R"({"Other": [1, 2,, 3], "Scalewash": {"RequireAdmin": false}})",
                     "[json.exception.parse_error.101] parse error...", kOld, kOld, kOld},
        SettingsCase{"NumberOverflowInIgnoredMember", R"({"Other": 1e999, "Scalewash": {"RequireAdmin": false}})",
                     "[json.exception.out_of_range.406] number overflow parsing '1e999'", kOld, kOld, kOld},
        SettingsCase{"TruncatedText", R"({"Scalewash": {"RequireAdmin": fal)",
                     "[json.exception.parse_error.101] parse error...", kOld, kOld, kOld}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Which path texts are opened as UTF-8: exactly the well-formed ones; the rest
// are the system's 8-bit text.
TEST(SettingsFilePathTest, OnlyWellFormedUtf8IsTakenAsUtf8) {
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
TEST(SettingsFilePathTest, ASequenceIsReadWithinItsViewOnly) {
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
TEST(SettingsFilePathTest, PathsBeyondTheClassicLimitTakeTheLongForm) {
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
TEST(SettingsFilePathTest, AShownPathWritesOutWhatATerminalWouldObey) {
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

// The shortest path text, one character (a file in the working folder), opens
// like any other, on Windows through both of its readings.
TEST(SettingsFilePathTest, APathOfOneCharacterIsOpened) {
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("scalewash-one-character-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::filesystem::current_path(folder);
    std::ofstream("c") << "{}";
    std::ifstream file;
    OpenSettingsFile("c", file);
    const bool open = file.is_open();
    std::string text;
    if (open) std::getline(file, text);
    file.close();
    std::filesystem::current_path(before);
    std::error_code not_removed;
    std::filesystem::remove_all(folder, not_removed);
    EXPECT_TRUE(open);
    EXPECT_EQ(text, "{}");
    EXPECT_FALSE(not_removed) << not_removed.message();
}

}  // namespace
