// The host's name lookup over the table of every key the plugin may use.
// Field keys give real addresses inside real objects, after a check that the
// object's class is the key's class or derives from it.
#include "host/lookup.h"
#include "simhost/sim.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "simhost/internal.h"
#include "simhost/objects.h"

namespace sim::detail {
namespace {

using game::Classes;
using namespace keys;

// Turns a key's text into a function pointer, a field's address or a bit-field descriptor, by way
// of one fixed table. Each lookup first checks for a plugin calling while the process ends, then
// records itself if tracing is on, and only then finds its KeyEntry. A null or unknown key ends in
// FatalFault, as there is nothing to return. Field and bit-field keys go on through FieldAddress,
// which checks the object and adds the offset, or reports a wrong kind and hands back zeroed
// scratch memory.
enum class KeyKind { Function, Field, BitField };

// Entries are filled by position, so the order of these members matters; those a kind does not use
// keep their defaults, which leaves owner null for a function.
struct KeyEntry {
    KeyKind kind;
    void* function = nullptr;            // Function
    const game::Class* owner = nullptr;  // Field, BitField: the class the field belongs to
    std::size_t offset = 0;              // Field: of the field; BitField: of its 32-bit word
    std::uint32_t bit = 0;               // BitField
};

// The cast drops the signature, so the caller must cast back to exactly the type of the function
// listed; nothing checks that here.
template <typename F>
KeyEntry FunctionKey(F* function) {
    return KeyEntry{KeyKind::Function, reinterpret_cast<void*>(function)};
}

// The offset is later added to the object pointer itself, so the struct it was measured in must
// begin where the object begins.
KeyEntry FieldKey(const game::Class& owner, std::size_t offset) {
    return KeyEntry{KeyKind::Field, nullptr, &owner, offset};
}

// Built at the first lookup and never destroyed, so lookups late in the process still work. The
// keys are views, which is sound only because their texts are literals or constants that live as
// long as the program.
const std::unordered_map<std::string_view, KeyEntry>& Keys() {
    static const auto* table = new std::unordered_map<std::string_view, KeyEntry>{
        {"FMemory.Malloc(unsigned__int64,unsignedint)", FunctionKey(&KeyMalloc)},
        {"FMemory.Free(void*)", FunctionKey(&KeyFree)},
        {"AController.PlayerState", FieldKey(Classes().controller, offsetof(game::Controller, player_state))},
        {"APrimalPlayerController.bIsAdmin", KeyEntry{KeyKind::BitField, nullptr, &Classes().primal_player_controller,
                                                      offsetof(game::Controller, flags), game::kAdminBit}},
        {kGetPlayerCharacter, FunctionKey(&GetPlayerCharacter)},
        {kGetAimedActor, FunctionKey(&GetAimedActor)},
        {kDinoStaticClass, FunctionKey(&DinoStaticClass)},
        {"UObjectBase.ClassPrivate", FieldKey(Classes().object, offsetof(game::ObjectBase, class_private))},
        {kIsChildOf, FunctionKey(&IsChildOf)},
        {kIsDead, FunctionKey(&IsDead)},
        {"UPrimalActor.TargetingTeam", FieldKey(Classes().actor, offsetof(game::ActorPart, targeting_team))},
        {kConstructName, FunctionKey(&ConstructName)},
        {kFindFunctionChecked, FunctionKey(&FindFunctionChecked)},
        {kProcessEvent, FunctionKey(&ProcessEvent)},
        {"APrimalDinoCharacter.TamedName", FieldKey(Classes().dino, offsetof(game::Creature, tamed_name))},
        {"APrimalDinoCharacter.DinoNameTag", FieldKey(Classes().dino, offsetof(game::Creature, name_tag))},
        {kNameToString, FunctionKey(&NameToString)},
    };
    return *table;
}

const KeyEntry& Find(const char* key) {
    if (key == nullptr) FatalFault("lookup of a null key");
    const auto& table = Keys();
    // The match is exact, so a space or a letter's case that differs makes a key unknown.
    const auto it = table.find(key);
    if (it == table.end()) FatalFault(fmt::format("unknown key \"{}\"", key));
    return it->second;
}

// Where a rejected field read lands: zeroed, so the read gives nothing and
// harms nothing, while the fault fails the test.
void* Scratch() {
    // Each thread has one buffer, shared by all its rejected lookups: a later one clears what was
    // written through an earlier one. A field reached this way must fit in 256 bytes.
    alignas(16) thread_local unsigned char scratch[256];
    std::memset(scratch, 0, sizeof scratch);
    return scratch;
}

void* FieldAddress(const void* object, const char* key, const KeyEntry& entry, KeyKind wanted) {
    // This comes before the owner is used, because a function entry has a null owner that the
    // object check below would dereference.
    if (entry.kind != wanted) {
        Fault(fmt::format("key \"{}\" is a {}, not looked up that way", key,
                          entry.kind == KeyKind::Function ? "function key"
                          : entry.kind == KeyKind::Field  ? "field key (use GetAddress with the object)"
                                                          : "bit-field key (use GetBitField)"));
        return Scratch();
    }
    if (CheckedObject(object, *entry.owner, key) == nullptr) return Scratch();
    // The char pointer makes the offset count bytes: offset 16 gives the address 16 bytes past the
    // object's start.
    return const_cast<char*>(static_cast<const char*>(object)) + entry.offset;
}

}  // namespace
}  // namespace sim::detail

using namespace sim::detail;

namespace {

// Set only while no command runs, so reading it needs no lock of its own.
std::atomic<bool> g_lookup_hook_set{false};
std::function<void(const char*)> g_lookup_hook;

}  // namespace

// An empty hook stores false in the flag, which turns the calls off again.
void sim::SetFunctionLookupHook(std::function<void(const char* key)> hook) {
    g_lookup_hook = std::move(hook);
    g_lookup_hook_set.store(static_cast<bool>(g_lookup_hook));
}

void* GetAddress(const char* key) {
    // The return address has to be taken in this function itself; inside a helper it would point
    // into the host and not at the plugin that called.
    CheckCallWhileEnding("GetAddress", __builtin_return_address(0));
    // Recorded before the search, so a key that proves unknown still shows in the trace ahead of
    // its fault.
    if (TraceWanted()) Record(sim::ops::Lookup{key != nullptr ? key : "(null)"});
    // The hook sees the key before it is looked up, unknown ones included, but never null; field
    // and bit-field lookups do not call it.
    if (g_lookup_hook_set.load(std::memory_order_relaxed) && key != nullptr) g_lookup_hook(key);
    const KeyEntry& entry = Find(key);
    if (entry.kind != KeyKind::Function) {
        FatalFault(fmt::format("key \"{}\" names a field; GetAddress(key) gives only functions", key));
    }
    return entry.function;
}

// Find runs before the object is looked at, so a bad key is fatal whatever the object, while a key
// of the wrong kind only faults and yields scratch memory.
void* GetAddress(const void* object, const char* key) {
    CheckCallWhileEnding("GetAddress", __builtin_return_address(0));
    if (TraceWanted()) Record(sim::ops::Field{key != nullptr ? key : "(null)", object});
    return FieldAddress(object, key, Find(key), KeyKind::Field);
}

BitField GetBitField(const void* object, const char* key) {
    CheckCallWhileEnding("GetBitField", __builtin_return_address(0));
    if (TraceWanted()) Record(sim::ops::BitFieldLookup{key != nullptr ? key : "(null)", object});
    const KeyEntry& entry = Find(key);
    void* word = FieldAddress(object, key, entry, KeyKind::BitField);
    // After a rejected lookup word points at zeroed scratch memory, so the bit reads as 0; a key
    // of another kind also gets bit 0 in place of its unused member.
    return BitField{static_cast<std::uint32_t*>(word), entry.kind == KeyKind::BitField ? entry.bit : 0, 1};
}
