// The game functions behind the function keys.
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "simhost/internal.h"
#include "simhost/objects.h"

namespace sim::detail {
namespace {

using game::Classes;
using namespace keys;

std::string PointerText(const void* p) { return p == nullptr ? std::string("null") : fmt::format("{}", p); }

// The aim call's arguments as the record and its fault write them.
std::string AimArguments(ECollisionChannel channel, UActorComponent** hit_component, float max_distance,
                         float check_radius, int* hit_body_index, FHitResult* hit_result, bool force_sweep,
                         bool include_players, bool force_trace, bool* hit_something) {
    // The order follows GetAimedActor's parameters, so the two argument lists in its fault text
    // can be compared field by field.
    return fmt::format("{},{},{},{},{},{},{},{},{},{}", static_cast<int>(channel), PointerText(hit_component),
                       max_distance, check_radius, PointerText(hit_body_index), PointerText(hit_result), force_sweep,
                       include_players, force_trace, PointerText(hit_something));
}

std::string NameUtf8(FName name) { return ToUtf8(NameText(name)); }

}  // namespace

// The call is recorded before self is checked, so a trace also shows calls made on a bad pointer.
// The result is the address of the character held inside Player, not a copy, and null when the
// player has none present.
APrimalCharacter* GetPlayerCharacter(AShooterPlayerController* self) {
    if (TraceWanted()) Record(ops::Call{kGetPlayerCharacter, self, {}});
    const auto* object = CheckedObject(self, Classes().shooter_player_controller, kGetPlayerCharacter);
    if (object == nullptr) return nullptr;
    const std::shared_lock lock(TheWorld().mutex);
    Player* player = reinterpret_cast<const game::Controller*>(object)->player;
    return player->character_present ? reinterpret_cast<APrimalCharacter*>(&player->character) : nullptr;
}

AActor* GetAimedActor(APrimalCharacter* self, ECollisionChannel channel, UActorComponent** hit_component,
                      float max_distance, float check_radius, int* hit_body_index, FHitResult* hit_result,
                      bool force_sweep, bool include_players, bool force_trace, bool* hit_something) {
    const auto arguments = [&] {
        return AimArguments(channel, hit_component, max_distance, check_radius, hit_body_index, hit_result, force_sweep,
                            include_players, force_trace, hit_something);
    };
    if (TraceWanted()) Record(ops::Call{kGetAimedActor, self, arguments()});
    // The game's aim trace takes these values from a chat command and no
    // others: channel 6 (the camera), the two distances 0 (the defaults),
    // no hit outputs and the three flags clear. Anything else is a caller
    // that does not know the function.
    if (static_cast<int>(channel) != 6 || max_distance != 0.0f || check_radius != 0.0f || hit_component != nullptr ||
        hit_body_index != nullptr || hit_result != nullptr || force_sweep || include_players || force_trace ||
        hit_something != nullptr) {
        // The arguments are judged before self, so a call that is wrong in both gets this fault
        // and returns before CheckedObject runs.
        Fault(fmt::format("{}: arguments {}; a chat command passes {}", kGetAimedActor, arguments(),
                          AimArguments(static_cast<ECollisionChannel>(6), nullptr, 0.0f, 0.0f, nullptr, nullptr, false,
                                       false, false, nullptr)));
        return nullptr;
    }
    const auto* object = CheckedObject(self, Classes().primal_character, kGetAimedActor);
    AActor* aimed = nullptr;
    if (object != nullptr) {
        const std::shared_lock lock(TheWorld().mutex);
        // No trace is computed here: the result is whatever the character's aim holds at that
        // moment. Null stands both for no aim and for a refused self.
        aimed = reinterpret_cast<AActor*>(
            const_cast<game::ActorPart*>(reinterpret_cast<const game::Character*>(object)->aim));
    }
    return aimed;
}

// The address lies in the static class table, so it is the same on each call and needs no world
// lock.
UClass* DinoStaticClass() {
    if (TraceWanted()) Record(ops::Call{kDinoStaticClass, nullptr, {}});
    return reinterpret_cast<UClass*>(const_cast<game::Class*>(&Classes().dino));
}

bool IsChildOf(UStruct* self, UStruct* parent) {
    const auto* parent_class = reinterpret_cast<const game::Class*>(parent);
    if (TraceWanted()) {
        // parent has not been checked yet, so its name is read only when the address is a class
        // table entry; otherwise the pointer itself is written.
        Record(ops::Call{kIsChildOf, self, game::IsClassObject(parent) ? parent_class->name : PointerText(parent)});
    }
    if (CheckedObject(self, Classes().struct_, kIsChildOf) == nullptr) return false;
    if (parent == nullptr) return false;
    if (CheckedObject(parent, Classes().struct_, kIsChildOf) == nullptr) return false;
    // Walks the super links: Rex_Character_BP_C against PrimalDinoCharacter matches after one
    // step, while ShooterCharacter goes up through PrimalCharacter to Object and gives false.
    return game::IsChildOf(reinterpret_cast<const game::Class*>(self), parent_class);
}

bool IsDead(APrimalCharacter* self) {
    if (TraceWanted()) Record(ops::Call{kIsDead, self, {}});
    const auto* object = CheckedObject(self, Classes().primal_character, kIsDead);
    // A refused self reads as not dead, so false alone does not prove a living character.
    if (object == nullptr) return false;
    const std::shared_lock lock(TheWorld().mutex);
    return reinterpret_cast<const game::Character*>(object)->dead;
}

// Mode 0 finds only (the None name when the text is not in the table),
// mode 1 finds or adds; the game knows no other mode.
void ConstructName(FName* self, const char* text, EFindName mode) {
    // A null text becomes an empty view, so the call can be traced before the null is faulted
    // below.
    const std::string_view bytes = text != nullptr ? std::string_view(text) : std::string_view();
    if (TraceWanted()) {
        Record(ops::Call{kConstructName, self, fmt::format("{},{}", Latin1ToUtf8(bytes), static_cast<int>(mode))});
    }
    if (self == nullptr || text == nullptr) {
        Fault(fmt::format("{}: null {}", kConstructName, self == nullptr ? "name to fill" : "text"));
        return;
    }
    const int find_mode = static_cast<int>(mode);
    // An unknown mode still fills self, with a default FName, whereas a null text above leaves
    // self untouched.
    if (find_mode != 0 && find_mode != 1) {
        Fault(fmt::format("{}: find mode {}; the game knows 0 (find) and 1 (add)", kConstructName, find_mode));
        *self = FName{};
        return;
    }
    std::u16string units;
    // Each byte becomes the unit of the same value, as in Latin-1. The cast keeps that true where
    // char is signed: byte E9 gives 00E9, not the sign-extended FFE9.
    for (const char byte : bytes) units.push_back(static_cast<unsigned char>(byte));
    *self = InternName(units, find_mode == 1);
}

UFunction* FindFunctionChecked(UObject* self, FName name, int include_super) {
    if (TraceWanted()) {
        Record(ops::Call{kFindFunctionChecked, self, fmt::format("{},{}", NameUtf8(name), include_super)});
    }
    // The game takes the integer 1 here from every caller of this form.
    if (include_super != 1) {
        Fault(fmt::format("{}: integer {}, not 1", kFindFunctionChecked, include_super));
        return nullptr;
    }
    if (CheckedObject(self, Classes().object, kFindFunctionChecked) == nullptr) return nullptr;
    const std::shared_lock lock(TheWorld().mutex);
    // Looked up by address: an object the world does not list, or one without a creature, gives
    // null and no fault, despite the function's name.
    const auto it = TheWorld().by_object.find(self);
    if (it == TheWorld().by_object.end() || !it->second->creature) return nullptr;
    game::Creature& creature = *it->second->creature;
    // Both parts must match, since names that share a ComparisonIndex but differ in Number are
    // different names.
    if (!creature.has_colour_event || name.ComparisonIndex != creature.colour_event.name.ComparisonIndex ||
        name.Number != creature.colour_event.name.Number) {
        return nullptr;
    }
    // Points into the creature itself, so the function serves this one object; ProcessEvent
    // refuses a function whose owner is not its self.
    return reinterpret_cast<UFunction*>(&creature.colour_event);
}

// The only event is the creature's "ForceUpdateColorSets", whose parameter
// block is {int32 region, int32 colour}.
void ProcessEvent(AActor* self, UFunction* function, void* params) {
    const auto* fn = reinterpret_cast<const game::Function*>(function);
    // Checked before tracing, because the trace reads fn->name; a function that fails is only
    // written as a pointer.
    const bool known_function = CheckedObject(function, Classes().function, kProcessEvent) != nullptr;
    if (TraceWanted())
        Record(ops::Call{kProcessEvent, self, known_function ? NameUtf8(fn->name) : PointerText(function)});
    if (!known_function || CheckedObject(self, Classes().actor, kProcessEvent) == nullptr) return;
    if (fn->owner != self) {
        Fault(fmt::format("{}: function {} belongs to {}, not to {}", kProcessEvent, NameUtf8(fn->name), fn->owner,
                          static_cast<const void*>(self)));
        return;
    }
    if (params == nullptr) {
        Fault(fmt::format("{}: null parameter block", kProcessEvent));
        return;
    }
    std::int32_t block[2];
    // Copied out because params is untyped and may not be aligned for int32; the caller must
    // supply eight readable bytes.
    std::memcpy(block, params, sizeof block);
    const std::int32_t region = block[0];
    const std::int32_t colour = block[1];
    // set is filled in only when the colour is applied, so the record tells a refused event from
    // one that took effect.
    ops::ProcessEvent event{self, NameUtf8(fn->name), region, colour, {}};
    std::string refused;
    // Region 5 with colour 128 passes; region 6, or colour 101 in the gap, is refused and changes
    // no creature.
    if (region < 0 || region > 5) {
        refused = fmt::format("{}: colour region {} outside 0-5", kProcessEvent, region);
    } else if (!((colour >= 1 && colour <= 100) || (colour >= 128 && colour <= 254))) {
        // The game's colour table has the indices 1-100 and 128-254.
        refused = fmt::format("{}: colour {} outside 1-100 and 128-254", kProcessEvent, colour);
    } else {
        World& w = TheWorld();
        // Exclusive, as a colour is written. The lock ends with this branch, so Record and Fault
        // below run without it.
        const std::unique_lock lock(w.mutex);
        Actor* actor = w.by_object.at(self);
        actor->creature->colours[region] = colour;
        event.set = ColourSet{actor->id, region, colour};
    }
    Record(std::move(event));
    // Comes after Record because Fault does not return when the abort switch is on, and the event
    // would then go unrecorded.
    if (!refused.empty()) Fault(std::move(refused));
}

// Fills out with a new FString of the host allocator that the caller owns;
// what out held before is released first.
void NameToString(const FName* self, FString* out) {
    if (TraceWanted()) Record(ops::Call{kNameToString, self, self != nullptr ? NameUtf8(*self) : "null"});
    if (self == nullptr || out == nullptr) {
        Fault(fmt::format("{}: null name or null out-string", kNameToString));
        return;
    }
    // out must already hold a valid FString, since its old storage is released below; when
    // CheckText refuses it, nothing is released or assigned.
    if (!CheckText(*out, kNameToString)) return;
    const HostScope scope;
    out->Data.Release();
    *out = MakeFString(NameText(*self));
}

}  // namespace sim::detail
