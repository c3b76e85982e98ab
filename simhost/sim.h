// The stand-in host's own face: what tests, the simulated server, the fuzzers
// and the benchmarks use to build a world, drive the loaded plugin and read
// what the host saw. The plugin never includes this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/api.h"
#include "host/game.h"
#include "host/strings.h"

#if defined(_WIN32)
#  define SIM_API HOST_API
#else
#  define SIM_API __attribute__((visibility("default")))
#endif

namespace spdlog::sinks { class sink; }

namespace sim {

// ---- host allocator accounting -------------------------------------------

struct AllocStats {
    std::int64_t live_blocks = 0;   // live blocks that are not the world's own
    std::int64_t live_bytes = 0;
    std::int64_t world_blocks = 0;  // live blocks the world holds (names, texts)
    std::int64_t mallocs = 0;       // every Malloc so far, the world's included
    std::int64_t frees = 0;
};
SIM_API AllocStats Allocations();

// Faults the host caught: a double free, a free of a pointer it never gave or
// of null, an unknown key, a field read from an object of the wrong class.
// Each is also printed to stderr at once, with the pointer or key.
SIM_API std::vector<std::string> Faults();
SIM_API void ClearFaults();
// When set (the fuzzers set it), a fault aborts the process at once.
SIM_API void SetAbortOnFault(bool abort_on_fault);

// ---- trace of host operations ---------------------------------------------

enum class Op {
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
    Register,        // RegisterChatCommand: text = command (UTF-8)
    Unregister,      // UnregisterChatCommand: text = command (UTF-8)
    ManagerRequest,  // GetPluginMessagingManager: text = module path (UTF-8)
    ManagerRelease,  // the plugin dropped its handle to the manager
    Message,         // SendPlayerMessage: text = the line (UTF-8)
    PermissionQuery, // text = permission, detail = eos id
    ProcessEvent,    // text = function name, detail = "region,colour"
    SinkDestroyed,   // a sink the host no longer held was destroyed
    CurrentDir,      // AsaApi::Tools::GetCurrentDir
    Utf8Decode,      // AsaApi::Tools::Utf8Decode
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

enum class ActorKind { Creature, Structure, Character };

struct PlayerSpec {
    std::string name{};                      // UTF-8
    std::string eos_id{};                    // empty: a unique one is made
    std::int32_t team = 0;
    bool admin = false;
    std::vector<std::string> permissions{};  // granted permissions
    bool player_state = true;
    bool character = true;
};

struct ActorSpec {
    std::string id{};                        // the world's own name for it
    ActorKind kind = ActorKind::Creature;
    std::string tamed_name{};                // UTF-8; "" gives an FString with count 0
    std::string name_tag{};                  // UTF-8; "" gives the empty FName
    std::int32_t team = 0;
    bool dead = false;
    bool colour_event = true;              // has "ForceUpdateColorSets"
    std::array<std::int32_t, 6> colours{};
    // Raw UTF-16 storage of the tamed name in place of tamed_name: the units,
    // plus a terminator unless they end with a zero unit already, so a single
    // zero unit gives count 1 (the terminator alone). SpecOf leaves it empty,
    // and UpdateActor keeps the storage when the text is unchanged.
    std::optional<std::u16string> tamed_name_units{};
};

// Creatures are of a class derived from APrimalDinoCharacter; structures and
// characters are not. A creature's name tag as FName.ToString gives it: an
// empty tag is the None name, whose text is "None" as in the game. Names
// compare with letter case, so a misspelt event name finds no function.
struct Player;  // opaque world handles
struct Actor;

// Empties the world (players, actors) and the host's recorded replies,
// events, log records and trace; registrations stay.
SIM_API void ResetWorld();
SIM_API Player* AddPlayer(const PlayerSpec& spec);
SIM_API Actor* AddActor(const ActorSpec& spec);
SIM_API Player* FindPlayer(const std::string& name);
SIM_API Actor* FindActor(const std::string& id);
SIM_API std::vector<Player*> Players();
SIM_API std::vector<Actor*> Actors();
SIM_API AShooterPlayerController* ControllerOf(Player* player);
SIM_API Player* PlayerOf(const AShooterPlayerController* controller);  // null if unknown
SIM_API AActor* ActorObject(Actor* actor);

SIM_API PlayerSpec SpecOf(const Player* player);   // as the world holds it now
SIM_API ActorSpec SpecOf(const Actor* actor);
SIM_API std::string AimOf(const Player* player);   // actor id, or "" for none

// Changes to the world; each keeps the game objects consistent.
SIM_API void SetAim(Player* player, Actor* target);  // null: aims at nothing
// Gives a player or an actor the whole record: take SpecOf, change what
// should change, hand it back. A player's name and an actor's id and kind
// cannot change (a record naming another is a fault, and changes nothing);
// an eos_id is taken as given, "" included. Fields of a kind the actor is
// not (a structure's tamed name) are left alone.
SIM_API void UpdatePlayer(Player* player, const PlayerSpec& spec);
SIM_API void UpdateActor(Actor* actor, const ActorSpec& spec);
SIM_API std::array<std::int32_t, 6> Colours(const Actor* actor);

// The Permissions module: present means the host has loaded it (by its full
// path, from a folder no search looks in), so the plugin finds it by name;
// absent means the host holds no reference, and unless the plugin holds one of
// its own, or the search path reaches the folder, no such module is found.
SIM_API void SetPermissionsModule(bool present);
// A test program that carries a static copy of a plugin's code stands for
// that plugin: while admitted, the host answers for the program's own file
// (UTF-8) as for a plugin module it loaded. Every other file stays unknown.
SIM_API void AdmitStaticPlugin(const std::string& program_file);
SIM_API void ForgetStaticPlugin(const std::string& program_file);
SIM_API bool PermissionsModulePresent();

// ---- the host's side of the plugin -----------------------------------------

// The directory AsaApi::Tools::GetCurrentDir returns.
SIM_API void SetCurrentDir(const std::string& dir);

// A chat line from the player, as the host's chat handling takes it: handed
// to the command whose text equals its first space-separated word (ASCII
// letters without case; an empty registered text never matches). Returns
// false for a line no command took (ordinary chat).
SIM_API bool SendChat(Player* player, const std::u16string& line);
SIM_API bool SendChat(Player* player, const std::string& line_utf8);
// Chat from a controller the world may not know (null included).
SIM_API bool SendChatFrom(AShooterPlayerController* controller, const std::u16string& line);

SIM_API std::vector<std::u16string> RegisteredCommands();

struct Reply {
    std::string module_path{};  // UTF-8, the path the manager was asked for
    AShooterPlayerController* controller = nullptr;
    std::string player{};       // the player's name, "" if unknown
    std::u16string text16{};
    std::string text{};         // UTF-8
    std::array<float, 4> colour{};
};
SIM_API std::vector<Reply> TakeReplies();

struct ColourSet {
    std::string actor{};  // actor id
    std::int32_t region = 0;
    std::int32_t colour = 0;
};
SIM_API std::vector<ColourSet> TakeColourSets();

struct LogRecord {
    std::string logger{};
    std::string level{};      // spdlog's level name: "info", "error", ...
    std::string payload{};    // the message text
    std::string formatted{};  // the line as the sink's formatter wrote it, without end of line
    std::uint64_t flushes_after = 0;  // flushes of the sink since this record
    std::string sink{};       // label of the host sink that wrote it: "host" for the first
};
// The host's own recording sink, first in GetLogSinks() at start.
SIM_API std::vector<LogRecord> TakeLogRecords();
SIM_API std::uint64_t LogFlushes();
// Appends a sink to the host's list (as the host does when it adds one).
SIM_API void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
// Removes every sink but the recording one.
SIM_API void ResetLogSinks();
// A new recording sink of the host's, labelled; hand it to AddLogSink. Its
// records come with the others, and its end shows in the trace (SinkDestroyed).
SIM_API std::shared_ptr<spdlog::sinks::sink> NewRecordingSink(const std::string& label);

// Everything observable, in the order it happens, for listeners such as the
// simulated server's event stream.
struct Event {
    enum class Kind { Registered, Unregistered, Chat, Reply, ColourSet, PermissionQuery, Log };
    Kind kind{};
    std::string player{};      // Chat, Reply, PermissionQuery
    std::string text{};        // command, chat text, reply text, permission, log payload
    std::string actor{};       // ColourSet
    std::int32_t region = 0, colour = 0;
    std::array<float, 4> rgba{};
    bool granted = false;
    std::string logger{}, level{};
};
// The listener runs on the thread of the event, one event at a time; it must
// not write to the host's log sinks.
SIM_API void SetEventListener(std::function<void(const Event&)> listener);

// Runs hook each time the plugin looks a function key up, before the address
// is handed over: a way to change the world part-way through a command (a
// player leaving while the command runs). Set it only while no command runs;
// an empty hook removes it.
SIM_API void SetFunctionLookupHook(std::function<void(const char* key)> hook);

// ---- modules ---------------------------------------------------------------

// Loads a plugin module the way the host does (dlopen / LoadLibraryW), so its
// module entry runs. Null on failure, with the reason in *error (the Windows
// error number as text on Windows, dlerror() elsewhere).
SIM_API void* LoadModule(const std::string& path, std::string* error = nullptr);
SIM_API unsigned long LastLoadErrorCode();  // GetLastError() on Windows, 0 elsewhere
// Unloads it (dlclose / FreeLibrary): the module's detach and teardown run,
// then the host notes it on its own logger "Host" ("Plugin <name> unloaded";
// a refused load gives "Plugin <name> failed to load"). Whatever the module
// left in the host is a fault: a chat command still registered (dropped, its
// callback never run again) and a log sink whose formatter's code has gone
// (it writes nothing from then on). The host repairs neither.
SIM_API void UnloadModule(void* module);

// Text helpers for the host's side.
SIM_API std::string ToUtf8(const std::u16string& units);
SIM_API std::u16string FromUtf8(const std::string& text);

}  // namespace sim
