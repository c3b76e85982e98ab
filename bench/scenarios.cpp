/*
 * Provides one chat line for each outcome of the colour command, and the single server that plays
 * them. A caller picks a path, lets Prepare load its settings and set the aim, calls Send in a
 * loop, then Drain and ExpectNoFaults. The host's record is emptied along the way, while fault
 * texts and the count of traced entries are carried over, so a fault from early in a run still
 * stops the program at the final check.
 */
#include "bench/scenarios.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

const std::vector<Path>& Paths() {
    static const std::vector<Path> paths = {
        {"confirmation", {}, Aim::Rexy, "/sdc 2 45", 1},
        {"syntax", {}, Aim::Rexy, "/sdc x 45", 1},
        {"colour", {}, Aim::Rexy, "/sdc 2 300", 1},
        {"region", {}, Aim::Rexy, "/sdc 9 45", 1},
        {"aim", {}, Aim::Hut, "/sdc 2 45", 1},
        {"ownership", {}, Aim::Wild, "/sdc 2 45", 1},
        {"permission", {false, true}, Aim::Rexy, "/sdc 2 45", 1},
        {"admin gate", {true, false}, Aim::Rexy, "/sdc 2 45", 0},
    };
    return paths;
}

Server& Server::Get() {
    static Server server;
    return server;
}

Server::Server() {
    sim::SetPermissionsModule(true);
    world_ = harness::BuildDefaultWorld();
    controller_ = sim::ControllerOf(world_.ada);
}

Server::~Server() = default;

void Server::WriteConfig(const Settings& settings) {
    session_.WriteConfig(harness::ConfigText(settings));
    settings_ = settings;
}

void Server::Load() {
    if (session_.Loaded()) return;
    if (!session_.Load()) {
        std::fprintf(stderr, "bench: %s\n", session_.LastLoadFailure()->reason.c_str());
        std::exit(1);
    }
}

void Server::Unload() { session_.Unload(); }

void Server::Prepare(const Path& path) {
    // Paths with equal settings share one loaded plugin. Unload must come first, since Load
    // returns at once while a plugin is loaded and the old settings would stay in force.
    if (!session_.Loaded() || !(settings_ == path.settings)) {
        Unload();
        WriteConfig(path.settings);
        Load();
    }
    sim::SetAim(world_.ada, path.aim == Aim::Rexy ? world_.rexy : path.aim == Aim::Wild ? world_.wild : world_.hut);
    Drain();
}

void Server::Send(const std::u16string& line) {
    sim::SendChatFrom(controller_, line);
    // True on every 1024th send; the counter may wrap, as 2^32 is a multiple of 1024.
    if ((++sent_ & 1023u) == 0) Drain();
}

namespace {

// The faults among the entries let go so far.
std::vector<std::string>& CaughtFaults() {
    static auto* faults = new std::vector<std::string>;
    return *faults;
}

// Reads what the host kept and lets it go, noting its faults; gives the
// number of its entries recorded only while tracing.
std::size_t LetRecordGo() {
    std::size_t traced = 0;
    for (const sim::Entry& entry : sim::RecordSince(sim::RecordMark{})) {
        traced += sim::RecordedOnlyWhileTracing(entry) ? 1 : 0;
        if (const auto* fault = entry.As<sim::ops::Fault>()) CaughtFaults().push_back(fault->what);
    }
    // Clearing comes after the loop has copied the fault texts out of the entries.
    sim::ClearRecord();
    return traced;
}

}  // namespace

std::size_t Server::Drain() {
    traced_ += LetRecordGo();
    return traced_;
}

void ExpectNoFaults(const char* where) {
    // The traced count is dropped here, so a caller that needs it calls Drain first.
    LetRecordGo();
    const auto& faults = CaughtFaults();
    if (faults.empty()) return;
    std::fprintf(stderr, "bench: the host caught %zu fault(s) during %s, the first: %s\n", faults.size(), where,
                 faults.front().c_str());
    std::exit(1);
}

long CommandsArgument(int argc, char** argv, const char* program, const char* what) {
    char* end = nullptr;
    const long commands = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    // argc is tested first because end is still null unless strtol ran.
    if (argc != 2 || *end != '\0' || commands <= 0) {
        std::fprintf(stderr, "usage: %s N (%s, N > 0)\n", program, what);
        std::exit(2);
    }
    return commands;
}

}  // namespace bench
