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

// Every op of the record, in its order. Each is the struct of its name in
// ops below, which says whose the op is (kSource), holds its data, and shows
// it (Show: each part of the data after one space, its pointers left out).
// Op and the entry's data are made from this list alone, so an op added here
// and not given its struct, its kSource, its Show, or its place in each reader
// that takes every op (the server's events, a switch over Op) does not
// compile.
#define SIM_RECORD_OPS(X) \
  X(Lookup)               \
  X(Field)                \
  X(BitFieldLookup)       \
  X(Malloc)               \
  X(Free)                 \
  X(Call)                 \
  X(StringFromAnsi)       \
  X(StringFromWide)       \
  X(Split)                \
  X(EosId)                \
  X(ManagerRequest)       \
  X(ManagerRelease)       \
  X(SinkDestroyed)        \
  X(CurrentDir)           \
  X(Utf8Decode)           \
  X(Register)             \
  X(Unregister)           \
  X(Reply)                \
  X(PermissionQuery)      \
  X(ProcessEvent)         \
  X(ModuleEntry)          \
  X(Chat)                 \
  X(LogRecord)            \
  X(ModuleLoad)           \
  X(ModuleUnload)         \
  X(Fault)                \
  X(Flush)

#define SIM_RECORD_OP_NAME(name) name,
enum class Op { SIM_RECORD_OPS(SIM_RECORD_OP_NAME) };
#undef SIM_RECORD_OP_NAME

struct ColourSet {
    std::string actor{};  // actor id
    std::int32_t region = 0;
    std::int32_t colour = 0;
};

namespace detail {
// The parts of an op's data as its Show gives them, and a bool among them.
template <typename... Parts>
std::string Shown(const Parts&... parts) {
    std::string line;
    ((line += " ", line += parts), ...);
    return line;
}
inline std::string Text(bool value) { return value ? "true" : "false"; }
}  // namespace detail

// The data of each op, one struct an op.
namespace ops {

struct Lookup {  // GetAddress(key)
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
    std::string Show() const { return detail::Shown(key); }
};
struct Field {  // GetAddress(object, key)
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
    const void* object = nullptr;
    std::string Show() const { return detail::Shown(key); }
};
struct BitFieldLookup {  // GetBitField(object, key)
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
    const void* object = nullptr;
    std::string Show() const { return detail::Shown(key); }
};
struct Malloc {
    static constexpr Source kSource = Source::TracedCall;
    std::uint64_t bytes = 0;
    const void* block = nullptr;
    std::string Show() const { return detail::Shown(std::to_string(bytes)); }
};
struct Free {
    static constexpr Source kSource = Source::TracedCall;
    std::uint64_t bytes = 0;  // of the block freed, 0 when nothing was freed
    const void* block = nullptr;
    std::string Show() const { return detail::Shown(std::to_string(bytes)); }
};
// A game function ran.
struct Call {
    static constexpr Source kSource = Source::TracedCall;
    std::string key{};
    const void* object = nullptr;
    // Its arguments joined by ',' (null pointers as "null", floats as fmt
    // writes them, bools as true/false, names and classes by their text);
    // for GetAimedActor 6,null,0,0,null,null,false,false,false,null.
    std::string arguments{};
    std::string Show() const { return detail::Shown(key, arguments); }
};
struct StringFromAnsi {  // FString(const char*)
    static constexpr Source kSource = Source::TracedCall;
    std::string text{};  // UTF-8
    std::string Show() const { return detail::Shown(text); }
};
struct StringFromWide {  // FString(const WIDECHAR*)
    static constexpr Source kSource = Source::TracedCall;
    std::string text{};  // UTF-8
    std::string Show() const { return detail::Shown(text); }
};
struct Split {  // ParseIntoArray
    static constexpr Source kSource = Source::TracedCall;
    std::string message{};    // UTF-8
    std::string delimiter{};  // UTF-8
    bool cull_empty = false;
    std::string Show() const { return detail::Shown(message, delimiter, detail::Text(cull_empty)); }
};
struct EosId {  // GetEOSIDFromController
    static constexpr Source kSource = Source::TracedCall;
    const void* controller = nullptr;
    std::string Show() const { return {}; }
};
struct ManagerRequest {  // GetPluginMessagingManager
    static constexpr Source kSource = Source::TracedCall;
    std::string module_path{};  // UTF-8
    std::string Show() const { return detail::Shown(module_path); }
};
struct ManagerRelease {  // the plugin dropped its handle to the manager
    static constexpr Source kSource = Source::TracedCall;
    std::string module_path{};
    const void* handle = nullptr;
    std::string Show() const { return detail::Shown(module_path); }
};
struct SinkDestroyed {  // a sink the host no longer held was destroyed
    static constexpr Source kSource = Source::TracedCall;
    std::string label{};
    std::string Show() const { return detail::Shown(label); }
};
struct CurrentDir {  // AsaApi::Tools::GetCurrentDir
    static constexpr Source kSource = Source::TracedCall;
    std::string Show() const { return {}; }
};
struct Utf8Decode {  // AsaApi::Tools::Utf8Decode
    static constexpr Source kSource = Source::TracedCall;
    std::string text{};
    std::string Show() const { return detail::Shown(text); }
};
struct Register {  // RegisterChatCommand
    static constexpr Source kSource = Source::WorldCall;
    std::string command{};  // UTF-8
    std::string Show() const { return detail::Shown(command); }
};
struct Unregister {  // UnregisterChatCommand
    static constexpr Source kSource = Source::WorldCall;
    std::string command{};      // UTF-8
    std::uint64_t removed = 0;  // the registrations of that text when it came
    std::string Show() const { return detail::Shown(command, std::to_string(removed)); }
};
struct Reply {  // SendPlayerMessage: a reply the plugin sent
    static constexpr Source kSource = Source::WorldCall;
    std::string module_path{};  // the file the manager was asked for: UTF-8 on Windows, its bytes on Linux
    AShooterPlayerController* controller = nullptr;
    std::string player{};  // the player's name, "" if unknown
    std::u16string text16{};
    std::string text{};  // UTF-8
    std::array<float, 4> colour{};
    std::string Show() const {
        std::string channels;
        for (const float c : colour) channels += std::to_string(c) + ",";
        return detail::Shown(module_path, player, text, channels);
    }
};
struct PermissionQuery {
    static constexpr Source kSource = Source::WorldCall;
    std::string permission{};
    std::string eos_id{};
    std::string player{};  // the player of that EOS id, "" if none
    bool granted = false;
    std::string Show() const { return detail::Shown(permission, eos_id, player, detail::Text(granted)); }
};
struct ProcessEvent {
    static constexpr Source kSource = Source::WorldCall;
    const void* actor = nullptr;
    std::string function{};  // the event's name
    std::int32_t region = 0;
    std::int32_t colour = 0;
    std::optional<ColourSet> set{};  // when the colour was set (none when the host refused it)
    std::string Show() const {
        return detail::Shown(function, std::to_string(region), std::to_string(colour),
                             set ? set->actor + "," + std::to_string(set->region) + "," + std::to_string(set->colour)
                                 : std::string("refused"));
    }
};
struct ModuleEntry {  // the Permissions stand-in's entry ran
    static constexpr Source kSource = Source::WorldCall;
    std::string module{};
    std::string moment{};  // "attach", "detach: unloaded" or "detach: process exit"
    std::string Show() const { return detail::Shown(module, moment); }
};
struct Chat {  // a chat line no command took (ordinary chat)
    static constexpr Source kSource = Source::Host;
    std::string line{};  // UTF-8
    const void* controller = nullptr;
    std::string player{};  // the player's name, "" if unknown
    std::string Show() const { return detail::Shown(line, player); }
};
struct LogRecord {  // a record one of the host's recording sinks wrote
    static constexpr Source kSource = Source::Host;
    std::string logger{};
    std::string level{};      // spdlog's level name: "info", "error", ...
    std::string payload{};    // the message text
    std::string formatted{};  // the line as the sink's formatter wrote it, without end of line
    std::string sink{};       // label of the host sink that wrote it: "host" for the first
    std::string Show() const { return detail::Shown(logger, level, payload, formatted, sink); }
};
struct ModuleLoad {  // LoadModule
    static constexpr Source kSource = Source::Host;
    std::string path{};            // UTF-8
    const void* module = nullptr;  // null when it did not load
    std::string reason{};          // why it did not load, "" when it did
    unsigned long error_code = 0;  // the Windows error code of a failed load, 0 elsewhere
    std::string Show() const { return detail::Shown(path, reason, std::to_string(error_code)); }
};
struct ModuleUnload {  // UnloadModule
    static constexpr Source kSource = Source::Host;
    std::string name{};
    const void* module = nullptr;
    std::string Show() const { return detail::Shown(name); }
};
// A fault the host caught: a double free, a free of a pointer it never gave or
// of null, an unknown key, a field read from an object of the wrong class...
// Each is also printed to stderr at once, with the pointer or key.
struct Fault {
    static constexpr Source kSource = Source::Host;
    std::string what{};
    std::string Show() const { return detail::Shown(what); }
};
// A flush of one of the host's recording sinks.
struct Flush {
    static constexpr Source kSource = Source::Host;
    std::string sink{};  // its label
    std::string Show() const { return detail::Shown(sink); }
};

}  // namespace ops

namespace detail {
template <typename, typename... Data>
struct VariantOf {
    using type = std::variant<Data...>;
};
}  // namespace detail

// The data of an entry: one op's struct, at the place of its op in Op.
#define SIM_RECORD_OP_DATA(name) , ops::name
using EntryData = detail::VariantOf<void SIM_RECORD_OPS(SIM_RECORD_OP_DATA)>::type;
#undef SIM_RECORD_OP_DATA

struct Entry {
    EntryData data{};

    Op op() const { return static_cast<Op>(data.index()); }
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
