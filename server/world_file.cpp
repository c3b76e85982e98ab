#include "server/world_file.h"

#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "server/utf8_path.h"

namespace server {

namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw WorldError(where + ": " + what); }

bool Bool(const json& value, const std::string& where) {
    if (!value.is_boolean()) Fail(where, "must be true or false");
    return value.get<bool>();
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a string");
    return value.get<std::string>();
}

std::int32_t Int32(const json& value, const std::string& where) {
    if (!value.is_number_integer()) Fail(where, "must be a whole number");
    const bool in_range = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                              : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                    value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!in_range) Fail(where, "must fit in 32 bits");
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

std::string AimText(const json& value, const std::string& where) {
    if (value.is_null()) return "";
    return Text(value, where);
}

std::vector<std::string> TextList(const json& value, const std::string& where) {
    if (!value.is_array()) Fail(where, "must be a list of strings");
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < value.size(); ++i) texts.push_back(Text(value[i], where + "[" + std::to_string(i) + "]"));
    return texts;
}

std::array<std::int32_t, 6> Colours(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 6) Fail(where, "must be a list of 6 whole numbers");
    std::array<std::int32_t, 6> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = Int32(value[i], where + "[" + std::to_string(i) + "]");
    return colours;
}

const char* KindName(sim::ActorKind kind) {
    switch (kind) {
        case sim::ActorKind::Creature: return "creature";
        case sim::ActorKind::Structure: return "structure";
        case sim::ActorKind::Character: return "character";
    }
    return "creature";
}

sim::ActorKind Kind(const json& value, const std::string& where) {
    const std::string name = Text(value, where);
    for (auto kind : {sim::ActorKind::Creature, sim::ActorKind::Structure, sim::ActorKind::Character}) {
        if (name == KindName(kind)) return kind;
    }
    Fail(where, "must be \"creature\", \"structure\" or \"character\", not \"" + name + "\"");
}

const json& Object(const json& value, const std::string& where) {
    if (!value.is_object()) Fail(where, "must be an object");
    return value;
}

WorldPlayer ParsePlayer(const json& object, const std::string& where) {
    Object(object, where);
    if (!object.contains("name")) Fail(where, "needs a \"name\"");
    WorldPlayer player;
    for (const auto& [key, value] : object.items()) {
        const std::string at = where + "." + key;
        if (key == "name") player.spec.name = Text(value, at);
        else if (key == "eos_id") player.spec.eos_id = Text(value, at);
        else if (key == "team") player.spec.team = Int32(value, at);
        else if (key == "admin") player.spec.admin = Bool(value, at);
        else if (key == "permissions") player.spec.permissions = TextList(value, at);
        else if (key == "aim") player.aim = AimText(value, at);
        else if (key == "player_state") player.spec.player_state = Bool(value, at);
        else if (key == "character") player.spec.character = Bool(value, at);
        else Fail(at, "is not a player field");
    }
    return player;
}

sim::ActorSpec ParseActor(const json& object, const std::string& where) {
    Object(object, where);
    if (!object.contains("id")) Fail(where, "needs an \"id\"");
    sim::ActorSpec actor;
    for (const auto& [key, value] : object.items()) {
        const std::string at = where + "." + key;
        if (key == "id") actor.id = Text(value, at);
        else if (key == "kind") actor.kind = Kind(value, at);
        else if (key == "tamed_name") actor.tamed_name = Text(value, at);
        else if (key == "name_tag") actor.name_tag = Text(value, at);
        else if (key == "team") actor.team = Int32(value, at);
        else if (key == "dead") actor.dead = Bool(value, at);
        else if (key == "colour_event") actor.colour_event = Bool(value, at);
        else if (key == "colours") actor.colours = Colours(value, at);
        else Fail(at, "is not an actor field");
    }
    return actor;
}

template <typename Item, typename Parse>
std::vector<Item> ParseList(const json& document, const char* key, Parse parse) {
    std::vector<Item> items;
    if (!document.contains(key)) return items;
    const json& list = document[key];
    if (!list.is_array()) Fail(key, "must be a list");
    for (std::size_t i = 0; i < list.size(); ++i) items.push_back(parse(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return items;
}

}  // namespace

World ParseWorld(const json& document) {
    Object(document, "the world");
    for (const auto& [key, value] : document.items()) {
        if (key != "players" && key != "actors" && key != "permissions_module") Fail(key, "is not a world field");
    }
    World world;
    world.players = ParseList<WorldPlayer>(document, "players", ParsePlayer);
    world.actors = ParseList<sim::ActorSpec>(document, "actors", ParseActor);
    if (document.contains("permissions_module")) world.permissions_module = Bool(document["permissions_module"], "permissions_module");

    std::set<std::string> names, ids;
    for (const auto& player : world.players) {
        if (!names.insert(player.spec.name).second) Fail("players", "two players are named \"" + player.spec.name + "\"");
    }
    for (const auto& actor : world.actors) {
        if (!ids.insert(actor.id).second) Fail("actors", "two actors have the id \"" + actor.id + "\"");
    }
    for (const auto& player : world.players) {
        if (!player.aim.empty() && ids.count(player.aim) == 0) {
            Fail("players", "\"" + player.spec.name + "\" aims at \"" + player.aim + "\", which is no actor's id");
        }
    }
    return world;
}

World ReadWorldFile(const std::string& path) {
    std::ifstream file(Utf8Path(path), std::ios::binary);
    if (!file) throw WorldError("world file " + path + ": cannot be read");
    std::stringstream text;
    text << file.rdbuf();
    try {
        return ParseWorld(json::parse(text.str()));
    } catch (const json::exception& error) {
        throw WorldError("world file " + path + ": not valid JSON: " + error.what());
    } catch (const WorldError& error) {
        throw WorldError("world file " + path + ": " + error.what());
    }
}

World BuiltInWorld() {
    World world;
    WorldPlayer ada;
    ada.spec.name = "Ada";
    ada.spec.team = 1001;
    ada.aim = "Rexy";
    world.players.push_back(ada);

    sim::ActorSpec rexy;
    rexy.id = "Rexy";
    rexy.tamed_name = "Rexy";
    rexy.name_tag = "Rex";
    rexy.team = 1001;
    sim::ActorSpec raptor;
    raptor.id = "Raptor";
    raptor.name_tag = "Raptor";
    sim::ActorSpec wall;
    wall.id = "Wall";
    wall.kind = sim::ActorKind::Structure;
    wall.team = 1001;
    world.actors = {rexy, raptor, wall};
    return world;
}

void BuildWorld(const World& world) {
    sim::ResetWorld();
    sim::SetPermissionsModule(world.permissions_module);
    for (const auto& player : world.players) sim::AddPlayer(player.spec);
    for (const auto& actor : world.actors) sim::AddActor(actor);
    for (const auto& player : world.players) {
        if (!player.aim.empty()) sim::SetAim(sim::FindPlayer(player.spec.name), sim::FindActor(player.aim));
    }
}

nlohmann::ordered_json DescribeWorld() {
    nlohmann::ordered_json players = nlohmann::ordered_json::array();
    for (sim::Player* player : sim::Players()) {
        const sim::PlayerSpec spec = sim::SpecOf(player);
        const std::string aim = sim::AimOf(player);
        players.push_back({{"name", spec.name},
                           {"eos_id", spec.eos_id},
                           {"team", spec.team},
                           {"admin", spec.admin},
                           {"permissions", spec.permissions},
                           {"aim", aim.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(aim)},
                           {"player_state", spec.player_state},
                           {"character", spec.character}});
    }
    nlohmann::ordered_json actors = nlohmann::ordered_json::array();
    for (sim::Actor* actor : sim::Actors()) {
        const sim::ActorSpec spec = sim::SpecOf(actor);
        actors.push_back({{"id", spec.id},
                          {"kind", KindName(spec.kind)},
                          {"tamed_name", spec.tamed_name},
                          {"name_tag", spec.name_tag},
                          {"team", spec.team},
                          {"dead", spec.dead},
                          {"colour_event", spec.colour_event},
                          {"colours", sim::Colours(actor)}});
    }
    return {{"players", players}, {"actors", actors}, {"permissions_module", sim::PermissionsModulePresent()}};
}

void SetPlayerField(sim::Player* player, const std::string& field, const json& value) {
    if (field == "eos_id") sim::SetEosId(player, Text(value, field));
    else if (field == "team") sim::SetTeam(player, Int32(value, field));
    else if (field == "admin") sim::SetAdmin(player, Bool(value, field));
    else if (field == "player_state") sim::SetPlayerState(player, Bool(value, field));
    else if (field == "character") sim::SetCharacter(player, Bool(value, field));
    else if (field == "aim") {
        const std::string aim = AimText(value, field);
        sim::Actor* target = aim.empty() ? nullptr : sim::FindActor(aim);
        if (!aim.empty() && target == nullptr) Fail(field, "no actor has the id \"" + aim + "\"");
        sim::SetAim(player, target);
    } else if (field == "permissions") {
        const std::vector<std::string> wanted = TextList(value, field);
        for (const auto& held : sim::SpecOf(player).permissions) sim::Revoke(player, held);
        for (const auto& permission : wanted) sim::Grant(player, permission);
    } else if (field == "name") {
        Fail(field, "a player's name cannot change");
    } else {
        Fail(field, "is not a player field");
    }
}

void SetActorField(sim::Actor* actor, const std::string& field, const json& value) {
    if (field == "tamed_name") sim::SetTamedName(actor, Text(value, field));
    else if (field == "name_tag") sim::SetNameTag(actor, Text(value, field));
    else if (field == "team") sim::SetTeam(actor, Int32(value, field));
    else if (field == "dead") sim::SetDead(actor, Bool(value, field));
    else if (field == "colour_event") sim::SetColourEvent(actor, Bool(value, field));
    else if (field == "colours") sim::SetColours(actor, Colours(value, field));
    else if (field == "id" || field == "kind") Fail(field, "an actor's " + field + " cannot change");
    else Fail(field, "is not an actor field");
}

}  // namespace server
