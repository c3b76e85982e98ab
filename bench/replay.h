// The floor under one command: the host operations the command made, as the
// stand-in host traced them, issued again directly with no plugin code
// between them. The replay is itself a chat command in the host's registry,
// so the host's chat dispatch is paid on both sides.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simhost/sim.h"

namespace bench {

class Replay {
public:
    // Sends line once as the controller with tracing on and compiles what
    // the host saw into a replay, then checks that one run of the replay
    // makes the same host operations (keys, sizes, texts, calls) in the same
    // order and leaves the allocator as it found it. Throws with the first
    // difference.
    static std::unique_ptr<Replay> Record(AShooterPlayerController* controller, const std::u16string& line);
    ~Replay();

    // The line that runs the replay through the registry: the command's line
    // with the replay's own command word of the same length.
    const std::u16string& line() const { return line_; }
    // The host operations of one command, one per line, for a reader.
    const std::vector<std::string>& operations() const { return operations_; }

    struct State;

private:
    Replay() = default;
    std::u16string line_;
    std::vector<std::string> operations_;
    std::unique_ptr<State> state_;
};

// The trace entries that a comparison looks at, one line each.
std::vector<std::string> Describe(const std::vector<sim::TraceEntry>& trace);

}  // namespace bench
