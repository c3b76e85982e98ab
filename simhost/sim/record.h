// The host's one record of what happened, in the order it happened: the
// operations the plugin asked for, the replies it sent, the colours it set,
// the log records, the permission answers, the chat no command took, the
// modules loaded and unloaded, and the faults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "host/game.h"
#include "simhost/sim/api.h"

namespace sim {

enum class Op {
    // What the plugin asks for, recorded only while tracing is on (it is off
    // at start). Operations the host makes for itself are never recorded, and
    // that includes the allocations inside an operation the plugin asked for:
    // an FString the host hands over (a piece of a split, a filled name, an
    // EOS id) shows no Malloc, only the plugin's later Free.
    Lookup,          // GetAddress(key): text = key
    Field,           // GetAddress(object, key): text = key
    BitFieldLookup,  // GetBitField(object, key): text = key
    Malloc,          // size, ptr
    Free,            // size (of the block freed), ptr
    Call,            // a game function ran: text = key, ptr = its object,
                     // detail = its arguments joined by ',' (null pointers as
                     // "null", floats as fmt writes them, bools as true/false,
                     // names and classes by their text); for GetAimedActor
                     // 6,null,0,0,null,null,false,false,false,null
    StringFromAnsi,  // FString(const char*): text = the text (UTF-8)
    StringFromWide,  // FString(const WIDECHAR*): text = the text (UTF-8)
    Split,           // ParseIntoArray: text = the message (UTF-8),
                     // detail = delimiter="<d>" cull_empty=<true|false>
    EosId,           // GetEOSIDFromController
    ManagerRequest,  // GetPluginMessagingManager: text = module path (UTF-8)
    ManagerRelease,  // the plugin dropped its handle to the manager
    SinkDestroyed,   // a sink the host no longer held was destroyed: text = its label
    CurrentDir,      // AsaApi::Tools::GetCurrentDir
    Utf8Decode,      // AsaApi::Tools::Utf8Decode

    // What the plugin did that the world sees, recorded whether tracing is on
    // or not.
    Register,         // RegisterChatCommand: text = command (UTF-8)
    Unregister,       // UnregisterChatCommand: text = command (UTF-8), size =
                      // the registrations of that text when it came (those it removes)
    Message,          // SendPlayerMessage: ptr = the controller; what() is the
                      // Reply; while tracing, text = the line (UTF-8)
    PermissionQuery,  // text = permission, detail = eos id; what() is the
                      // PermissionAnswer
    ProcessEvent,     // ptr = the actor; what() is the ColourSet when the colour
                      // was set (none when the host refused it); while
                      // tracing, text = function name, detail = "region,colour"
    ModuleEntry,      // the Permissions stand-in's entry ran: text = module,
                      // detail = "attach", "detach: unloaded" or
                      // "detach: process exit"

    // What the host did or saw itself, recorded whether tracing is on or not;
    // never a plugin's call.
    Chat,          // a chat line no command took (ordinary chat): text = the
                   // line (UTF-8); what() is the ChatLine
    Log,           // a record one of the host's recording sinks wrote; what()
                   // is the LogRecord
    ModuleLoad,    // LoadModule: text = the path (UTF-8), detail = "" when it
                   // loaded, else the reason; size = the Windows error code
    ModuleUnload,  // UnloadModule: text = the module's name
    Fault,         // a fault the host caught: text = what (as sim::Faults() has it)
};

// Whether op is one the plugin asks for (never one of the host's own), and
// whether it is one recorded only while tracing is on.
SIM_API bool IsPluginCall(Op op);
SIM_API bool RecordedOnlyWhileTracing(Op op);

struct Reply {
    std::string module_path{};  // the file the manager was asked for: UTF-8 on Windows, its bytes on Linux
    AShooterPlayerController* controller = nullptr;
    std::string player{};  // the player's name, "" if unknown
    std::u16string text16{};
    std::string text{};  // UTF-8
    std::array<float, 4> colour{};
};

struct ColourSet {
    std::string actor{};  // actor id
    std::int32_t region = 0;
    std::int32_t colour = 0;
};

struct PermissionAnswer {
    std::string player{};  // the player of that EOS id, "" if none
    bool granted = false;
};

struct ChatLine {
    std::string player{};  // the player's name, "" if unknown
};

struct LogRecord {
    std::string logger{};
    std::string level{};              // spdlog's level name: "info", "error", ...
    std::string payload{};            // the message text
    std::string formatted{};          // the line as the sink's formatter wrote it, without end of line
    std::uint64_t flushes_after = 0;  // flushes of the sink from this record until it was taken (0 for a listener)
    std::string sink{};               // label of the host sink that wrote it: "host" for the first
};

struct Entry {
    Op op{};
    std::string text{};
    std::string detail{};
    std::uint64_t size = 0;
    const void* ptr = nullptr;
    std::variant<std::monostate, Reply, ColourSet, PermissionAnswer, ChatLine, LogRecord> what{};

    template <typename T>
    const T* As() const {
        return std::get_if<T>(&what);
    }
};

// Tracing: whether the plugin's operations are recorded (see Op).
SIM_API void SetTracing(bool on);
// Returns what was recorded since the last take, and lets it go.
SIM_API std::vector<Entry> TakeRecord();
// While a listener is set, each entry is handed to it as it is recorded,
// on the thread that made it, one at a time, and not kept: a simulated server
// prints each and keeps nothing. The listener may cause entries itself (they
// come to it after the one it is handling); it must not write to the host's
// log sinks. An empty listener removes it.
SIM_API void SetRecordListener(std::function<void(const Entry&)> listener);

// Everything a test starts from: tracing off, the world empty (ResetWorld),
// the record and the faults empty, the host's sinks back to its recording
// one (ResetLogSinks). Registrations and loaded modules stay.
SIM_API void Reset();

}  // namespace sim
