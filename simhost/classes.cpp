/*
 * Builds the game's class objects once as a static table, each entry linked to its super, and
 * answers from it whether an address is one of those entries and whether one class descends from
 * another.
 */
#include "simhost/objects.h"

#include <functional>

namespace sim::game {

const ClassTable& Classes() {
    static ClassTable t{};
    // Runs the lambda once, on the first call; a concurrent first caller waits until the links are
    // in place.
    static const bool made = [] {
        const Class* class_class = &t.class_;
        auto make = [&](Class& c, const char* name, const Class* super) {
            c.object.class_private = class_class;
            c.name = name;
            c.super = super;
        };
        make(t.object, "Object", nullptr);
        make(t.struct_, "Struct", &t.object);
        make(t.class_, "Class", &t.struct_);
        make(t.function, "Function", &t.struct_);
        make(t.actor, "Actor", &t.object);
        make(t.controller, "Controller", &t.actor);
        make(t.player_controller, "PlayerController", &t.controller);
        make(t.primal_player_controller, "PrimalPlayerController", &t.player_controller);
        make(t.shooter_player_controller, "ShooterPlayerController", &t.primal_player_controller);
        make(t.player_state, "PlayerState", &t.actor);
        make(t.pawn, "Pawn", &t.actor);
        make(t.character, "Character", &t.pawn);
        make(t.primal_character, "PrimalCharacter", &t.character);
        make(t.dino, "PrimalDinoCharacter", &t.primal_character);
        make(t.rex, "Rex_Character_BP_C", &t.dino);
        make(t.shooter_character, "ShooterCharacter", &t.primal_character);
        make(t.structure, "PrimalStructure", &t.actor);
        return true;
    }();
    static_cast<void>(made);
    return t;
}

bool IsClassObject(const void* p) {
    const ClassTable& t = Classes();
    // The range runs from object to structure, so these two must stay the outermost members. The
    // remainder test then refuses an address inside an entry.
    const auto* first = &t.object;
    const auto* end = &t.structure + 1;
    return std::less_equal<const void*>()(first, p) && std::less<const void*>()(p, end) &&
           (static_cast<const char*>(p) - reinterpret_cast<const char*>(first)) % sizeof(Class) == 0;
}

// A class counts as its own child, and a null on either side gives false.
bool IsChildOf(const Class* cls, const Class* parent) {
    for (; cls != nullptr; cls = cls->super) {
        if (cls == parent) return true;
    }
    return false;
}

}  // namespace sim::game
