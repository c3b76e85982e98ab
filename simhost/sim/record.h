// The host's one record of what happened, in the order it happened: the
// operations the plugin asked for, the replies it sent, the colours it set,
// the log records and the flushes of the host's sinks, the permission
// answers, the chat no command took, the modules loaded and unloaded, and the
// faults. Each entry holds the data of its op in that op's own struct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/game.h"
#include "simhost/sim/api.h"

namespace sim {

enum class Op {
    Lookup,
    Field,
    BitFieldLookup,
    Malloc,
    Free,
    Call,
    StringFromAnsi,
    StringFromWide,
    Split,
    EosId,
    ManagerRequest,
    ManagerRelease,
    SinkDestroyed,
    CurrentDir,
    Utf8Decode,
    Register,
    Unregister,
    Message,
    PermissionQuery,
    ProcessEvent,
    ModuleEntry,
    Chat,
    Log,
    ModuleLoad,
    ModuleUnload,
    Fault,
    Flush,
};

// Whose an op is, each op's struct says (its kSource):
enum class Source {
    // What the plugin asks for, recorded only while tracing is on (it is off
    // at start). Operations the host makes for itself are never recorded, and
    // that includes the allocations inside an operation the plugin asked for:
    // an FString the host hands over (a piece of a split, a filled name, an
    // EOS id) shows no Malloc, only the plugin's later Free.
    TracedCall,
    // What the plugin did that the world sees, recorded whether tracing is on
    // or not.
    WorldCall,
    // What the host did or saw itself, recorded whether tracing is on or not;
    // never a plugin's call.
    Host,
};

// What a reply the plugin sent holds: the data of Op::Message.
struct Reply {
    static constexpr Op kOp = Op::Message;
    static constexpr Source kSource = Source::WorldCall;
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

// A record one of the host's recording sinks wrote: the data of Op::Log.
struct LogRecord {
    static constexpr Op kOp = Op::Log;
    static constexpr Source kSource = Source::Host;
    std::string logger{};
    std::string level{};      // spdlog's level name: "info", "error", ...
    std::string payload{};    // the message text
    std::string formatted{};  // the line as the sink's formatter wrote it, without end of line
    std::string sink{};       // label of the host sink that wrote it: "host" for the first
};

// The data of each op, one struct an op.
namespace ops {

struct Lookup {  // GetAddress(key)
    static constexpr Op kOp = Op::Lookup;
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
};
struct Field {  // GetAddress(object, key)
    static constexpr Op kOp = Op::Field;
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
    const void* object = nullptr;
};
struct BitFieldLookup {  // GetBitField(object, key)
    static constexpr Op kOp = Op::BitFieldLookup;
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
    const void* object = nullptr;
};
struct Malloc {
    static constexpr Op kOp = Op::Malloc;
    static constexpr Source kSource = Source::TracedCall;
    std::uint64_t bytes = 0;
    const void* block = nullptr;
};
struct Free {
    static constexpr Op kOp = Op::Free;
    static constexpr Source kSource = Source::TracedCall;
    std::uint64_t bytes = 0;  // of the block freed, 0 when nothing was freed
    const void* block = nullptr;
};
// A game function ran.
struct Call {
    static constexpr Op kOp = Op::Call;
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
    const void* object = nullptr;
    // Its arguments joined by ',' (null pointers as "null", floats as fmt
    // writes them, bools as true/false, names and classes by their text);
    // for GetAimedActor 6,null,0,0,null,null,false,false,false,null.
    std::string arguments{};
};
struct StringFromAnsi {  // FString(const char*)
    static constexpr Op kOp = Op::StringFromAnsi;
    static constexpr Source kSource = Source::TracedCall;
    std::string text{};  // UTF-8
};
struct StringFromWide {  // FString(const WIDECHAR*)
    static constexpr Op kOp = Op::StringFromWide;
    static constexpr Source kSource = Source::TracedCall;
    std::string text{};  // UTF-8
};
struct Split {  // ParseIntoArray
    static constexpr Op kOp = Op::Split;
    static constexpr Source kSource = Source::TracedCall;
    std::string message{};    // UTF-8
    std::string delimiter{};  // UTF-8
    bool cull_empty = false;
};
struct EosId {  // GetEOSIDFromController
    static constexpr Op kOp = Op::EosId;
    static constexpr Source kSource = Source::TracedCall;
    const void* controller = nullptr;
};
struct ManagerRequest {  // GetPluginMessagingManager
    static constexpr Op kOp = Op::ManagerRequest;
    static constexpr Source kSource = Source::TracedCall;
    std::string module_path{};  // UTF-8
};
struct ManagerRelease {  // the plugin dropped its handle to the manager
    static constexpr Op kOp = Op::ManagerRelease;
    static constexpr Source kSource = Source::TracedCall;
    std::string module_path{};
    const void* handle = nullptr;
};
struct SinkDestroyed {  // a sink the host no longer held was destroyed
    static constexpr Op kOp = Op::SinkDestroyed;
    static constexpr Source kSource = Source::TracedCall;
    std::string label{};
};
struct CurrentDir {  // AsaApi::Tools::GetCurrentDir
    static constexpr Op kOp = Op::CurrentDir;
    static constexpr Source kSource = Source::TracedCall;
};
struct Utf8Decode {  // AsaApi::Tools::Utf8Decode
    static constexpr Op kOp = Op::Utf8Decode;
    static constexpr Source kSource = Source::TracedCall;
    std::string text{};
};
struct Register {  // RegisterChatCommand
    static constexpr Op kOp = Op::Register;
    static constexpr Source kSource = Source::WorldCall;
    std::string command{};  // UTF-8
};
struct Unregister {  // UnregisterChatCommand
    static constexpr Op kOp = Op::Unregister;
    static constexpr Source kSource = Source::WorldCall;
    std::string command{};      // UTF-8
    std::uint64_t removed = 0;  // the registrations of that text when it came
};
using Message = Reply;  // SendPlayerMessage
struct PermissionQuery {
    static constexpr Op kOp = Op::PermissionQuery;
    static constexpr Source kSource = Source::WorldCall;
    std::string permission{};
    std::string eos_id{};
    std::string player{};  // the player of that EOS id, "" if none
    bool granted = false;
};
struct ProcessEvent {
    static constexpr Op kOp = Op::ProcessEvent;
    static constexpr Source kSource = Source::WorldCall;
    const void* actor = nullptr;
    std::string function{};  // the event's name
    std::int32_t region = 0;
    std::int32_t colour = 0;
    std::optional<ColourSet> set{};  // when the colour was set (none when the host refused it)
};
struct ModuleEntry {  // the Permissions stand-in's entry ran
    static constexpr Op kOp = Op::ModuleEntry;
    static constexpr Source kSource = Source::WorldCall;
    std::string module{};
    std::string moment{};  // "attach", "detach: unloaded" or "detach: process exit"
};
struct Chat {  // a chat line no command took (ordinary chat)
    static constexpr Op kOp = Op::Chat;
    static constexpr Source kSource = Source::Host;
    std::string line{};  // UTF-8
    const void* controller = nullptr;
    std::string player{};  // the player's name, "" if unknown
};
using Log = LogRecord;
struct ModuleLoad {  // LoadModule
    static constexpr Op kOp = Op::ModuleLoad;
    static constexpr Source kSource = Source::Host;
    std::string path{};            // UTF-8
    const void* module = nullptr;  // null when it did not load
    std::string reason{};          // why it did not load, "" when it did
    unsigned long error_code = 0;  // the Windows error code of a failed load, 0 elsewhere
};
struct ModuleUnload {  // UnloadModule
    static constexpr Op kOp = Op::ModuleUnload;
    static constexpr Source kSource = Source::Host;
    std::string name{};
    const void* module = nullptr;
};
// A fault the host caught: a double free, a free of a pointer it never gave or
// of null, an unknown key, a field read from an object of the wrong class...
// Each is also printed to stderr at once, with the pointer or key.
struct Fault {
    static constexpr Op kOp = Op::Fault;
    static constexpr Source kSource = Source::Host;
    std::string what{};
};
// A flush of one of the host's recording sinks.
struct Flush {
    static constexpr Op kOp = Op::Flush;
    static constexpr Source kSource = Source::Host;
    std::string sink{};  // its label
};

}  // namespace ops

// In the order of Op.
using EntryData = std::variant<ops::Lookup, ops::Field, ops::BitFieldLookup, ops::Malloc, ops::Free, ops::Call,
                               ops::StringFromAnsi, ops::StringFromWide, ops::Split, ops::EosId, ops::ManagerRequest,
                               ops::ManagerRelease, ops::SinkDestroyed, ops::CurrentDir, ops::Utf8Decode, ops::Register,
                               ops::Unregister, ops::Message, ops::PermissionQuery, ops::ProcessEvent, ops::ModuleEntry,
                               ops::Chat, ops::Log, ops::ModuleLoad, ops::ModuleUnload, ops::Fault, ops::Flush>;

namespace detail {
template <std::size_t... I>
constexpr bool OpsInOrder(std::index_sequence<I...>) {
    return ((static_cast<std::size_t>(std::variant_alternative_t<I, EntryData>::kOp) == I) && ...);
}
}  // namespace detail
static_assert(detail::OpsInOrder(std::make_index_sequence<std::variant_size_v<EntryData>>{}) &&
                  static_cast<std::size_t>(Op::Flush) + 1 == std::variant_size_v<EntryData>,
              "each op has its struct, in the order of Op");

struct Entry {
    EntryData data{};

    Op op() const {
        return std::visit([](const auto& d) { return std::decay_t<decltype(d)>::kOp; }, data);
    }
    Source source() const {
        return std::visit([](const auto& d) { return std::decay_t<decltype(d)>::kSource; }, data);
    }
    // The entry's data, when it is of that op's struct; else null.
    template <typename T>
    const T* As() const {
        return std::get_if<T>(&data);
    }
};

// Whether the entry is one of the plugin's calls (never one of the host's
// own), and whether it is one recorded only while tracing is on.
inline bool IsPluginCall(const Entry& entry) { return entry.source() != Source::Host; }
inline bool RecordedOnlyWhileTracing(const Entry& entry) { return entry.source() == Source::TracedCall; }

// Tracing: whether the plugin's calls are recorded (see Source).
SIM_API void SetTracing(bool on);

// A place in the record: the number of entries kept before it since the
// process started. Entries that are let go (Reset, ClearRecord) keep their
// numbers, so a place never comes to name another entry: from a place before
// a Reset, what came since is what came since the Reset.
struct RecordMark {
    std::uint64_t serial = 0;
    friend bool operator==(RecordMark a, RecordMark b) { return a.serial == b.serial; }
    friend bool operator!=(RecordMark a, RecordMark b) { return a.serial != b.serial; }
};
// The place after the last entry kept now.
SIM_API RecordMark RecordEnd();
// The entries kept from the place from on, in order (copies: the record keeps
// them); *end, when given, is the place after the last of them.
SIM_API std::vector<Entry> RecordSince(RecordMark from, RecordMark* end = nullptr);
// Lets every kept entry go: a long run that reads as it goes keeps memory
// bounded so. Places stay valid (see RecordMark).
SIM_API void ClearRecord();

// While a listener is set, each entry is handed to it as it is recorded,
// on the thread that made it, one at a time, and not kept: a simulated server
// prints each and keeps nothing. The listener may cause entries itself (they
// come to it after the one it is handling); it must not write to the host's
// log sinks. An empty listener removes it.
SIM_API void SetRecordListener(std::function<void(const Entry&)> listener);

// Everything a test starts from: tracing off, the world empty (ResetWorld),
// the record empty (ClearRecord), the host's sinks back to its recording one
// (ResetLogSinks). Registrations and loaded modules stay.
SIM_API void Reset();

}  // namespace sim
