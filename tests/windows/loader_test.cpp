// The plugin under the Windows loader, where Linux has no equivalent: module
// reference counts, the DLL search, the loader's lock, and a load the loader
// refused.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "host/commands.h"
#include "host/log.h"
#include "harness/host_names.h"
#include "harness/plugin_test.h"

namespace harness {
namespace {

bool ModuleInProcess(const std::string& file) { return GetModuleHandleA(file.c_str()) != nullptr; }

const std::string kPluginFile = PluginFileName();
const std::string kPermissionsFile = LibraryFileName(kPermissionsLibrary);

class WindowsLoaderTest : public PluginTest {};

// Every reply looks its own module up by an address inside it; the lookup
// must leave the module's reference count alone, so that one FreeLibrary
// still takes the module out of the process.
TEST_F(WindowsLoaderTest, RepliesLeaveTheModuleReferenceCountAlone) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    for (const char* line : {"/sdc 2 45", "/sdc", "/sdc 9 45", "/sdc 1 300"}) {
        ASSERT_EQ(Chat(world.ada, line).size(), 1u) << line;
    }
    session_->Unload();
    EXPECT_FALSE(ModuleInProcess(kPluginFile)) << "a reply pinned the module in the process";
}

// The Permissions stand-in lies outside the default DLL search, so the
// plugin's by-name load finds it only while the host holds it; the plugin
// gives its reference back when it is unloaded, so the host's unload then
// removes it.
TEST_F(WindowsLoaderTest, PermissionsModuleIsFoundOnlyWhileTheHostHoldsIt) {
    sim::SetPermissionsModule(false);
    ASSERT_FALSE(ModuleInProcess(kPermissionsFile));
    const HMODULE found = LoadLibraryA(kPermissionsFile.c_str());
    if (found != nullptr) FreeLibrary(found);
    ASSERT_EQ(found, nullptr) << kPermissionsFile << " is found by the default DLL search";

    sim::SetPermissionsModule(true);
    ASSERT_TRUE(ModuleInProcess(kPermissionsFile));
    Start(ConfigText({.require_permission = true}));
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    const auto served = Chat(world.ada, "/sdc 2 45");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].text, Confirmation("Rexy"));
    Revoke(world.ada, "Hidepaint");
    const auto refused = Chat(world.ada, "/sdc 2 45");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text, kPermissionReply.text);

    session_->Unload();
    sim::SetPermissionsModule(false);
    EXPECT_FALSE(ModuleInProcess(kPermissionsFile)) << "the plugin kept a reference to " << kPermissionsFile;
}

// A refused load takes the module out of the process again, with its
// teardown run, and the next load of the same file starts afresh. The loader
// delivers a detach after the failed start; it removes nothing, since the
// start registered nothing (the empty text here is another module's).
TEST_F(WindowsLoaderTest, RefusedLoadLeavesTheProcessReadyForTheNext) {
    const AsaApi::ChatCommandCallback other([](AShooterPlayerController*, FString*, int, int) {});
    AsaApi::GetCommands().RegisterChatCommand(FString(), other);
    session_->WriteConfig("{\"Scalewash\": {\"RequireAdmin\": null}}");
    bool loaded = true;
    const auto trace = TraceOf([&] { loaded = session_->Load(); });
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(Has(trace, sim::Op::Unregister)) << "the detach after the failed start unregistered a command";
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u""});
    AsaApi::GetCommands().UnregisterChatCommand(FString());
    EXPECT_EQ(sim::LastLoadErrorCode(), static_cast<unsigned long>(ERROR_DLL_INIT_FAILED));
    EXPECT_FALSE(ModuleInProcess(kPluginFile));
    ExpectCleanHost();
    const auto records = read_.LogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].payload, "[json.exception.type_error.302] type must be boolean, but is null");
    // The host's note of the refusal ran no code of the module that has gone.
    EXPECT_EQ(records[1].payload, PluginFailedToLoadRecord(kPluginModule));

    // Nor does any later line of the host's.
    spdlog::logger(kHostLogger, GetLogSinks().begin(), GetLogSinks().end()).info("after the refused load");
    const auto host_records = read_.LogRecords();
    ASSERT_EQ(host_records.size(), 1u);
    EXPECT_EQ(host_records[0].payload, "after the refused load");
    ExpectCleanHost();

    Start(ConfigText({.command = "/paint"}));
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/paint"});
    const DefaultWorld world = BuildDefaultWorld();
    EXPECT_EQ(ReplyText(world.ada, "/paint 2 45"), Confirmation("Rexy"));
}

// Whether this thread holds the loader's own lock, under which Windows runs
// every module's entry: the critical section the process environment block
// names (x64: the block at gs:0x60, the lock's address at its offset 0x110).
bool ThisThreadHoldsTheLoaderLock() {
    const unsigned char* peb = nullptr;
    asm("movq %%gs:0x60, %0" : "=r"(peb));
    const auto* lock = *reinterpret_cast<RTL_CRITICAL_SECTION* const*>(peb + 0x110);
    return lock != nullptr && lock->RecursionCount > 0 &&
           reinterpret_cast<DWORD_PTR>(lock->OwningThread) == GetCurrentThreadId();
}

// Everything of the plugin's start and of its unload runs inside its module
// entry, under the loader's lock: the read of the host's directory for the
// settings path, a record through the host's sinks, the registry's register
// and unregister, and, at a dynamic unload that gives back the last reference
// to the Permissions module, that module's own detach. A command runs outside
// it, and so does what the host notes once the loader has returned. (A live
// host's locks are its own; this shows only where the plugin's calls run.)
TEST_F(WindowsLoaderTest, TheStartAndTheUnloadRunUnderTheLoaderLock) {
    ASSERT_FALSE(ThisThreadHoldsTheLoaderLock());
    using Seen = std::vector<std::pair<std::string, bool>>;  // what came, and whether under the lock
    Seen seen;
    const auto listen = [&seen](const sim::Entry& entry) {
        std::string what;
        if (entry.As<sim::ops::CurrentDir>() != nullptr) what = "current dir";
        if (const auto* log = entry.As<sim::ops::LogRecord>(); log != nullptr && log->sink == "host") {
            what = "log " + log->logger;
        }
        if (entry.As<sim::ops::Register>() != nullptr) what = "register";
        if (entry.As<sim::ops::Unregister>() != nullptr) what = "unregister";
        if (entry.As<sim::ops::PermissionQuery>() != nullptr) what = "permission query";
        if (const auto* module_entry = entry.As<sim::ops::ModuleEntry>()) {
            what = module_entry->module + " " + module_entry->moment;
        }
        if (!what.empty()) seen.emplace_back(what, ThisThreadHoldsTheLoaderLock());
    };
    const auto listening = [&](const auto& run) {
        seen.clear();
        sim::SetTracing(true);
        sim::SetRecordListener(listen);
        run();
        sim::SetRecordListener({});
        sim::SetTracing(false);
        return seen;
    };

    session_->WriteConfig("{\"Scalewash\": {\"RequireAdmin\": 1}}");
    EXPECT_EQ(listening([&] { EXPECT_FALSE(session_->Load()); }),
              (Seen{{"current dir", true}, {"log " + std::string(kPluginModule), true}, {"log Host", false}}));

    session_->WriteConfig(ConfigText({.require_permission = true}));
    EXPECT_EQ(listening([&] { ASSERT_TRUE(session_->Load()); }), (Seen{{"current dir", true}, {"register", true}}));
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    EXPECT_EQ(listening([&] { sim::SendChat(world.ada, std::string("/sdc 2 45")); }),
              (Seen{{"permission query", false}}));

    // The host lets its own reference go: the plugin's is the last.
    sim::SetPermissionsModule(false);
    ASSERT_TRUE(ModuleInProcess(kPermissionsFile));
    EXPECT_EQ(listening([&] { session_->Unload(); }),
              (Seen{{"unregister", true},
                    {std::string(kPermissionsLibrary) + " detach: unloaded", true},
                    {"log Host", false}}));
    EXPECT_FALSE(ModuleInProcess(kPermissionsFile));
}

// The process ends with the plugin loaded and Permissions bound, as a server
// that shuts down: the loader detaches every module, Permissions because the
// process exits, and the plugin touches nothing of the host then: no
// unregister, no FreeLibrary, no free of its command text (the host reports
// any call of a plugin while the process ends). The ending is that of a child
// process: this program again, told so by kExitChild.
constexpr char kExitChild[] = "SCALEWASH_TEST_PROCESS_EXIT_CHILD";

void WriteOut(const std::string& line) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Runs this program with only the running test, kExitChild set: its exit
// code, and in output everything it wrote to its standard output and error.
DWORD RunExitChild(const std::filesystem::path& log, std::string& output) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring command = L"\"" + ProgramFile().wstring() + L"\" --gtest_filter=" +
                           std::filesystem::path(std::string(test->test_suite_name()) + "." + test->name()).wstring();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = CreateFileW(log.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1000;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION child{};
    _putenv_s(kExitChild, "1");
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    _putenv_s(kExitChild, "");
    CloseHandle(file);
    if (!started) return 1001;
    WaitForSingleObject(child.hProcess, 60000);
    DWORD code = 1002;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::ifstream in(log, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return code;
}

TEST_F(WindowsLoaderTest, TheProcessEndsWithThePluginLoaded) {
    if (std::getenv(kExitChild) != nullptr && *std::getenv(kExitChild) != 0) {
        Start(ConfigText({.require_permission = true}));
        const DefaultWorld world = BuildDefaultWorld();
        Grant(world.ada, "Hidepaint");
        if (ReplyText(world.ada, "/sdc 2 45") != Confirmation("Rexy")) WriteOut("no confirmation\n");
        sim::SetRecordListener([](const sim::Entry& entry) {
            if (const auto* unregister = entry.As<sim::ops::Unregister>()) {
                WriteOut("unregistered " + unregister->command + "\n");
            }
            if (const auto* fault = entry.As<sim::ops::Fault>()) WriteOut("fault: " + fault->what + "\n");
            if (const auto* module_entry = entry.As<sim::ops::ModuleEntry>()) {
                WriteOut(module_entry->module + " " + module_entry->moment + "\n");
            }
        });
        // The process ends without the fixture's TearDown: its game folder
        // goes now (the plugin read its config.json at the load).
        WriteOut("game folder " + Utf8(session_->GameDir()) + "\n");
        if (!RemoveGameDir(session_->GameDir())) WriteOut("game folder left behind\n");
        ExitProcess(0);
    }
    std::string output;
    const DWORD code = RunExitChild(session_->GameDir() / "child.log", output);
    EXPECT_EQ(code, 0u) << output;
    EXPECT_EQ(output.find("unregistered"), std::string::npos) << output;
    EXPECT_NE(output.find(std::string(kPermissionsLibrary) + " detach: process exit\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("simhost fault"), std::string::npos) << output;
    EXPECT_EQ(output.find("fault: "), std::string::npos) << output;
    EXPECT_EQ(output.find("no confirmation"), std::string::npos) << output;
    EXPECT_NE(output.find("game folder "), std::string::npos) << output;
    EXPECT_EQ(output.find("game folder left behind"), std::string::npos) << output;
}

}  // namespace
}  // namespace harness
