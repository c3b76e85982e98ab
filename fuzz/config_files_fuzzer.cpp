// Any bytes as config.json, through the real load: the plugin module is
// loaded by the host with that file in its game directory, then unloaded.
// The only outcomes allowed:
//   - a normal load: the command registered under the "Command" text and
//     the two gates set as the file says, nothing logged;
//   - a failed load: nothing registered and exactly one error record on the
//     "Scalewash" channel, the JSON library's parse_error, type_error or
//     out_of_range text;
// and after the unload no host-allocator block is live.
//
// What the file should give is worked out here with the same JSON library,
// read the way the plugin is documented to read it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/coverage_relay.h"
#include "fuzz/fuzz_host.h"
#include "simhost/sim.h"
#include "harness/record.h"
#include "harness/replies.h"

namespace {

using fuzz_support::Require;

struct Expected {
    std::optional<std::string> error;  // the library's whole text
    bool require_admin = false;
    bool require_permission = false;
    std::u16string command;
};

std::u16string CutAtZero(std::u16string units) {
    const std::size_t zero = units.find(u'\0');
    if (zero != std::u16string::npos) units.resize(zero);
    return units;
}

// One value read by stream extraction (comments off, whatever follows the
// value ignored), then the three members in order.
Expected Predict(const std::string& bytes) {
    Expected expected;
    try {
        std::istringstream stream(bytes);
        nlohmann::json document;
        stream >> document;
        expected.require_admin = document["Scalewash"]["RequireAdmin"].get<bool>();
        expected.require_permission = document["Scalewash"].value("RequirePermission", false);
        expected.command = CutAtZero(sim::FromUtf8(document["Scalewash"].value("Command", "/sdc")));
    } catch (const nlohmann::json::exception& error) {
        expected.error = error.what();
    }
    return expected;
}

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// Each frees some eight host blocks: well past the host's quarantine.
constexpr int kWarmUpCommands = 2000;

sim::Player* plain = nullptr;  // neither admin nor holder of "Hidepaint"
sim::Player* admin = nullptr;  // admin, without "Hidepaint"

// Both players aim at their own creature, so the gates alone decide.
void BuildProbeWorld() {
    sim::ResetWorld();
    sim::PlayerSpec spec;
    spec.team = 1;
    spec.name = "Plain";
    plain = sim::AddPlayer(spec);
    spec.name = "Admin";
    spec.admin = true;
    admin = sim::AddPlayer(spec);
    sim::ActorSpec rexy;
    rexy.id = "Rexy";
    rexy.tamed_name = "Rexy";
    rexy.team = 1;
    sim::Actor* creature = sim::AddActor(rexy);
    sim::SetAim(plain, creature);
    sim::SetAim(admin, creature);
}

// What each player reads for a well-formed command, by the two gates.
std::string ProbeReply(sim::Player* player, const std::u16string& command) {
    const harness::Session::Sent sent = fuzz_support::Session().ChatFrom(sim::ControllerOf(player), command + u" 2 45");
    Require(sent.blocks_left == 0, "the probe command left host-allocator blocks live");
    const auto record = fuzz_support::NewEntries();
    Require(harness::Faults(record).empty(), "the probe command caused a fault");
    const auto replies = harness::Replies(record);
    Require(fuzz_support::PluginLogRecords(record).empty(), "the probe command wrote to the log");
    Require(replies.size() <= 1, "the probe command gave more than one reply");
    return replies.empty() ? std::string() : replies[0].text;
}

void CheckGates(const Expected& expected) {
    // The registry matches the first word only, so a text that is empty or
    // holds a space can never be called.
    if (expected.command.empty() || expected.command.find(u' ') != std::u16string::npos) return;
    const std::string confirmed = harness::Confirmation("Rexy");
    const std::string refused = harness::kPermissionReply.text;
    const std::string plain_reads = expected.require_admin ? "" : expected.require_permission ? refused : confirmed;
    const std::string admin_reads = expected.require_permission ? refused : confirmed;
    Require(ProbeReply(plain, expected.command) == plain_reads,
            "RequireAdmin or RequirePermission not as the file says");
    Require(ProbeReply(admin, expected.command) == admin_reads,
            "RequireAdmin or RequirePermission not as the file says");
}

void CheckFailedLoad(const Expected& expected) {
    Require(sim::RegisteredCommands().empty(), "a failed load registered a command");
    const auto records = fuzz_support::NewPluginLogRecords();
    Require(records.size() == 1, "a failed load did not write exactly one log record");
    const sim::ops::LogRecord& record = records[0];
    Require(record.logger == "Scalewash" && record.level == "error",
            "the failure record is not an error on \"Scalewash\"");
    Require(StartsWith(record.payload, "[json.exception.parse_error.") ||
                StartsWith(record.payload, "[json.exception.type_error.") ||
                StartsWith(record.payload, "[json.exception.out_of_range."),
            "a failed load logged something other than the JSON library's three error kinds");
    if (record.payload != *expected.error) {
        fuzz_support::Finding("the load failed with \"" + record.payload + "\", expected \"" + *expected.error + "\"");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sim::SetAbortOnFault(true);
    harness::Session& session = fuzz_support::Session();
    sim::SetPermissionsModule(true);
    BuildProbeWorld();
    // One load before fuzzing, so that libFuzzer counts the module from the
    // start. Its commands fill the host allocator's quarantine, which holds
    // one more record for each free until it is full: from then on,
    // libFuzzer's count of mallocs and frees sees a balanced input as
    // balanced, and runs its leak check only where something stayed.
    session.WriteConfig(R"({"Scalewash": {"RequireAdmin": false}})");
    fuzz_support::LoadPlugin();
    for (int i = 0; i < kWarmUpCommands; ++i) ProbeReply(plain, u"/sdc");
    session.Unload();
    Require(harness::Faults(fuzz_support::NewEntries()).empty(), "the warm-up caused a fault");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::BeginInput();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Expected expected = Predict(bytes);
    harness::Session& session = fuzz_support::Session();
    session.WriteConfig(bytes);
    fuzz_support::LoadPlugin();
    if (expected.error) {
        CheckFailedLoad(expected);
    } else {
        Require(sim::RegisteredCommands() == std::vector<std::u16string>{expected.command},
                "a good load did not register the \"Command\" text");
        Require(fuzz_support::NewPluginLogRecords().empty(), "a good load wrote to the log");
        CheckGates(expected);
    }
    session.Unload();

    Require(sim::RegisteredCommands().empty(), "a registration outlived the module");
    Require(sim::Allocations().live_blocks == 0, "host-allocator blocks live after the module was unloaded");
    const auto rest = fuzz_support::NewEntries();
    Require(harness::Faults(rest).empty(), "the host caught a fault");
    Require(fuzz_support::PluginLogRecords(rest).empty(), "the unload wrote to the log");
    fuzz_support::EndInput();
    return 0;
}
