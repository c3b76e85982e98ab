#include "server/world_edit.h"

#include <cstddef>

#include "harness/world_file.h"

namespace server {

namespace {

using harness::World;
using harness::WorldError;
using harness::WorldPlayer;
using nlohmann::json;
using nlohmann::ordered_json;

[[noreturn]] void Fail(const std::string& field, const std::string& what) { throw WorldError(field + ": " + what); }

// A field .set cannot change, and why.
struct Fixed {
    const char* field;
    const char* reason;
};

// The record with one field set from the value as typed after .set: JSON,
// except that where the record holds text (or, in `nullable`, nothing)
// unquoted text is taken as it is, and "none" or "null" there is nothing.
template <typename Record, std::size_t N>
Record WithField(const Record& record, const char* what, const Fixed (&fixed)[N], const std::string& field,
                 const std::string& typed, const char* nullable = "") {
    ordered_json object = harness::RecordJson(record);
    if (!object.contains(field)) throw harness::NotAField(field, what);
    for (const Fixed& f : fixed) {
        if (field == f.field) Fail(field, f.reason);
    }
    ordered_json& slot = object[field];
    const bool quoted = !typed.empty() && typed.front() == '"';
    if (!quoted && field == nullable && (typed == "none" || typed == "null")) {
        slot = nullptr;
    } else if (!quoted && (slot.is_string() || field == nullable)) {
        slot = typed;
    } else {
        try {
            slot = ordered_json::parse(typed);
        } catch (const json::out_of_range&) {
            Fail(field, typed + " holds a number too large to be read (" + harness::WorldNumbers() + ")");
        } catch (const json::exception&) {
            Fail(field, typed + " is not a JSON value");
        }
    }
    Record changed;
    harness::ReadRecord(json(object), changed);
    return changed;
}

const Fixed kFixedPlayerFields[] = {{"name", "a player's name cannot change"}};
const Fixed kFixedActorFields[] = {{"id", "an actor's id cannot change"}, {"kind", "an actor's kind cannot change"}};
const Fixed kFixedWorldFields[] = {{"players", "the players change one at a time (.set NAME FIELD VALUE)"},
                                   {"actors", "the actors change one at a time (.set ID FIELD VALUE)"}};

WorldPlayer PlayerRecord(const sim::Player* player) { return {sim::SpecOf(player), sim::AimOf(player)}; }

// The world's own fields as the stand-in holds them, without its players and actors.
World WorldRecord() {
    World world;
    world.permissions_module = sim::PermissionsModulePresent();
    return world;
}

}  // namespace

nlohmann::ordered_json DescribeWorld() {
    World world = WorldRecord();
    for (const sim::Player* player : sim::Players()) world.players.push_back(PlayerRecord(player));
    for (const sim::Actor* actor : sim::Actors()) world.actors.push_back(sim::SpecOf(actor));
    return harness::RecordJson(world);
}

void SetPlayerField(sim::Player* player, const std::string& field, const std::string& typed) {
    const WorldPlayer was = PlayerRecord(player);
    const WorldPlayer record = WithField(was, "player", kFixedPlayerFields, field, typed, "aim");
    sim::Actor* target = record.aim.empty() ? nullptr : sim::FindActor(record.aim);
    if (!record.aim.empty() && target == nullptr) Fail(field, "no actor has the id \"" + record.aim + "\"");
    // One id a player, as in a world file; the empty id too, which the
    // Permissions stand-in would answer for whichever player holds it first.
    const std::string& eos_id = record.spec.eos_id;
    if (eos_id != was.spec.eos_id) {
        for (const sim::Player* other : sim::Players()) {
            if (other != player && sim::SpecOf(other).eos_id == eos_id)
                Fail(field, "two players would have the eos_id \"" + eos_id + "\"");
        }
    }
    sim::UpdatePlayer(player, record.spec);
    sim::SetAim(player, target);
}

void SetActorField(sim::Actor* actor, const std::string& field, const std::string& typed) {
    sim::UpdateActor(actor, WithField(sim::SpecOf(actor), "actor", kFixedActorFields, field, typed));
}

void SetWorldField(const std::string& field, const std::string& typed) {
    const World record = WithField(WorldRecord(), "world", kFixedWorldFields, field, typed);
    sim::SetPermissionsModule(record.permissions_module);
}

}  // namespace server
