// The plugin module as the host loads it: attach opens the log channel, reads
// the settings and registers the command; detach removes it; teardown
// releases the logger and the command text, and the module leaves the process.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/commands.h"
#include "harness/host_names.h"
#include "tests/command/permissions_module_probe.h"
#include "harness/plugin_test.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <linux/capability.h>
#  include <sys/stat.h>
#  include <sys/syscall.h>
#  include <unistd.h>
#endif

namespace harness {
namespace {

using sim::Op;

class LifecycleTest : public PluginTest {};

TEST_F(LifecycleTest, AttachRegistersAndDetachRemoves) {
    Start(ConfigText({.command = "/paint"}));
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/paint"});
    const DefaultWorld world = BuildDefaultWorld();
    EXPECT_EQ(ReplyText(world.ada, "/paint 2 45"), Confirmation("Rexy"));

    session_->Unload();
    EXPECT_TRUE(sim::RegisteredCommands().empty());
    EXPECT_FALSE(sim::SendChat(world.ada, std::string("/paint 2 45"))) << "the command outlived its module";
    EXPECT_TRUE(read_.Replies().empty());
}

// Without config.json the command is registered under the empty text, which
// no chat line reaches; a host that hands it a line all the same finds the
// admin gate on: a player who is no admin gets nothing, an admin is served.
TEST_F(LifecycleTest, WithoutConfigAdminsOnlyUnderEmptyText) {
    session_->RemoveConfig();
    ASSERT_TRUE(session_->Load());
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u""});
    const DefaultWorld world = BuildDefaultWorld();
    // The registry never matches an empty text: every line is ordinary chat.
    EXPECT_FALSE(sim::SendChat(world.ada, std::string("/sdc 2 45")));
    EXPECT_FALSE(sim::SendChat(world.ada, std::string(" 2 45")));
    EXPECT_TRUE(read_.Replies().empty());

    ASSERT_TRUE(sim::RunCommand(u"", sim::ControllerOf(world.ada), u"/x 2 45"));
    EXPECT_TRUE(read_.Replies().empty()) << "a player who is no admin was served";
    EXPECT_TRUE(read_.ColourSets().empty());
    ExpectCleanHost();

    sim::PlayerSpec admin = sim::SpecOf(world.ada);
    admin.admin = true;
    sim::UpdatePlayer(world.ada, admin);
    ASSERT_TRUE(sim::RunCommand(u"", sim::ControllerOf(world.ada), u"/x 2 45"));
    auto replies = read_.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, Confirmation("Rexy"));
    ExpectCleanHost();
    // The command text has no storage at all: the syntax reply names it empty.
    ASSERT_TRUE(sim::RunCommand(u"", sim::ControllerOf(world.ada), u"/x"));
    replies = read_.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, SyntaxReply(""));
    ExpectCleanHost();
}

TEST_F(LifecycleTest, UnloadRemovesTheTextLoadRegistered) {
    Start(ConfigText({.command = "/first"}));
    session_->WriteConfig(ConfigText({.command = "/second"}));
    const auto trace = TraceOf([&] { session_->Unload(); });
    const auto unregister =
        std::find_if(trace.begin(), trace.end(), [](const auto& e) { return e.op() == Op::Unregister; });
    ASSERT_NE(unregister, trace.end());
    EXPECT_EQ(unregister->template As<sim::ops::Unregister>()->command, "/first");
    EXPECT_TRUE(sim::RegisteredCommands().empty());
}

// A malformed config must not take the server down: the load fails visibly
// and the reason is on the plugin's log channel.
struct FailedLoadCase {
    const char* name;
    std::string config;
    std::string error;
};

void PrintTo(const FailedLoadCase& c, std::ostream* os) { *os << c.name; }

class FailedLoadTest : public PluginTest, public ::testing::WithParamInterface<FailedLoadCase> {};

// What a start that failed leaves: on Windows the load refused and the host's
// note of it after the plugin's record; natively the module stays loaded.
// Nothing is registered, and the plugin wrote one error record, which is
// given back.
sim::ops::LogRecord ExpectFailedStart(bool loaded, std::vector<sim::ops::LogRecord> records) {
#if defined(_WIN32)
    EXPECT_FALSE(loaded);
    EXPECT_EQ(sim::LastLoadErrorCode(), 1114u);  // ERROR_DLL_INIT_FAILED
    EXPECT_EQ(records.size(), 2u);
    if (records.size() == 2) {
        EXPECT_EQ(records[1].logger, kHostLogger);
        EXPECT_EQ(records[1].payload, PluginFailedToLoadRecord(kPluginModule));
        records.pop_back();
    }
#else
    EXPECT_TRUE(loaded) << "on Linux the module stays loaded with nothing registered";
    EXPECT_EQ(records.size(), 1u);
#endif
    EXPECT_TRUE(sim::RegisteredCommands().empty());
    if (records.size() != 1) return {};
    EXPECT_EQ(records[0].logger, "Scalewash");
    EXPECT_EQ(records[0].level, "error");
    return records[0];
}

TEST_P(FailedLoadTest, LogsTheErrorAndRegistersNothing) {
    const FailedLoadCase& c = GetParam();
    session_->WriteConfig(c.config);
    const bool loaded = session_->Load();
    const auto entries = read_.LogEntries();
    const auto records = LogRecords(entries);
    ASSERT_FALSE(records.empty());
    const auto flushes = FlushesAfterEach(entries);
    EXPECT_GE(flushes[0], 1u) << "an error record must be flushed at once";
    const sim::ops::LogRecord record = ExpectFailedStart(loaded, records);
    EXPECT_EQ(record.payload, c.error);
    EXPECT_TRUE(
        std::regex_match(record.formatted, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d \[Scalewash\]\[error\] .*\r?\n?)")))
        << record.formatted;
}

INSTANTIATE_TEST_SUITE_P(
    Configs, FailedLoadTest,
    ::testing::Values(
        FailedLoadCase{"RequireAdminMissing", R"({"Scalewash": {}})",
                       "[json.exception.type_error.302] type must be boolean, but is null"},
        FailedLoadCase{"CommandNotAString", R"({"Scalewash": {"RequireAdmin": false, "Command": []}})",
                       "[json.exception.type_error.302] type must be string, but is array"},
        FailedLoadCase{"RootNotAnObject", "\"Scalewash\"",
                       "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
        FailedLoadCase{"NumberOverflow", R"({"Scalewash": {"RequireAdmin": false}, "x": -1e400})",
                       "[json.exception.out_of_range.406] number overflow parsing '-1e400'"},
        FailedLoadCase{"NotJson", "RequireAdmin=false",
                       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
                       "value - invalid literal; last read: 'R'"}),
    [](const auto& p) { return std::string(p.param.name); });

// What a host may throw into the plugin: a standard exception, whose text is
// the record, and what is no std::exception (record null: the caller's own
// words).
struct HostThrow {
    const char* name;
    void (*thrown)();
    const char* record;
};
constexpr HostThrow kHostThrows[] = {
    {"std::bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    {"no std::exception", [] { throw 7; }, nullptr},
};

// A host whose unregister throws while the module is unloaded (its
// allocator running out, say): the exception ends the detach as one error
// record on the channel and goes no further than the module notification (the
// host reports any exception that leaves it). The Permissions module is given
// back all the same. The command stays registered, as the host left it, and
// the host reports that once the module has gone.
TEST_F(LifecycleTest, AnExceptionFromTheHostWhileUnloadingIsContained) {
    for (const HostThrow& c : kHostThrows) {
        SCOPED_TRACE(c.name);
        const std::string record = c.record != nullptr ? c.record : "unknown error while unloading";
        Start(ConfigText({.require_permission = true, .command = "/paint"}));
        const DefaultWorld world = BuildDefaultWorld();
        Grant(world.ada, "Hidepaint");
        ASSERT_EQ(ReplyText(world.ada, "/paint 2 45"), Confirmation("Rexy"));
        read_.LogRecords();
        sim::SetUnregisterHook(c.thrown);
        const auto trace = TraceOf([&] {
            session_->Unload();
            sim::SetPermissionsModule(false);
        });
        sim::SetUnregisterHook({});
        EXPECT_EQ(Count(trace, Op::Unregister), 1u);
        const auto records = read_.LogRecords();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].logger, "Scalewash");
        EXPECT_EQ(records[0].level, "error");
        EXPECT_EQ(records[0].payload, record);
        EXPECT_EQ(records[1].logger, kHostLogger);
        EXPECT_EQ(records[1].payload, PluginUnloadedRecord(kPluginModule));
        EXPECT_EQ(read_.Faults(),
                  std::vector<std::string>{"chat command \"/paint\" still registered after its module was unloaded"});
        EXPECT_EQ(PermissionsEntries(trace, "detach: unloaded"), 1u) << "the plugin kept its Permissions reference";
        EXPECT_FALSE(PermissionsModuleInProcess());
        ExpectCleanHost();
        sim::SetPermissionsModule(true);
    }
}

// A host whose register throws while the module loads: the exception ends
// the start as one error record on the channel (its text, or the load's own
// words for what is no std::exception), the start fails, and nothing is
// registered or left behind.
TEST_F(LifecycleTest, AnExceptionFromTheHostWhileLoadingIsContained) {
    for (const HostThrow& c : kHostThrows) {
        SCOPED_TRACE(c.name);
        const std::string record = c.record != nullptr ? c.record : "unknown error while loading";
        session_->WriteConfig(ConfigText({}));
        sim::SetRegisterHook(c.thrown);
        const bool loaded = session_->Load();
        sim::SetRegisterHook({});
        EXPECT_EQ(ExpectFailedStart(loaded, read_.LogRecords()).payload, record);
        session_->Unload();
        read_.LogRecords();
        ExpectCleanHost();
    }
}

// After a failed load the module still unloads cleanly, freeing everything.
TEST_F(LifecycleTest, FailedLoadLeavesNothingBehind) {
    session_->WriteConfig("{");
    session_->Load();
    session_->Unload();
    ExpectCleanHost();
    EXPECT_TRUE(sim::RegisteredCommands().empty());
}

// A start that failed registered nothing, so the detach after it removes
// nothing: not even a command another module registered under the text the
// failed start left (the empty one). Natively the module stays loaded until
// its unload; on Windows the loader detaches it inside the refused load.
TEST_F(LifecycleTest, TheDetachAfterAFailedStartRemovesNothing) {
    const AsaApi::ChatCommandCallback other([](AShooterPlayerController*, FString*, int, int) {});
    AsaApi::GetCommands().RegisterChatCommand(FString(), other);
    for (const char* config : {"{", R"({"Scalewash": {"RequireAdmin": false, "Command": 5}})"}) {
        SCOPED_TRACE(config);
        session_->WriteConfig(config);
        const auto trace = TraceOf([&] {
            session_->Load();
            session_->Unload();
        });
        EXPECT_FALSE(Has(trace, Op::Unregister)) << "the detach removed a command its start never registered";
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u""});
        read_.LogRecords();
        ExpectCleanHost();
    }
    AsaApi::GetCommands().UnregisterChatCommand(FString());
    EXPECT_TRUE(sim::RegisteredCommands().empty());
}

// Teardown runs after detach: the logger goes first, then the command text.
TEST_F(LifecycleTest, TeardownReleasesLoggerThenCommandText) {
    // A sink only the plugin's logger holds once the host has dropped it, so
    // its end shows when the logger is released.
    sim::AddLogSink(sim::NewRecordingSink("logger-only"));
    Start(ConfigText({}));
    sim::ResetLogSinks();
    EXPECT_EQ(sim::Allocations().live_blocks, 1) << "only the command text should be live while loaded";

    const auto trace = TraceOf([&] { session_->Unload(); });
    EXPECT_EQ(Ops(trace, {Op::Unregister, Op::Free, Op::SinkDestroyed}),
              (std::vector<Op>{Op::Unregister, Op::SinkDestroyed, Op::Free}));
    ExpectCleanHost();
}

TEST_F(LifecycleTest, ModuleLeavesTheProcessAtUnload) {
    Start(ConfigText({}));
    session_->Unload();
#if defined(_WIN32)
    EXPECT_EQ(GetModuleHandleW(PluginPath().filename().c_str()), nullptr);
#else
    void* still_there = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still_there, nullptr) << "something pins the module in the process";
    if (still_there != nullptr) dlclose(still_there);
#endif
}

#if !defined(_WIN32)
// A host that exits with the plugin still loaded gets the same order: the
// detach runs with the module's teardown, before the exit handlers the host
// registered earlier, while the command text is still the plugin's. (On
// Windows the loader's process detach gives that order.)
TEST_F(LifecycleTest, ExitWithModuleLoadedDetachesFirst) {
    session_->WriteConfig(ConfigText({}));
    EXPECT_EXIT(
        {
            sim::SetAbortOnFault(true);
            std::atexit([] {
                if (!sim::RegisteredCommands().empty()) std::_Exit(3);
            });
            if (!session_->Load()) std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// Loading again starts afresh: the module's state does not survive unload.
TEST_F(LifecycleTest, ReloadReadsTheNewConfig) {
    Start(ConfigText({.command = "/one"}));
    session_->Unload();
    Start(ConfigText({.command = "/two"}));
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/two"});
}

#if defined(_WIN32)
// Threads that start and end while the plugin is loaded change nothing: the
// loader hands the module a thread attach and a thread detach. Only Windows
// delivers them; on Linux ModuleEntryTest drives ModuleEntry with the two
// thread reasons instead (tests/plugin/log_channel_test.cpp).
TEST_F(LifecycleTest, ThreadsComingAndGoingChangeNothing) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    const auto trace = TraceOf([&] { std::thread([] {}).join(); });
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/sdc"});
    EXPECT_EQ(Chat(world.ada, "/sdc 1 1").size(), 1u);
}
#endif

// The host's sinks format with the host's own code: after the plugin has left
// the process, whether by unload or because the loader refused its start, the
// host's lines still come out in the plugin's pattern, with no fault.
TEST_F(LifecycleTest, HostLinesAfterTheModuleHasLeftRunNoCodeOfIt) {
    const std::regex host_line(std::string(R"(\d\d/\d\d/\d\d \d\d:\d\d \[)") + kHostLogger + R"(\]\[info\] ()" +
                               PluginUnloadedRecord(kPluginModule) + "|" + PluginFailedToLoadRecord(kPluginModule) +
                               ")");
    Start(ConfigText({}));
    session_->Unload();
    auto records = read_.LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(std::regex_match(records[0].formatted, host_line)) << records[0].formatted;
    ExpectCleanHost();

    session_->WriteConfig("{\"Scalewash\": {\"RequireAdmin\": 1}}");
    session_->Load();
    session_->Unload();
    records = read_.LogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].logger, "Scalewash");
    EXPECT_TRUE(std::regex_match(records[1].formatted, host_line)) << records[1].formatted;
    ExpectCleanHost();
}

// What follows from a config.json that cannot be opened, as the operator reads it.
constexpr char kCannotOpenConsequence[] =
    ": the command is registered under the empty text; only administrators can use it";

// The one record of a load whose config.json could not be opened: a warning
// on the plugin's channel, flushed at once, naming the file's full path (the
// fixture's own, as Windows makes a path full) and what follows.
void ExpectCannotOpenWarning(const Record& entries, const std::string& shown_path) {
    const auto records = LogRecords(entries);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, "Scalewash");
    EXPECT_EQ(records[0].level, "warning");
    EXPECT_EQ(records[0].payload, "cannot open " + shown_path + kCannotOpenConsequence);
    EXPECT_TRUE(std::regex_match(records[0].formatted,
                                 std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d \[Scalewash\]\[warning\] .*\r?\n?)")))
        << records[0].formatted;
    EXPECT_GE(FlushesAfterEach(entries)[0], 1u) << "the warning must be flushed at once";
}

// The config file's full path as the fixture knows it.
std::string FullConfigPath(const std::filesystem::path& config) { return Utf8(std::filesystem::absolute(config)); }

// A config.json that cannot be opened, because it is not there or because
// it cannot be read, leaves the plugin started with the admin gate on under
// the empty command text, and says so once on the channel.
class CannotOpenTest : public LifecycleTest {
protected:
    void LoadAndExpectTheWarning() {
        const bool loaded = session_->Load();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u""});
        ExpectCannotOpenWarning(read_.LogEntries(), FullConfigPath(session_->ConfigPath()));
        const DefaultWorld world = BuildDefaultWorld();
        ASSERT_TRUE(sim::RunCommand(u"", sim::ControllerOf(world.ada), u"/x 2 45"));
        EXPECT_TRUE(read_.Replies().empty()) << "a player who is no admin was served";
        sim::PlayerSpec admin = sim::SpecOf(world.ada);
        admin.admin = true;
        sim::UpdatePlayer(world.ada, admin);
        ASSERT_TRUE(sim::RunCommand(u"", sim::ControllerOf(world.ada), u"/x 2 45"));
        const auto replies = read_.Replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].text, Confirmation("Rexy"));
        ExpectCleanHost();
        session_->Unload();
        const auto at_unload = read_.LogRecords();
        ASSERT_EQ(at_unload.size(), 1u);
        EXPECT_EQ(at_unload[0].logger, kHostLogger);
        EXPECT_EQ(at_unload[0].payload, PluginUnloadedRecord(kPluginModule));
    }
};

TEST_F(CannotOpenTest, AnAbsentConfigIsToldOnce) {
    session_->RemoveConfig();
    LoadAndExpectTheWarning();
}

#if !defined(_WIN32)
// While alive, the calling thread reads files by their modes even as root:
// the two capabilities that override file modes are dropped from its
// effective set, and put back at the end. (Capabilities belong to a thread,
// and the module's attach runs on the thread that loads it.)
class FileModesHoldForRoot {
public:
    FileModesHoldForRoot() {
        if (geteuid() != 0 || syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~FileModesHoldForRoot() {
        if (dropped_) syscall(SYS_capset, &header_, saved_);
    }
    FileModesHoldForRoot(const FileModesHoldForRoot&) = delete;
    FileModesHoldForRoot& operator=(const FileModesHoldForRoot&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};
#endif

// A config.json that is there but cannot be read: natively one whose mode
// allows no reading (root included: the test drops root's override of file
// modes while the plugin loads); on Windows one another program holds open
// without sharing it, as an editor or a backup may.
TEST_F(CannotOpenTest, AnUnreadableConfigIsToldOnce) {
    session_->WriteConfig(ConfigText({.command = "/paint"}));
#if defined(_WIN32)
    const HANDLE held =
        CreateFileW(session_->ConfigPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        std::ifstream probe(session_->ConfigPath());
        if (probe.is_open()) {
            CloseHandle(held);
            GTEST_SKIP() << "this system lets a file held without sharing be opened again";
        }
    }
    LoadAndExpectTheWarning();
    CloseHandle(held);
#else
    std::filesystem::permissions(session_->ConfigPath(), std::filesystem::perms::none);
    {
        const FileModesHoldForRoot modes;
        std::ifstream probe(session_->ConfigPath());
        if (probe.is_open()) {
            probe.close();
            std::filesystem::permissions(session_->ConfigPath(), std::filesystem::perms::owner_all);
            GTEST_SKIP() << "this process reads a file whose mode allows no reading (a capability that "
                            "overrides file modes cannot be dropped here)";
        }
        LoadAndExpectTheWarning();
    }
    std::filesystem::permissions(session_->ConfigPath(), std::filesystem::perms::owner_all);
#endif
}

// A config.json that is no regular file counts as one that cannot be opened:
// the plugin starts with the admin gate on under the empty command text, at
// once and without an error, and the one warning names the path.
TEST_F(LifecycleTest, AConfigThatIsNoRegularFileCannotBeOpened) {
    const struct {
        const char* name;
        void (*make)(const std::filesystem::path& config);
    } cases[] = {
        {"a directory", [](const std::filesystem::path& config) { std::filesystem::create_directory(config); }},
#if !defined(_WIN32)
        {"a FIFO", [](const std::filesystem::path& config) { ASSERT_EQ(mkfifo(config.c_str(), 0600), 0); }},
        {"a dangling symbolic link",
         [](const std::filesystem::path& config) {
             std::filesystem::create_symlink(config.string() + ".gone", config);
         }},
        {"a device", [](const std::filesystem::path& config) { std::filesystem::create_symlink("/dev/zero", config); }},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_->RemoveConfig();
        c.make(session_->ConfigPath());
        // A load that blocks on the file must fail the test, not hang it.
        std::atomic<bool> done{false};
        std::thread watchdog([&done, name = c.name] {
            for (int i = 0; i < 300 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done.load()) {
                std::fprintf(stderr, "the load did not return with %s as config.json\n", name);
                std::_Exit(1);
            }
        });
        const bool loaded = session_->Load();
        done.store(true);
        watchdog.join();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u""});
        ExpectCannotOpenWarning(read_.LogEntries(), FullConfigPath(session_->ConfigPath()));
        session_->Unload();
        // The host's own note of the unload, and nothing of the plugin's.
        const auto at_unload = read_.LogRecords();
        ASSERT_EQ(at_unload.size(), 1u);
        EXPECT_EQ(at_unload[0].logger, kHostLogger);
        EXPECT_EQ(at_unload[0].payload, PluginUnloadedRecord(kPluginModule));
        std::error_code ignored;
        std::filesystem::remove_all(session_->ConfigPath(), ignored);
    }
}

#if !defined(_WIN32)
// The path in the warning is text from outside: a folder name with a
// terminal's control sequence and bytes that are no UTF-8 is shown escaped,
// each such byte as \xNN, never raw. The expected text is the fixture's own
// folder, its known leaf written out.
TEST_F(LifecycleTest, TheWarningShowsAPathEscaped) {
    const std::string leaf = "\x1b[2J\xff\xc3\xa9";
    EXPECT_TRUE(session_->MoveToGameDirNamed(std::filesystem::path(leaf)));
    const std::string dir = session_->GameDir().string();
    ASSERT_TRUE(dir.ends_with(leaf));
    const std::string parent = dir.substr(0, dir.size() - leaf.size());
    for (const char c : parent)
        ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "the game folder's parent must be printable ASCII";
    ASSERT_TRUE(session_->Load());
    ExpectCannotOpenWarning(read_.LogEntries(), parent + "\\x1B[2J\\xFF\u00e9/ArkApi/Plugins/Scalewash/config.json");
}
#endif

// The host's directory is UTF-8: a game folder named in letters outside
// ASCII still has its config.json read.
TEST_F(LifecycleTest, AGameFolderNamedOutsideAsciiIsRead) {
    for (const char8_t* leaf : {u8"Größe", u8"游戏服务器"}) {
        SCOPED_TRACE(reinterpret_cast<const char*>(leaf));
        EXPECT_TRUE(session_->MoveToGameDirNamed(std::filesystem::path(std::u8string(leaf))));
        Start(ConfigText({.command = "/paint"}));
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/paint"});
        session_->Unload();
    }
}

// The host's directory in its 8-bit text, when that is not UTF-8: the system's
// code page on Windows, the bytes of the name on Linux. Empty when the code
// page cannot spell the folder's name.
std::string EightBitText(const std::filesystem::path& dir) {
#if defined(_WIN32)
    const std::wstring wide = dir.wstring();
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, &lossy);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, &lossy);
    return lossy ? std::string() : text;
#else
    return dir.string();
#endif
}

// A folder named by bytes in the system's code page, or the folder those bytes
// name there; the leaf's bytes (not UTF-8) turned into a path. False when the
// code page has no name for them.
bool PathOfBytes(const std::string& bytes, std::filesystem::path& leaf) {
#if defined(_WIN32)
    const int size =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
    leaf = std::filesystem::path(wide);
#else
    leaf = std::filesystem::path(bytes);
#endif
    return true;
}

// The host may give its directory in the system's 8-bit code page instead of
// UTF-8 (a live host on Windows does): its config.json is found all the same,
// and a name no conversion can read counts as a file that cannot be opened.
// The load is never refused for the path. Windows in western Europe (and
// Wine in an English locale) reads 8-bit text as code page 1252, which
// spells a character with every byte; Japanese Windows as code page 932,
// where a byte may be no text (the test runs there once more, asked for by
// SCALEWASH_WANTED_CODE_PAGE).
TEST_F(LifecycleTest, AGameFolderNotInUtf8IsReadOrCannotBeOpened) {
#if defined(_WIN32)
    if (const char* wanted = std::getenv("SCALEWASH_WANTED_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(GetACP()), wanted) << "the system's code page is not the one asked for";
    }
#endif
    const struct {
        const char* name;
        std::string bytes;   // the folder's leaf as the host's 8-bit text
        bool named_in_1252;  // whether code page 1252 spells a name with them
        bool named_in_932;   // and code page 932
    } cases[] = {
        {"Größe in code page 1252",
         "Gr\xF6\xDF"
         "e",
         true, true},
        {"bytes no UTF-8 reader takes", "\xC3\x28\xA0\xA1\xFF\x81\x8D", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path leaf;
        const bool named = PathOfBytes(c.bytes, leaf);
#if defined(_WIN32)
        if (GetACP() == 1252) {
            EXPECT_EQ(named, c.named_in_1252);
        }
        if (GetACP() == 932) {
            EXPECT_EQ(named, c.named_in_932);
        }
#endif
        // A game folder named for the case (one of ASCII where the bytes name
        // none), so that the text before the bytes is known to be ASCII.
        EXPECT_TRUE(session_->MoveToGameDirNamed(named ? leaf : std::filesystem::path("unnamed")));
        const std::string dir = named ? EightBitText(session_->GameDir()) : EightBitText(session_->GameDir()) + c.bytes;
        if (dir.empty()) {
            ADD_FAILURE() << "the system's code page cannot spell the game folder " << Utf8(session_->GameDir());
            continue;
        }
        sim::SetCurrentDir(dir);
        session_->WriteConfig(ConfigText({.command = "/paint"}));
        ASSERT_TRUE(session_->Load()) << "the load was refused for the folder's name";
        if (named) {
            const auto records = read_.LogRecords();
            EXPECT_TRUE(records.empty()) << records.front().payload;
        } else {
            // The text names no path either way: its bytes are shown, escaped.
            ExpectCannotOpenWarning(read_.LogEntries(), EightBitText(session_->GameDir()) +
                                                            "\\xC3(\\xA0\\xA1\\xFF\\x81\\x8D"
                                                            "/ArkApi/Plugins/Scalewash/config.json");
        }
        // Found: the file's command. Cannot be opened: the empty command.
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{named ? u"/paint" : u""});
        session_->Unload();
        read_.LogRecords();
        ExpectCleanHost();
    }
}

#if defined(_WIN32)
// A game folder whose name in code page 1252 is well-formed UTF-8 as bytes:
// "Ã©" (U+00C3 U+00A9) is C3 A9 there, which UTF-8 reads as "é". The host
// gives its directory in the code page; config.json is found under "Ã©". When
// a folder "é" exists too, the UTF-8 reading comes first: its config.json wins
// when it has one, and is passed over when it has none. The expected bytes are
// the fixture's: the folder's known wide name and its known code-page bytes.
// The module is loaded from beside the program, a folder neither reading
// names (ModuleFolderSettlesTheReading has it under the game folder).
TEST_F(LifecycleTest, ACodePageFolderNameThatIsUtf8AsBytesIsRead) {
    if (GetACP() != 1252) GTEST_SKIP() << "the case needs the system code page 1252, not " << GetACP();
    const std::wstring leaf = L"\u00C3\u00A9";
    const std::string leaf_bytes = "\xC3\xA9";
    EXPECT_TRUE(session_->MoveToGameDirNamed(std::filesystem::path(leaf)));
    const std::wstring dir = session_->GameDir().wstring();
    ASSERT_TRUE(dir.ends_with(leaf));
    std::string dir_bytes;
    for (const wchar_t unit : dir.substr(0, dir.size() - leaf.size())) {
        ASSERT_LT(unit, 0x80) << "the game folder's parent must be ASCII for this case";
        dir_bytes += static_cast<char>(unit);
    }
    dir_bytes += leaf_bytes;
    const std::filesystem::path utf8_reading(dir.substr(0, dir.size() - leaf.size()) + L"\u00E9");
    const struct {
        const char* name;
        const char* utf8_config;  // config.json under "é"; null: no such folder, "": the folder without one
        const char16_t* command;
    } cases[] = {
        {"only the code-page folder", nullptr, u"/paint"},
        {"a UTF-8 folder without config.json", "", u"/paint"},
        {"a UTF-8 folder with config.json", "/utf8", u"/utf8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove_all(utf8_reading, ignored);
        if (c.utf8_config != nullptr) {
            std::filesystem::create_directories(utf8_reading / "ArkApi" / "Plugins" / "Scalewash");
            if (*c.utf8_config != 0) WriteConfigFile(utf8_reading, ConfigText({.command = c.utf8_config}));
        }
        sim::SetCurrentDir(dir_bytes);
        session_->WriteConfig(ConfigText({.command = "/paint"}));
        EXPECT_TRUE(session_->Load());
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{c.command});
        session_->Unload();
        read_.LogRecords();
        ExpectCleanHost();
    }
    std::error_code ignored;
    std::filesystem::remove_all(utf8_reading, ignored);
}
#endif

// Removes the folder and all it holds, whatever the length of their paths:
// on Windows by their long forms, which the C++ library's own removal does
// not take. True when it is gone.
bool RemoveTree(const std::filesystem::path& folder) {
#if defined(_WIN32)
    const std::wstring root = L"\\\\?\\" + std::filesystem::absolute(folder).wstring();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
    bool removed = true;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring inside = root + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removed = RemoveTree(folder / name) && removed;
            } else {
                removed = DeleteFileW(inside.c_str()) != 0 && removed;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return RemoveDirectoryW(root.c_str()) != 0 && removed;
#else
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return !error;
#endif
}

// A game folder whose config.json lies beyond the classic limit of 260 units
// is read all the same (opened in its long form on Windows; Wine does not
// enforce the limit, so there this shows only that the long form opens).
TEST_F(LifecycleTest, AConfigBeyondTheClassicPathLimitIsRead) {
    const std::size_t fixed = ConfigFile(session_->GameDir()).u16string().size();
    for (const std::size_t wanted : {259u, 260u, 261u, 400u}) {
        SCOPED_TRACE(wanted);
        ASSERT_GT(wanted, fixed + 2) << "the game directory's path is too long for this case";
        // Padding folders of at most 100 letters, each with its separator.
        std::filesystem::path dir = session_->GameDir();
        for (std::size_t left = wanted - fixed; left > 0;) {
            const std::size_t name = left > 101 ? 100 : left - 1;
            dir /= std::string(name, 'p');
            left -= name + 1;
        }
        const std::filesystem::path config = ConfigFile(dir);
        ASSERT_EQ(config.u16string().size(), wanted);
        std::filesystem::create_directories(config.parent_path());
        WriteConfigFile(dir, ConfigText({.command = "/paint"}));
        sim::SetCurrentDir(Utf8(dir));
        ASSERT_TRUE(session_->Load());
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/paint"});
        session_->Unload();
        read_.LogRecords();
        ExpectCleanHost();
        EXPECT_TRUE(
            RemoveTree(session_->GameDir() / std::string(wanted - fixed > 101 ? 100 : wanted - fixed - 1, 'p')));
    }
}

#if defined(_WIN32)
// A folder held open as a file manager holds the folder it shows: to read
// it and watch it, letting others read, write and delete.
class HeldFolder {
public:
    explicit HeldFolder(const std::filesystem::path& folder)
        : handle_(CreateFileW((L"\\\\?\\" + std::filesystem::absolute(folder).wstring()).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~HeldFolder() {
        if (held()) CloseHandle(handle_);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// The module loaded from a game folder whose name the host's text spells in
// one of its two readings: C3 A9 is "é" read as UTF-8 and "Ã©" read in code
// page 1252. Beside it lies the folder the other reading names. The reading
// that names the module's own folder is taken alone, config.json there or
// not; with the module elsewhere, UTF-8 first, as ever. Each case runs for a
// table of forms the host's text may take: separators, letter case, the long
// and the device prefix, "." and "..", and a folder beyond the classic limit.
// The expected paths are the fixture's own folders.
TEST_F(LifecycleTest, ModuleFolderSettlesTheReading) {
    if (GetACP() != 1252) GTEST_SKIP() << "the case needs the system code page 1252, not " << GetACP();
    const std::wstring utf8_leaf = L"\u00E9";
    const std::wstring code_page_leaf = L"\u00C3\u00A9";
    const std::string leaf_bytes = "\xC3\xA9";
    enum class Module { InUtf8Folder, InCodePageFolder, Elsewhere };
    const struct {
        const char* name;
        Module module;
        const char* utf8_config;       // the command of config.json under "é"; null: none
        const char* code_page_config;  // under "Ã©"
        const char16_t* command;       // registered
        const wchar_t* warned;         // the folder the warning names; null: none
    } cases[] = {
        {"own folder é without config.json, the neighbour with one", Module::InUtf8Folder, nullptr, "/neighbour", u"",
         utf8_leaf.c_str()},
        {"own folder é with config.json", Module::InUtf8Folder, "/own", "/neighbour", u"/own", nullptr},
        {"own folder Ã© with config.json, the neighbour é with one", Module::InCodePageFolder, "/neighbour", "/own",
         u"/own", nullptr},
        {"own folder Ã© without config.json", Module::InCodePageFolder, "/neighbour", nullptr, u"",
         code_page_leaf.c_str()},
        {"the module elsewhere: UTF-8 first", Module::Elsewhere, "/utf8", "/codepage", u"/utf8", nullptr},
        {"the module elsewhere: the code page when UTF-8 has none", Module::Elsewhere, nullptr, "/codepage",
         u"/codepage", nullptr},
    };
    const std::wstring long_parent = L"\\" + std::wstring(120, L'p') + L"\\" + std::wstring(120, L'q');
    const struct {
        const char* name;
        std::wstring under;  // the parent of the two folders, under the game folder
        bool full;           // whether the text is the full path as Windows writes it
        std::string (*spell)(std::string parent);
    } forms[] = {
        {"as Windows writes it", L"", true, [](std::string parent) { return parent; }},
        {"with slashes", L"", false,
         [](std::string parent) {
             std::replace(parent.begin(), parent.end(), '\\', '/');
             return parent;
         }},
        {"in capitals", L"", false,
         [](std::string parent) {
             for (char& c : parent) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return parent;
         }},
        {"in the long form", L"", false, [](std::string parent) { return "\\\\?\\" + parent; }},
        {"as a device path", L"", false, [](std::string parent) { return "\\\\.\\" + parent; }},
        {"through . and ..", L"", true, [](std::string parent) { return parent + "\\.\\gone\\.."; }},
        {"beyond the classic limit", long_parent, true, [](std::string parent) { return parent; }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::filesystem::path parent(session_->GameDir().wstring() + form.under);
        std::string parent_bytes;
        for (const wchar_t unit : parent.wstring()) {
            ASSERT_LT(unit, 0x80) << "the game folder's path must be ASCII for this case";
            parent_bytes += static_cast<char>(unit);
        }
        const std::filesystem::path utf8_folder = parent / utf8_leaf;
        const std::filesystem::path code_page_folder = parent / code_page_leaf;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(RemoveTree(utf8_folder) || !std::filesystem::exists(utf8_folder));
            ASSERT_TRUE(RemoveTree(code_page_folder) || !std::filesystem::exists(code_page_folder));
            for (const auto& [folder, config] :
                 {std::pair{utf8_folder, c.utf8_config}, std::pair{code_page_folder, c.code_page_config}}) {
                std::filesystem::create_directories(ConfigFile(folder).parent_path());
                if (config != nullptr) WriteConfigFile(folder, ConfigText({.command = config}));
            }
            std::filesystem::path module = PluginPath();
            if (c.module != Module::Elsewhere) {
                const auto& own = c.module == Module::InUtf8Folder ? utf8_folder : code_page_folder;
                module = ConfigFile(own).parent_path() / PluginPath().filename();
                std::filesystem::copy_file(PluginPath(), module);
            }
            sim::SetCurrentDir(form.spell(parent_bytes) + "\\" + leaf_bytes);
            // A file manager showing the module's folder holds it open to
            // watch it (it may read the folder; it lets others in): the
            // module still knows its folder.
            const HeldFolder watched(module.parent_path());
            ASSERT_TRUE(watched.held());
            ASSERT_TRUE(session_->LoadFrom(Utf8(module))) << session_->LastLoadFailure()->reason;
            EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{c.command});
            const auto entries = read_.LogEntries();
            if (c.warned == nullptr) {
                EXPECT_TRUE(LogRecords(entries).empty());
            } else if (form.full) {
                ExpectCannotOpenWarning(entries, FullConfigPath(ConfigFile(parent / c.warned)));
            } else {
                // Spelled otherwise, the path is the host's text made full:
                // it ends in the folder the reading names.
                const auto records = LogRecords(entries);
                std::string named = records.size() == 1 ? records[0].payload : std::string();
                std::replace(named.begin(), named.end(), '/', '\\');
                EXPECT_TRUE(named.ends_with("\\" + Utf8(std::filesystem::path(c.warned)) +
                                            "\\ArkApi\\Plugins\\Scalewash\\config.json" + kCannotOpenConsequence))
                    << records.size() << " records: " << named;
            }
            session_->Unload();
            read_.LogRecords();
            ExpectCleanHost();
        }
        EXPECT_TRUE(RemoveTree(utf8_folder));
        EXPECT_TRUE(RemoveTree(code_page_folder));
    }
}
#endif

}  // namespace
}  // namespace harness
