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
#include "settings/load_settings.h"
#include "settings/plugin_settings.h"
#include "settings/settings_file.h"
#include "simhost/sim.h"
#include "harness/record.h"

namespace {

// A setting the file leaves as it was: the row expects the starting value.
constexpr std::nullopt_t kOld = std::nullopt;

// One config file and what LoadSettings must make of it. A row may expect an error and new values
// together, since what was assigned before the error stays assigned.
struct SettingsCase {
    const char* name;
    std::optional<std::string> file;    // none: no config.json at all
    // A text that ends in "..." is compared only up to the dots, for messages whose tail the row
    // does not pin.
    std::string error;                  // what() of the error raised, "" for none
    std::optional<bool> require_admin;  // kOld: left as it was
    std::optional<bool> require_permission;
    std::optional<std::u16string> command_text;
};

// Makes GoogleTest print the row's name instead of the struct's bytes.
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
// For a row that expects RequireAdmin false, the first start shows that it was assigned, as the
// second already holds false. A row with kOld needs both starts to come through unchanged, which
// no fixed value could do.
const Start kStarts[] = {{true, true, u"/old"}, {false, false, u"/older"}};

// Copies up to the first zero unit. The cast reads the host's WIDECHAR as char16_t, so that the
// text compares with the u"" literals of the rows.
std::u16string Units(const FString& text) { return std::u16string(reinterpret_cast<const char16_t*>(*text)); }

class LoadSettingsTest : public ::testing::TestWithParam<SettingsCase> {
protected:
    // Each row gets its own session, labelled with its name, so no row sees the config file of
    // another.
    void SetUp() override {
        session_.emplace(harness::Session::Options{.label = std::string("settings-") + GetParam().name});
    }
    // The settings are global and outlive the test, so the command text is emptied first; its
    // block would otherwise count as live. The folder is removed through the session, which
    // therefore goes last.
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
    // Without a file nothing is written, so LoadSettings finds no config.json to open.
    if (c.file) {
        session_->WriteConfig(*c.file);
    }
    // The file is written once and loaded twice, once from each start. Every setting is set anew,
    // because the first load has changed the globals.
    for (const Start& start : kStarts) {
        SCOPED_TRACE(start.require_admin ? "starting from true, true, /old" : "starting from false, false, /older");
        PluginSettings.require_admin = start.require_admin;
        PluginSettings.require_permission = start.require_permission;
        PluginSettings.command_text = FString(reinterpret_cast<const WIDECHAR*>(start.command_text.c_str()));
        // Taken once the starting text is in place, so the count includes that text's own block.
        const std::int64_t live_before = sim::Allocations().live_blocks;

        std::string error;
        std::optional<std::string> unopened;
        // An exception skips the assignment to unopened, so a failed read leaves it empty just as
        // a good one does; error stays "" when nothing is thrown.
        try {
            unopened = LoadSettings();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Only a file that cannot be opened gives a path, its full one.
        EXPECT_EQ(unopened, c.file ? std::nullopt
                                   : std::optional<std::string>(
                                         harness::Utf8(std::filesystem::absolute(session_->ConfigPath()))));
        // Three characters, the dots, come off the expected text, and the error is cut to the same
        // length. An error shorter than that is taken whole by substr and fails the comparison
        // instead of throwing.
        if (c.error.ends_with("...")) {
            EXPECT_EQ(error.substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3));
        } else {
            EXPECT_EQ(error, c.error);
        }
        // A setting marked kOld falls back to the value of this start, so one row serves both
        // starts.
        EXPECT_EQ(PluginSettings.require_admin, c.require_admin.value_or(start.require_admin));
        EXPECT_EQ(PluginSettings.require_permission, c.require_permission.value_or(start.require_permission));
        EXPECT_EQ(Units(PluginSettings.command_text), c.command_text.value_or(start.command_text));
        // The old command text went back to the host before the new one came in.
        const std::int64_t expected_live = live_before - (PluginSettings.command_text.Data.Data ? 0 : 1);
        // A new text replaces the old one block for block, and an untouched one keeps its block,
        // so the count stays. An empty command holds no block: in the CommandEmpty row the old
        // block is gone and none came, one fewer than before. A higher count means that the load
        // kept something.
        EXPECT_EQ(sim::Allocations().live_blocks, expected_live);
    }
}

// Gives all three settings, so none of them comes from a default. Two more rows put a byte order
// mark before it or text after it and expect the same result.
const char* const kExample = R"({
  "Scalewash": {
    "RequireAdmin": false,
    "RequirePermission": true,
    "Command": "/sdc"
  }
})";

// The library's message up to the type it found; the rows add "number", "string" or "null". A
// missing member reads as null, so it fails with the same message as a written null.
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

// The shortest path text, one character (a file in the working folder), opens
// like any other, on Windows through both of its readings.
TEST(SettingsFilePathTest, APathOfOneCharacterIsOpened) {
    // The working folder belongs to the whole process, so it is kept here and put back before any
    // result is checked.
    const std::filesystem::path before = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("scalewash-one-character-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // False also when the folder already exists, so the test never works in, or later removes, one
    // it did not make. It stops here before the working folder changes.
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::filesystem::current_path(folder);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is opened for reading.
    std::ofstream("c") << "{}";
    std::ifstream file;
    OpenSettingsFile("c", file);
    // Kept now, because the close below would make is_open false.
    const bool open = file.is_open();
    std::string text;
    if (open) std::getline(file, text);
    // Windows does not remove a folder that holds an open file or is the working folder, so the
    // file is closed and the old folder restored before remove_all.
    file.close();
    std::filesystem::current_path(before);
    // With an error code remove_all reports a failure instead of throwing, and the checks below
    // still run.
    std::error_code not_removed;
    std::filesystem::remove_all(folder, not_removed);
    EXPECT_TRUE(open);
    EXPECT_EQ(text, "{}");
    EXPECT_FALSE(not_removed) << not_removed.message();
}

}  // namespace
