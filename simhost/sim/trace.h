// The trace of the host operations a plugin asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simhost/sim/api.h"

namespace sim {

enum class Op {
    Lookup,           // GetAddress(key): text = key
    Field,            // GetAddress(object, key): text = key
    BitFieldLookup,   // GetBitField(object, key): text = key
    Malloc,           // size, ptr
    Free,             // size (of the block freed), ptr
    Call,             // a game function ran: text = key, ptr = its object,
                      // detail = its arguments joined by ',' (null pointers as
                      // "null", floats as fmt writes them, bools as true/false,
                      // names and classes by their text); for GetAimedActor
                      // 6,null,0,0,null,null,false,false,false,null
    StringFromAnsi,   // FString(const char*): text = the text (UTF-8)
    StringFromWide,   // FString(const WIDECHAR*): text = the text (UTF-8)
    Split,            // ParseIntoArray: text = the message (UTF-8),
                      // detail = delimiter="<d>" cull_empty=<true|false>
    EosId,            // GetEOSIDFromController
    Register,         // RegisterChatCommand: text = command (UTF-8)
    Unregister,       // UnregisterChatCommand: text = command (UTF-8)
    ManagerRequest,   // GetPluginMessagingManager: text = module path (UTF-8)
    ManagerRelease,   // the plugin dropped its handle to the manager
    Message,          // SendPlayerMessage: text = the line (UTF-8)
    PermissionQuery,  // text = permission, detail = eos id
    ProcessEvent,     // text = function name, detail = "region,colour"
    SinkDestroyed,    // a sink the host no longer held was destroyed
    CurrentDir,       // AsaApi::Tools::GetCurrentDir
    Utf8Decode,       // AsaApi::Tools::Utf8Decode
    ModuleEntry,      // the Permissions stand-in's entry ran: text = module,
                      // detail = "attach", "detach: unloaded" or
                      // "detach: process exit"
};
SIM_API const char* OpName(Op op);

struct TraceEntry {
    Op op{};
    std::string text{};
    std::string detail{};
    std::uint64_t size = 0;
    const void* ptr = nullptr;
};
// Host operations are recorded only while tracing is on (it is off at start).
// Operations the host makes for itself are never recorded, and that includes
// the allocations inside an operation the plugin asked for: an FString the host
// hands over (a piece of a split, a filled name, an EOS id) shows no Malloc,
// only the plugin's later Free.
SIM_API void SetTracing(bool on);
SIM_API std::vector<TraceEntry> TakeTrace();  // returns and clears

// ---- the world -------------------------------------------------------------

}  // namespace sim
