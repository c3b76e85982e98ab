// The commands the benchmarks time: one chat line per path through the
// command, each with the settings and the aim that lead down that path, in
// the stand-in host's world with the real plugin module loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/config.h"
#include "harness/session.h"
#include "harness/world.h"
#include "simhost/sim.h"

namespace bench {

// The settings a path runs under; "Command" is "/sdc".
using Settings = harness::Settings;

enum class Aim { Rexy, Wild, Hut };

struct Path {
    const char* name;  // "confirmation", "syntax", ...
    Settings settings;
    Aim aim;
    const char* line;     // as the player types it
    std::size_t replies;  // replies the path sends: 0 or 1
};
// Every path, the confirmation first.
const std::vector<Path>& Paths();

// One harness session with a config, the default world (Ada of team 1001,
// her tamed Rexy, the wild "Wild", the structure "Hut", ...) and the plugin
// loaded with the settings last asked for. Built once per process.
class Server {
public:
    static Server& Get();

    // Loads (or reloads) the plugin with these settings and aims Ada.
    void Prepare(const Path& path);
    // Sends the path's line as Ada; the host's recorded replies and colour
    // sets are drained every so often so that they stay small.
    void Send(const std::u16string& line);
    // Lets go of what the host recorded (the replies, the colour sets); gives
    // the number of entries let go so far that the host recorded only because
    // tracing was on.
    std::size_t Drain();

    void Unload();

private:
    Server();
    ~Server();

    harness::Session session_{{.label = "bench"}};
    harness::DefaultWorld world_{};
    AShooterPlayerController* controller_ = nullptr;
    Settings settings_{};
    std::uint32_t sent_ = 0;
    std::size_t traced_ = 0;

    void WriteConfig(const Settings& settings);
    void Load();
};

// Stops the program with a one-line reason when the host caught a fault (the
// record is let go meanwhile).
void ExpectNoFaults(const char* where);

// The one argument of a measuring program, N > 0 commands; without it, the
// usage line (what N counts) and exit 2.
long CommandsArgument(int argc, char** argv, const char* program, const char* what);

}  // namespace bench
