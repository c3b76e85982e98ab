/*
 * Replays the host operations of one chat command without the command's own logic, and checks that
 * the replay makes the same ones. Replay::Record sends the command with tracing on, Compiler turns
 * the trace into a flat list of Steps, and a second chat command is registered whose handler,
 * State::Run, walks that list. The first walk is the binding run: it numbers the blocks made and
 * pairs frees with them, and its own trace is compared with the command's. Later walks reuse those
 * numbers. Steps pass values through State, so their order must stay that of the trace.
 */
#include "bench/replay.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "host/api_utils.h"
#include "host/commands.h"
#include "host/lookup.h"
#include "host/memory.h"
#include "host/permissions.h"
#include "host/strings.h"
#include "host/tools.h"
#include "simhost/keyed_call.h"

namespace bench {
namespace {

using Pieces = TArray<FString, TSizedDefaultAllocator<32>>;

// Counts the terminating zero: at most 259 units of the path are copied.
constexpr std::size_t kPathUnits = 260;
// The aim arguments as the trace prints them. Run passes the same ten values as constants, so the
// two must be changed together; Compiler refuses a trace with others.
constexpr std::string_view kAimArguments = "6,null,0,0,null,null,false,false,false,null";

// The game functions a command calls, each replayed with its own signature.
enum class Game { PlayerCharacter, AimedActor, CreatureClass, IsChildOf, IsDead, MakeName, FindFunction,
                  ProcessEvent, NameToString };

// Runs while the trace is compiled, so its string comparisons cost nothing in a replay. An
// unlisted key throws, because leaving the call out would make the replay cheaper than the
// command.
Game GameOf(const std::string& key) {
    static const std::pair<const char*, Game> table[] = {
        {"AShooterPlayerController.GetPlayerCharacter()", Game::PlayerCharacter},
        {"APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,bool,bool,"
         "bool,bool*)",
         Game::AimedActor},
        {"APrimalDinoCharacter.GetPrivateStaticClass()", Game::CreatureClass},
        {"UStruct.IsChildOf(UStruct*)", Game::IsChildOf},
        {"APrimalCharacter.IsDead()", Game::IsDead},
        {"FName.FName(char*,EFindName)", Game::MakeName},
        {"UObject.FindFunctionChecked(FName)", Game::FindFunction},
        {"AActor.ProcessEvent(UFunction*,void*)", Game::ProcessEvent},
        {"FName.ToString(FString&)", Game::NameToString},
    };
    for (const auto& [name, game] : table) {
        if (key == name) return game;
    }
    throw std::runtime_error("replay: no replay for the game function \"" + key + "\"");
}

// How a field is read once its address is known; the name tag's address is
// only handed on.
enum class Read { Pointer, Int32, Text, AddressOnly };

// Keys not listed are read as pointers, so a field of another type needs a line here before a
// command that reads it is replayed.
Read ReadOf(const std::string& key) {
    if (key == "UPrimalActor.TargetingTeam") return Read::Int32;
    if (key == "APrimalDinoCharacter.TamedName") return Read::Text;
    if (key == "APrimalDinoCharacter.DinoNameTag") return Read::AddressOnly;
    return Read::Pointer;
}

// A traced lookup has no kind of its own: it is folded into the Malloc, Free or Call it leads to,
// since the replay's call makes the lookup again.
enum class Kind { Malloc, Free, Call, Field, BitField, Ansi, ModulePath, Split, EosId, Permission, ManagerRequest,
                  Message, ManagerRelease };

// One record serves all kinds, and each kind fills the members its comment names. The int slots
// are indexes into State's vectors, with -1 for none; block and blocks stay unset until the
// binding run.
struct Step {
    Kind kind;
    std::string key;   // Call, Field, BitField
    std::string text;  // Ansi: the 8-bit text; MakeName: the name's text
    Game game{};
    Read read{};
    // A raw pointer from the trace, so a replay can run only while the recorded objects are alive.
    const void* object = nullptr;  // the object the host saw
    std::uint64_t size = 0;        // Malloc, Free
    int string = -1;               // the text made (Ansi, ModulePath, EosId, NameToString) or used
    int string2 = -1;              // Permission: the permission name
    int array = -1;                // Split
    int block = -1;                // Malloc, Free: the block; producers: their first block
    // Set back to 0 whenever the step runs, then counted up by Produced.
    int blocks = 0;                // producers: how many blocks they made
    int number = 0;                // MakeName: find mode; FindFunction: include_super
    std::int32_t params[2]{};      // ProcessEvent
    std::u16string delimiter;      // Split
    bool cull = true;              // Split
    ReplyColour colour{};          // Message
};

// The trace holds UTF-8, while the replayed calls take one byte a character. "é" is C3 A9: (0x03
// << 6) | 0x29 gives the single byte E9. A lead byte of a longer sequence, or a two-byte one cut
// off at the end, throws.
std::string Latin1(const std::string& utf8) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            throw std::runtime_error("replay: an 8-bit text beyond Latin-1: " + utf8);
        }
    }
    return bytes;
}

// The text before the last comma, and the number after it.
std::pair<std::string, int> SplitLastComma(const std::string& detail) {
    // Searching from the back keeps commas within the text: "a,b,1" gives "a,b" and 1. A tail that
    // is not a number makes stoi throw.
    const auto comma = detail.rfind(',');
    if (comma == std::string::npos) throw std::runtime_error("replay: no arguments in \"" + detail + "\"");
    return {detail.substr(0, comma), std::stoi(detail.substr(comma + 1))};
}

// An address inside the loaded plugin module, for the module-path calls.
const void* PluginAddress() {
    const void* found = nullptr;
    // The lambda captures nothing so that it can be passed as a C callback; the result goes out
    // through the last argument. A nonzero return ends the walk over the loaded modules.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) -> int {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            // The slash makes the whole file name match, so "libScalewash.so" would be passed
            // over.
            if (!name.ends_with("/Scalewash.so")) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                // The module's load base plus the segment's own offset is an address mapped from
                // the module, which is what dladdr needs to name its file.
                if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                    *static_cast<const void**>(out) =
                        reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    return 1;
                }
            }
            return 0;
        },
        &found);
    if (found == nullptr) throw std::runtime_error("replay: the plugin module is not loaded");
    return found;
}

}  // namespace

// The registered chat handler keeps a plain pointer to this object, so it must stay at one address
// until the handler is unregistered.
struct Replay::State {
    std::vector<Step> steps;
    // Values the replay makes, never destroyed as C++ objects: their storage
    // goes back to the host by the traced frees, as the command's did.
    std::vector<std::aligned_storage_t<sizeof(FString), alignof(FString)>> strings;
    // Both slot vectors grow only while the trace is compiled. Runs build values in existing
    // slots, so no value is moved by a reallocation.
    std::vector<std::aligned_storage_t<sizeof(Pieces), alignof(Pieces)>> arrays;
    // Indexed in the order the binding run made the blocks. Each later run overwrites the pointers
    // with its own before its frees read them.
    std::vector<void*> blocks;
    std::vector<std::uint64_t> block_sizes;  // filled by the binding run
    // Used by the binding run alone, to keep two frees from claiming one block.
    std::vector<bool> block_live;
    bool binding = false;  // the first run: matches each free to a block of its size

    // Stays null unless the recorded command asked for a permission.
    Permissions::QueryFunction permission_query = nullptr;
    void* permissions_module = nullptr;
    const void* plugin_address = nullptr;
    FString command;  // the replay's command word, as registered

    // Registers of the run.
    UStruct* creature_class = nullptr;
    // MakeName fills the name, FindFunction looks it up and sets event_function, and ProcessEvent
    // calls that with event_params. Each step relies on the one before having run in the same
    // walk.
    FName event_name{};
    UFunction* event_function = nullptr;
    std::int32_t event_params[2]{};
    // Held from the ManagerRequest step to the ManagerRelease step, with the messages sent in
    // between.
    std::shared_ptr<MessagingManager> manager;

    // The slot is raw storage, so this may be called only after a step has built the string in it.
    // launder is needed because the vector's element type is not FString.
    FString& String(int i) { return *std::launder(reinterpret_cast<FString*>(&strings[i])); }
    Pieces& Array(int i) { return *std::launder(reinterpret_cast<Pieces*>(&arrays[i])); }

    // Notes a block that a step has just made. The binding run appends it and remembers the step's
    // first index; later runs write to the same indexes in turn. The caller must have set
    // step.blocks to 0, or a later run would write past the step's own range.
    void Produced(Step& step, void* block, std::uint64_t size) {
        if (binding) {
            if (step.blocks == 0) step.block = static_cast<int>(blocks.size());
            blocks.push_back(block);
            block_sizes.push_back(size);
            block_live.push_back(true);
            ++step.blocks;
        } else {
            blocks[static_cast<std::size_t>(step.block + step.blocks++)] = block;
        }
    }
    // A text without storage has no block to note. The size comes from ArrayMax, the capacity, and
    // not from the length, because a free is matched by the size of the whole allocation.
    void ProducedText(Step& step, FString& text) {
        if (text.Data.Data != nullptr) {
            Produced(step, text.Data.Data, static_cast<std::uint64_t>(text.Data.ArrayMax) * sizeof(WIDECHAR));
        }
    }
    // Picks the oldest live block of the freed size. With live blocks of 32, 64 and 32 bytes, a
    // free of 32 takes the first and the next free of 32 the third. The index is kept in the step,
    // so later runs need no search.
    void BindFree(Step& step) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (block_live[i] && block_sizes[i] == step.size) {
                block_live[i] = false;
                step.block = static_cast<int>(i);
                return;
            }
        }
        throw std::runtime_error(fmt::format("replay: no live block of {} bytes for a free", step.size));
    }

    void Run(FString* message);
};

// Walks the steps straight through: the command's branches were settled when it was recorded, so
// no result here decides what runs next. Only Split reads the message, which is the replay's own
// chat line.
void Replay::State::Run(FString* message) {
    for (Step& step : steps) {
        switch (step.kind) {
            case Kind::Malloc:
                // After the binding run the block's index is known, so the pointer is stored
                // directly.
                if (!binding) {
                    blocks[static_cast<std::size_t>(step.block)] = FMemory::Malloc(step.size);
                } else {
                    step.blocks = 0;
                    Produced(step, FMemory::Malloc(step.size), step.size);
                }
                break;
            case Kind::Free:
                // Must come before the free, which reads the index set here.
                if (binding) BindFree(step);
                FMemory::Free(blocks[static_cast<std::size_t>(step.block)]);
                break;
            case Kind::Call: {
                auto* self = const_cast<void*>(step.object);
                switch (step.game) {
                    case Game::PlayerCharacter:
                        // The result has no use in the replay; DoNotOptimize makes the compiler
                        // treat it as used, here and in the steps below.
                        benchmark::DoNotOptimize(sim::CallByKey<APrimalCharacter*, AShooterPlayerController*>(
                            step.key.c_str(), static_cast<AShooterPlayerController*>(self)));
                        break;
                    case Game::AimedActor:
                        benchmark::DoNotOptimize(
                            sim::CallByKey<AActor*, APrimalCharacter*, ECollisionChannel, UActorComponent**, float,
                                         float, int*, FHitResult*, bool, bool, bool, bool*>(
                                step.key.c_str(), static_cast<APrimalCharacter*>(self), ECollisionChannel{6},
                                nullptr, 0.0f, 0.0f, nullptr, nullptr, false, false, false, nullptr));
                        break;
                    case Game::CreatureClass:
                        // A static function, so no object is passed. The class is kept for the
                        // IsChildOf steps that follow.
                        creature_class = sim::CallByKey<UStruct*>(step.key.c_str());
                        break;
                    case Game::IsChildOf:
                        benchmark::DoNotOptimize(sim::CallByKey<bool, UStruct*, UStruct*>(
                            step.key.c_str(), static_cast<UStruct*>(self), creature_class));
                        break;
                    case Game::IsDead:
                        benchmark::DoNotOptimize(sim::CallByKey<bool, APrimalCharacter*>(
                            step.key.c_str(), static_cast<APrimalCharacter*>(self)));
                        break;
                    case Game::MakeName:
                        // A constructor called by key: the name to build is passed as the first
                        // argument.
                        sim::CallByKey<void, FName*, const char*, EFindName>(step.key.c_str(), &event_name,
                                                                           step.text.c_str(), EFindName{step.number});
                        break;
                    case Game::FindFunction:
                        event_function = sim::CallByKey<UFunction*, UObject*, FName, int>(
                            step.key.c_str(), static_cast<UObject*>(self), event_name, step.number);
                        break;
                    case Game::ProcessEvent:
                        // The called function gets a writable pointer, so the recorded values are
                        // copied in afresh on each run.
                        event_params[0] = step.params[0];
                        event_params[1] = step.params[1];
                        sim::CallByKey<void, AActor*, UFunction*, void*>(step.key.c_str(), static_cast<AActor*>(self),
                                                                       event_function, event_params);
                        break;
                    case Game::NameToString: {
                        // Built over the last run's string with no destructor call, since a Free
                        // step gave that storage back.
                        auto* text = new (&strings[static_cast<std::size_t>(step.string)]) FString();
                        sim::CallByKey<void, const FName*, FString*>(step.key.c_str(), static_cast<const FName*>(self),
                                                                  text);
                        step.blocks = 0;
                        ProducedText(step, *text);
                        break;
                    }
                }
                break;
            }
            case Kind::Field: {
                void* field = GetAddress(step.object, step.key.c_str());
                // Text touches the string's header but not its characters, and AddressOnly does
                // not read through the address at all.
                switch (step.read) {
                    case Read::Pointer: benchmark::DoNotOptimize(*static_cast<void**>(field)); break;
                    case Read::Int32: benchmark::DoNotOptimize(*static_cast<std::int32_t*>(field)); break;
                    case Read::Text: benchmark::DoNotOptimize(static_cast<FString*>(field)->Data.ArrayNum); break;
                    case Read::AddressOnly: benchmark::DoNotOptimize(field); break;
                }
                break;
            }
            case Kind::BitField:
                benchmark::DoNotOptimize(GetBitField(step.object, step.key.c_str()).IsSet());
                break;
            case Kind::Ansi: {
                auto* text = new (&strings[static_cast<std::size_t>(step.string)]) FString(step.text.c_str());
                step.blocks = 0;
                ProducedText(step, *text);
                break;
            }
            case Kind::ModulePath: {
                // As the plugin finds its own path on Linux.
                WIDECHAR buffer[kPathUnits] = {};
                Dl_info info{};
                // The lookup, the link resolution and the decoding are done again on each run, as
                // they are part of what this step costs. If realpath fails, the path the loader
                // knows is used as it is.
                if (dladdr(plugin_address, &info) != 0 && info.dli_fname != nullptr) {
                    char resolved[PATH_MAX];
                    const char* path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
                    // The buffer starts out zeroed and its last unit is not written, so a path
                    // that is cut short is still terminated.
                    AsaApi::Tools::Utf8Decode(path).copy(buffer, kPathUnits - 1);
                }
                auto* text = new (&strings[static_cast<std::size_t>(step.string)]) FString(buffer);
                step.blocks = 0;
                ProducedText(step, *text);
                break;
            }
            case Kind::Split: {
                auto* pieces = new (&arrays[static_cast<std::size_t>(step.array)]) Pieces();
                message->ParseIntoArray(*pieces, step.delimiter.c_str(), step.cull);
                step.blocks = 0;
                // Every piece must have storage, so piece i is block step.block + i and the
                // array's own block comes last. Three pieces starting at index 5 take 5, 6 and 7,
                // and the array takes 8. Changing this order would change the indexes the frees
                // are bound to.
                for (std::int32_t i = 0; i < pieces->Num(); ++i) {
                    if ((*pieces)[i].Data.Data == nullptr) throw std::runtime_error("replay: a piece without storage");
                    ProducedText(step, (*pieces)[i]);
                }
                if (pieces->Data != nullptr) {
                    Produced(step, pieces->Data, static_cast<std::uint64_t>(pieces->ArrayMax) * sizeof(FString));
                }
                break;
            }
            case Kind::EosId: {
                auto* text = new (&strings[static_cast<std::size_t>(step.string)])
                    FString(AsaApi::IApiUtils::GetEOSIDFromController(
                        static_cast<AShooterPlayerController*>(const_cast<void*>(step.object))));
                step.blocks = 0;
                ProducedText(step, *text);
                break;
            }
            case Kind::Permission:
                // The player's id and the permission's name were built by earlier steps, and their
                // storage must not have been freed yet.
                benchmark::DoNotOptimize(permission_query(String(step.string), String(step.string2)));
                break;
            case Kind::ManagerRequest:
                manager = AsaApi::GetApiUtils().GetPluginMessagingManager(String(step.string));
                break;
            case Kind::Message:
                manager->SendPlayerMessage(static_cast<AShooterPlayerController*>(const_cast<void*>(step.object)),
                                           step.colour, String(step.string));
                break;
            case Kind::ManagerRelease:
                // Drops the replay's reference at the point where the command's trace shows the
                // release.
                manager.reset();
                break;
        }
    }
}

namespace {

// Leaves out pointers, which differ between runs for texts and blocks, so that the lines of two
// runs can be compared. Record compares the object pointers separately.
std::string Describe(const sim::TraceEntry& entry) {
    std::string line = sim::OpName(entry.op);
    if (!entry.text.empty()) line += " " + entry.text;
    if (!entry.detail.empty()) line += " [" + entry.detail + "]";
    if (entry.op == sim::Op::Malloc || entry.op == sim::Op::Free) line += fmt::format(" {} bytes", entry.size);
    return line;
}

// Turns the trace into steps in one pass. Compile and Next share the cursor at, so an entry that
// Next takes as part of a pair is not seen again by Compile.
struct Compiler {
    const std::vector<sim::TraceEntry>& trace;
    const std::vector<sim::Reply>& replies;
    Replay::State& state;
    std::size_t at = 0;
    // The slots of the latest strings of each sort. A message, permission query or manager request
    // is given the latest matching one as its argument, and -1 means none has been made.
    int last_ansi = -1, last_wide = -1, last_eos = -1;
    // The next reply to pair with a message: the colours are taken from the replies, which are
    // matched in order.
    std::size_t messages = 0;

    // Takes the next entry, which must be of the given kind; after serves only the error text.
    const sim::TraceEntry& Next(sim::Op op, const std::string& after) {
        if (at >= trace.size() || trace[at].op != op) {
            throw std::runtime_error(fmt::format("replay: expected {} after {}, found {}", sim::OpName(op), after,
                                                 at < trace.size() ? Describe(trace[at]) : "the end"));
        }
        return trace[at++];
    }
    // Adds raw storage and no FString. Steps keep the index and not an address, because the vector
    // may move as it grows.
    int NewString() {
        state.strings.emplace_back();
        return static_cast<int>(state.strings.size() - 1);
    }
    static void Need(int slot, const char* what) {
        if (slot < 0) throw std::runtime_error(std::string("replay: ") + what + " before any was made");
    }

    // A lookup must be followed at once by the operation it was made for. The two become one step,
    // and anything else in between throws.
    void Lookup(const sim::TraceEntry& entry) {
        Step step{};
        if (entry.text == FMemory::kMallocKey) {
            step.kind = Kind::Malloc;
            step.size = Next(sim::Op::Malloc, entry.text).size;
        } else if (entry.text == FMemory::kFreeKey) {
            step.kind = Kind::Free;
            step.size = Next(sim::Op::Free, entry.text).size;
        } else {
            const sim::TraceEntry& call = Next(sim::Op::Call, entry.text);
            // The call must be the one looked up, or the step would pair one function's key with
            // another's object and arguments.
            if (call.text != entry.text) throw std::runtime_error("replay: " + entry.text + " was looked up, " + call.text + " ran");
            step.kind = Kind::Call;
            step.key = entry.text;
            step.game = GameOf(entry.text);
            step.object = call.ptr;
            switch (step.game) {
                case Game::AimedActor:
                    if (call.detail != kAimArguments) throw std::runtime_error("replay: aim arguments " + call.detail);
                    break;
                case Game::MakeName:
                case Game::FindFunction: {
                    // The number is the find mode for MakeName and include_super for FindFunction.
                    // At run time FindFunction gets its name from event_name.
                    auto [text, number] = SplitLastComma(call.detail);
                    step.text = Latin1(text);
                    step.number = number;
                    break;
                }
                case Game::ProcessEvent: {
                    // This call leaves a second entry with the event's parameters: "4,17" becomes
                    // params 4 and 17.
                    const sim::TraceEntry& event = Next(sim::Op::ProcessEvent, entry.text);
                    auto [region, colour] = SplitLastComma(event.detail);
                    step.params[0] = std::stoi(region);
                    step.params[1] = colour;
                    break;
                }
                case Game::NameToString:
                    // Not noted in the last_ slots, so a later message does not take this string
                    // for its text.
                    step.string = NewString();
                    break;
                default:
                    break;
            }
        }
        state.steps.push_back(std::move(step));
    }

    // Each operation must be known here; one that is not throws, so a trace cannot be compiled in
    // part.
    void Compile() {
        while (at < trace.size()) {
            const sim::TraceEntry& entry = trace[at++];
            Step step{};
            switch (entry.op) {
                case sim::Op::Lookup:
                    Lookup(entry);
                    // Lookup has already added its step.
                    continue;
                case sim::Op::Field:
                case sim::Op::BitFieldLookup:
                    step.kind = entry.op == sim::Op::Field ? Kind::Field : Kind::BitField;
                    step.key = entry.text;
                    // Matters to Field alone; a BitField step does not look at it.
                    step.read = ReadOf(entry.text);
                    step.object = entry.ptr;
                    break;
                case sim::Op::StringFromAnsi:
                    step.kind = Kind::Ansi;
                    step.text = Latin1(entry.text);
                    step.string = last_ansi = NewString();
                    break;
                case sim::Op::Utf8Decode:
                    // The plugin's own path, decoded: replayed with the path (StringFromWide).
                    continue;
                case sim::Op::StringFromWide:
                    step.kind = Kind::ModulePath;
                    step.text = entry.text;
                    step.string = last_wide = NewString();
                    break;
                case sim::Op::Split: {
                    step.kind = Kind::Split;
                    const std::string& d = entry.detail;  // delimiter="X" cull_empty=B
                    // In delimiter=" " cull_empty=true the quotes are at 10 and 12, so one unit is
                    // taken from 11. Using the first and the last quote also lets the delimiter be
                    // a quote itself. No quote, or just one, throws.
                    const auto open = d.find('"'), close = d.rfind('"');
                    if (open == std::string::npos || close == open) throw std::runtime_error("replay: split " + d);
                    step.delimiter = sim::FromUtf8(d.substr(open + 1, close - open - 1));
                    step.cull = d.ends_with("true");
                    state.arrays.emplace_back();
                    step.array = static_cast<int>(state.arrays.size() - 1);
                    break;
                }
                case sim::Op::EosId:
                    step.kind = Kind::EosId;
                    step.object = entry.ptr;
                    step.string = last_eos = NewString();
                    break;
                case sim::Op::PermissionQuery:
                    Need(last_eos, "a permission query");
                    Need(last_ansi, "a permission query");
                    step.kind = Kind::Permission;
                    step.string = last_eos;
                    step.string2 = last_ansi;
                    break;
                case sim::Op::ManagerRequest:
                    Need(last_wide, "a manager request");
                    step.kind = Kind::ManagerRequest;
                    // The manager is asked for with the module path, the latest wide string.
                    step.string = last_wide;
                    break;
                case sim::Op::Message: {
                    Need(last_ansi, "a message");
                    // Checked before the index is used: each message needs a reply to take its
                    // colour from.
                    if (messages >= replies.size()) throw std::runtime_error("replay: more messages than replies");
                    const auto& rgba = replies[messages++].colour;
                    step.kind = Kind::Message;
                    step.object = entry.ptr;
                    step.string = last_ansi;
                    step.colour = ReplyColour{rgba[0], rgba[1], rgba[2], rgba[3]};
                    break;
                }
                case sim::Op::ManagerRelease:
                    step.kind = Kind::ManagerRelease;
                    break;
                default:
                    throw std::runtime_error("replay: a command made no such operation: " + Describe(entry));
            }
            state.steps.push_back(std::move(step));
        }
    }
};

// Changes the last unit to r, or to q where it is r already: "/wash" gives "/wasr" and "/clear"
// gives "/cleaq". The result always differs from the word and has its length. The word must not be
// empty.
std::u16string ReplayWord(std::u16string_view word) {
    std::u16string replay(word);
    replay.back() = replay.back() == u'r' ? u'q' : u'r';
    return replay;
}

}  // namespace

std::vector<std::string> Describe(const std::vector<sim::TraceEntry>& trace) {
    std::vector<std::string> lines;
    lines.reserve(trace.size());
    for (const auto& entry : trace) lines.push_back(Describe(entry));
    return lines;
}

// Sends the line for real and then replays it once, so the command's effects on the world happen
// twice. The world must be set up beforehand so that the command takes the path wanted. The
// replay's chat command stays registered for as long as the returned object lives.
std::unique_ptr<Replay> Replay::Record(AShooterPlayerController* controller, const std::u16string& line) {
    // Without a space, substr takes the whole line as the word, and the replay's line is then its
    // word alone.
    const auto space = line.find(u' ');
    const std::u16string word = line.substr(0, space);
    if (word.size() < 2) throw std::runtime_error("replay: the line has no command word");

    // Drops what earlier commands left, which would otherwise be compiled into this replay.
    sim::TakeReplies();
    sim::TakeTrace();
    sim::SetTracing(true);
    sim::SendChatFrom(controller, line);
    sim::SetTracing(false);
    const std::vector<sim::TraceEntry> trace = sim::TakeTrace();
    const std::vector<sim::Reply> replies = sim::TakeReplies();

    std::unique_ptr<Replay> replay(new Replay);
    replay->state_ = std::make_unique<State>();
    State& state = *replay->state_;
    replay->operations_ = Describe(trace);
    Compiler{trace, replies, state}.Compile();
    // Room for the usual case; more than 64 blocks only make the vector grow.
    state.blocks.reserve(64);

    bool asks_permission = false;
    for (const Step& step : state.steps) asks_permission |= step.kind == Kind::Permission;
    if (asks_permission) {
        // RTLD_NOLOAD returns a handle only if the module is already in the process, so the replay
        // does not bring in a copy of its own. The handle still counts as a reference, which the
        // destructor gives back.
        state.permissions_module = dlopen(Permissions::kModuleName, RTLD_NOW | RTLD_NOLOAD);
        if (state.permissions_module == nullptr) throw std::runtime_error("replay: the Permissions module is not loaded");
        state.permission_query =
            reinterpret_cast<Permissions::QueryFunction>(dlsym(state.permissions_module, Permissions::kQueryExport));
    }
    state.plugin_address = PluginAddress();

    // The replay's own command word, of the same length, so that the host
    // splits and copies a line of the same size.
    const std::u16string replay_word = ReplayWord(word);
    // "/wash 3 red" becomes "/wasr 3 red": the arguments are kept with the space before them.
    replay->line_ = replay_word + line.substr(word.size());
    state.command = FString(reinterpret_cast<const WIDECHAR*>(replay_word.c_str()));
    State* run = &state;
    // The handler ignores the controller it is given, as the steps hold the recorded objects. If a
    // check below throws, replay is destroyed and its destructor unregisters the word.
    AsaApi::GetCommands().RegisterChatCommand(
        state.command, [run](AShooterPlayerController*, FString* message, int, int) { run->Run(message); });

    // The binding run, traced: it must make what the command made.
    const std::int64_t live_before = sim::Allocations().live_blocks;
    // Set for this one send: a second binding run would append new blocks and leave the steps with
    // mixed indexes.
    state.binding = true;
    sim::SetTracing(true);
    sim::SendChatFrom(controller, replay->line_);
    sim::SetTracing(false);
    state.binding = false;
    std::vector<sim::TraceEntry> replayed = sim::TakeTrace();
    sim::TakeReplies();
    for (auto& entry : replayed) {
        // A Split entry's text is the whole chat line, which differs in its command word. The
        // recorded line is put in its place so that the comparison sees no difference there.
        if (entry.op == sim::Op::Split) entry.text = sim::ToUtf8(line);
    }
    const std::vector<std::string> made = Describe(replayed);
    // Goes to the end of the longer list, so an operation missing from the replay is reported as
    // well as an extra one.
    for (std::size_t i = 0; i < std::max(made.size(), replay->operations_.size()); ++i) {
        const std::string& want = i < replay->operations_.size() ? replay->operations_[i] : "(nothing)";
        const std::string& got = i < made.size() ? made[i] : "(nothing)";
        if (want != got) {
            throw std::runtime_error(fmt::format("replay of \"{}\": operation {} is \"{}\", the command's was \"{}\"",
                                                 sim::ToUtf8(line), i, got, want));
        }
    }
    // Both traces have the same length here, since the comparison above passed, so replayed[i]
    // exists.
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].op != sim::Op::Malloc && trace[i].op != sim::Op::Free && trace[i].ptr != replayed[i].ptr &&
            trace[i].op != sim::Op::Call) {
            // Objects are the world's and must be the same ones; texts and
            // blocks are made anew.
            if (trace[i].op == sim::Op::Field || trace[i].op == sim::Op::BitFieldLookup ||
                trace[i].op == sim::Op::EosId || trace[i].op == sim::Op::Message) {
                throw std::runtime_error(fmt::format("replay: operation {} touched another object", i));
            }
        }
    }
    // The replay must free all it makes, or the live blocks would grow with each run of a
    // benchmark.
    if (sim::Allocations().live_blocks != live_before) {
        throw std::runtime_error(fmt::format("replay of \"{}\" left {} host blocks live", sim::ToUtf8(line),
                                             sim::Allocations().live_blocks - live_before));
    }
    return replay;
}

// The word is unregistered first, because its handler points into the state and may call into the
// Permissions module. state_ is null if Record failed before making it.
Replay::~Replay() {
    if (!state_) return;
    AsaApi::GetCommands().UnregisterChatCommand(state_->command);
    if (state_->permissions_module != nullptr) dlclose(state_->permissions_module);
}

}  // namespace bench
