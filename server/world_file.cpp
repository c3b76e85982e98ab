/*
 * Carries a world between JSON text, World records and the live simulation. One table for each
 * kind of record lists its fields, and parsing, describing and .set all go through those tables,
 * so a field is added as one row. ParseWorld checks a whole document, references included, before
 * BuildWorld replaces the live world with it. The Set functions copy the live record, change the
 * copy and write it back only once the value has been accepted. A refused value ends in a
 * WorldError that names its place, such as players[0].team.
 */
#include "server/world_file.h"

#include <functional>
#include <limits>
#include <optional>
#include <unordered_set>

#include "server/input.h"

#include "server/utf8_path.h"

namespace server {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Being noreturn lets functions such as Kind end in a call to it without a return value.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw WorldError(where + ": " + what); }

bool Bool(const json& value, const std::string& where) {
    if (!value.is_boolean()) Fail(where, "must be true or false");
    return value.get<bool>();
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a string");
    return value.get<std::string>();
}

// Takes JSON integers only: 5 passes, while 5.0 is a floating-point number to the parser and is
// refused.
std::int32_t Int32(const json& value, const std::string& where) {
    if (!value.is_number_integer()) Fail(where, "must be a whole number");
    // The parser stores non-negative integers as unsigned, so they are compared as unsigned. Read
    // as signed, 18446744073709551615 would turn into -1 and pass the range test.
    const bool in_range = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                              : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                    value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!in_range) Fail(where, "must fit in 32 bits");
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

// Each item is checked under its own index, so a bad second entry is told as permissions[1] and
// not just as the list.
std::vector<std::string> TextList(const json& value, const std::string& where) {
    if (!value.is_array()) Fail(where, "must be a list of strings");
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < value.size(); ++i)
        texts.push_back(Text(value[i], where + "[" + std::to_string(i) + "]"));
    return texts;
}

// The size is fixed, so a shorter list is refused and not filled up with zeros.
std::array<std::int32_t, 6> Colours(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 6) Fail(where, "must be a list of 6 whole numbers");
    std::array<std::int32_t, 6> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = Int32(value[i], where + "[" + std::to_string(i) + "]");
    return colours;
}

const char* KindName(sim::ActorKind kind) {
    switch (kind) {
        case sim::ActorKind::Creature: return "creature";
        case sim::ActorKind::Structure: return "structure";
        case sim::ActorKind::Character: return "character";
    }
    // Reached only by a value outside the enumeration; the three kinds return above.
    return "creature";
}

// Compares with KindName's words, so reading and showing use one spelling. A new kind has to be
// added to this list and to KindName, and to the error text.
sim::ActorKind Kind(const json& value, const std::string& where) {
    const std::string name = Text(value, where);
    for (auto kind : {sim::ActorKind::Creature, sim::ActorKind::Structure, sim::ActorKind::Character}) {
        if (name == KindName(kind)) return kind;
    }
    Fail(where, "must be \"creature\", \"structure\" or \"character\", not \"" + name + "\"");
}

// Hands back the same reference; the callers here use it for its check alone.
const json& Object(const json& value, const std::string& where) {
    if (!value.is_object()) Fail(where, "must be an object");
    return value;
}

// ---- the fields, each said once ---------------------------------------------
// How a field's value reads from JSON, shows as JSON, and is taken when typed
// after .set unquoted (text as typed; nothing: read the typed text as JSON).

struct TextValue {
    using Type = std::string;
    static Type Read(const json& value, const std::string& where) { return Text(value, where); }
    static ordered_json Show(const Type& text) { return text; }
    // Typed text is taken literally, so a name typed as 5 or true stays text and needs no quotes.
    static std::optional<json> Typed(const std::string& raw) { return json(raw); }
};

struct WholeValue {
    using Type = std::int32_t;
    static Type Read(const json& value, const std::string& where) { return Int32(value, where); }
    static ordered_json Show(Type number) { return number; }
    // Nothing returned sends the typed text to the JSON parser, so 1001 arrives as a number and
    // passes Int32.
    static std::optional<json> Typed(const std::string&) { return std::nullopt; }
};

struct FlagValue {
    using Type = bool;
    static Type Read(const json& value, const std::string& where) { return Bool(value, where); }
    static ordered_json Show(Type flag) { return flag; }
    static std::optional<json> Typed(const std::string&) { return std::nullopt; }
};

struct TextListValue {
    using Type = std::vector<std::string>;
    static Type Read(const json& value, const std::string& where) { return TextList(value, where); }
    static ordered_json Show(const Type& texts) { return texts; }
    // A list is typed as JSON, such as ["a", "b"], with its brackets and quotes.
    static std::optional<json> Typed(const std::string&) { return std::nullopt; }
};

struct ColoursValue {
    using Type = std::array<std::int32_t, 6>;
    static Type Read(const json& value, const std::string& where) { return Colours(value, where); }
    static ordered_json Show(const Type& colours) { return colours; }
    static std::optional<json> Typed(const std::string&) { return std::nullopt; }
};

struct KindValue {
    using Type = sim::ActorKind;
    static Type Read(const json& value, const std::string& where) { return Kind(value, where); }
    static ordered_json Show(Type kind) { return KindName(kind); }
    static std::optional<json> Typed(const std::string& raw) { return json(raw); }
};

// An actor's id, or nothing: null in the file, "none" when typed.
struct AimValue {
    using Type = std::string;
    // Null and "" both become the empty string, which means no aim throughout this code; it is
    // never looked up as an id.
    static Type Read(const json& value, const std::string& where) { return value.is_null() ? "" : Text(value, where); }
    static ordered_json Show(const Type& aim) { return aim.empty() ? ordered_json(nullptr) : ordered_json(aim); }
    static std::optional<json> Typed(const std::string& raw) {
        // Only the unquoted words clear the aim. Typed in quotes, "none" skips this function and
        // is read as the id of an actor.
        return raw == "none" || raw == "null" ? json(nullptr) : json(raw);
    }
};

// Wraps one field of a Record as functions, so fields of different types fit in one table. The
// functions take a Record by non-const reference, so even showing needs a record that can be
// changed, such as a local copy.
template <typename Record>
struct Field {
    // The key in the world file and the word after the id in .set.
    const char* name;
    const char* fixed;  // why .set cannot change it; null when it can
    // Checks the JSON value and stores it; the last argument is the place named in errors.
    std::function<void(Record&, const json&, const std::string&)> read;
    std::function<ordered_json(Record&)> show;
    std::function<std::optional<json>(const std::string&)> typed;
};

// One row of a table: the field's name, where it lives in the record and
// how its value is written.
template <typename Value, typename Record, typename Access>
Field<Record> Row(const char* name, Access access, const char* fixed = nullptr) {
    // The one accessor serves both ways: it returns a reference, which read assigns to and show
    // reads from. Value::Read runs before the assignment, so when it throws the field keeps its
    // old value.
    return {name, fixed,
            [access](Record& record, const json& value, const std::string& where) {
                access(record) = Value::Read(value, where);
            },
            [access](Record& record) { return Value::Show(access(record)); }, &Value::Typed};
}

// The world-file fields of a player, in the order .show writes them.
const std::vector<Field<WorldPlayer>>& PlayerFields() {
    using P = WorldPlayer;
    // Built once, at the first call, and shared after that. The accessors return auto& because a
    // plain auto would return a copy, and reading would then change nothing in the record.
    static const std::vector<Field<P>> fields = {
        Row<TextValue, P>(
            "name", [](P & p) -> auto& { return p.spec.name; }, "a player's name cannot change"),
        Row<TextValue, P>(
            "eos_id", [](P & p) -> auto& { return p.spec.eos_id; }),
        Row<WholeValue, P>(
            "team", [](P & p) -> auto& { return p.spec.team; }),
        Row<FlagValue, P>(
            "admin", [](P & p) -> auto& { return p.spec.admin; }),
        Row<TextListValue, P>(
            "permissions", [](P & p) -> auto& { return p.spec.permissions; }),
        Row<AimValue, P>(
            "aim", [](P & p) -> auto& { return p.aim; }),
        Row<FlagValue, P>(
            "player_state", [](P & p) -> auto& { return p.spec.player_state; }),
        Row<FlagValue, P>(
            "character", [](P & p) -> auto& { return p.spec.character; }),
    };
    return fields;
}

const std::vector<Field<sim::ActorSpec>>& ActorFields() {
    using A = sim::ActorSpec;
    // The id and kind can be read from a file but not changed by .set: their rows carry a reason,
    // which SetField gives as the error.
    static const std::vector<Field<A>> fields = {
        Row<TextValue, A>(
            "id", [](A & a) -> auto& { return a.id; }, "an actor's id cannot change"),
        Row<KindValue, A>(
            "kind", [](A & a) -> auto& { return a.kind; }, "an actor's kind cannot change"),
        Row<TextValue, A>(
            "tamed_name", [](A & a) -> auto& { return a.tamed_name; }),
        Row<TextValue, A>(
            "name_tag", [](A & a) -> auto& { return a.name_tag; }),
        Row<WholeValue, A>(
            "team", [](A & a) -> auto& { return a.team; }),
        Row<FlagValue, A>(
            "dead", [](A & a) -> auto& { return a.dead; }),
        Row<FlagValue, A>(
            "colour_event", [](A & a) -> auto& { return a.colour_event; }),
        Row<ColoursValue, A>(
            "colours", [](A & a) -> auto& { return a.colours; }),
    };
    return fields;
}

// The fields of the world itself, beside its "players" and "actors".
const std::vector<Field<World>>& WorldFields() {
    // Holds only the world's plain values; the two lists are parsed by ParseList and checked
    // against each other in ParseWorld.
    static const std::vector<Field<World>> fields = {
        Row<FlagValue, World>(
            "permissions_module", [](World & w) -> auto& { return w.permissions_module; }),
    };
    return fields;
}

// The pointer leads into the table, which is static and so stays valid; null means no such field.
template <typename Record>
const Field<Record>* FindField(const std::vector<Field<Record>>& fields, const std::string& name) {
    for (const auto& field : fields) {
        if (name == field.name) return &field;
    }
    return nullptr;
}

template <typename Record>
ordered_json Show(const std::vector<Field<Record>>& fields, Record& record) {
    // An ordered object keeps its keys as inserted, so the output follows the table and not the
    // alphabet.
    ordered_json object = ordered_json::object();
    for (const auto& field : fields) object[field.name] = field.show(record);
    return object;
}

// Reads the listed fields of a JSON object into the record; `what` names the
// record in errors ("player").
template <typename Record>
void ReadFields(const std::vector<Field<Record>>& fields, const json& object, const std::string& where,
                const char* what, Record& record, const std::unordered_set<std::string>& also = {}) {
    for (const auto& [key, value] : object.items()) {
        // Builds the path for errors: players[0] and team give players[0].team, while at the top
        // level, where the place is empty, the key stands alone.
        const std::string at = where.empty() ? key : where + "." + key;
        if (const Field<Record>* field = FindField(fields, key)) {
            // Only keys present in the object are read, so a field left out keeps the record's
            // default.
            field->read(record, value, at);
        } else if (also.count(key) == 0) {
            // An unknown key is an error, so a misspelt field is not silently dropped. Keys in
            // `also` are let through for the caller to read.
            Fail(at, std::string("is not a") + (what[0] == 'a' ? "n " : " ") + what + " field");
        }
    }
}

// .set: the typed value read as its field reads it, into a copy of the record.
template <typename Record>
void SetField(const std::vector<Field<Record>>& fields, const char* what, const std::string& name,
              const std::string& typed, Record& record) {
    const Field<Record>* field = FindField(fields, name);
    if (field == nullptr) Fail(name, std::string("is not a") + (what[0] == 'a' ? "n " : " ") + what + " field");
    // Tested before the value is looked at, so a fixed field is refused whatever was typed.
    if (field->fixed != nullptr) Fail(name, field->fixed);
    std::optional<json> value;
    // A leading quote means a JSON string whatever the field's type, so "" sets a text to empty.
    // Without it the field chooses: Big Red is taken as text for tamed_name, while true for dead
    // gives nothing and is parsed below.
    if (typed.empty() || typed.front() != '"') value = field->typed(typed);
    if (!value) {
        try {
            value = json::parse(typed);
        } catch (const json::exception&) {
            Fail(name, typed + " is not a JSON value");
        }
    }
    // May still refuse the value: "abc" in quotes is valid JSON but no team. The same reader
    // serves the world file, so both keep the same rules.
    field->read(record, *value, name);
}

WorldPlayer ParsePlayer(const json& object, const std::string& where) {
    Object(object, where);
    // The other player fields may be left out, but the name is how a player is found and told
    // apart from the rest.
    if (!object.contains("name")) Fail(where, "needs a \"name\"");
    WorldPlayer player;
    ReadFields(PlayerFields(), object, where, "player", player);
    return player;
}

sim::ActorSpec ParseActor(const json& object, const std::string& where) {
    Object(object, where);
    // Aims and .set refer to an actor by its id, so it has no default.
    if (!object.contains("id")) Fail(where, "needs an \"id\"");
    sim::ActorSpec actor;
    ReadFields(ActorFields(), object, where, "actor", actor);
    return actor;
}

template <typename Item, typename Parse>
std::vector<Item> ParseList(const json& document, const char* key, Parse parse) {
    std::vector<Item> items;
    // A list left out counts as empty. The test also has to come first, because indexing a const
    // JSON object with a key it lacks is undefined.
    if (!document.contains(key)) return items;
    const json& list = document[key];
    if (!list.is_array()) Fail(key, "must be a list");
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        items.push_back(parse(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    return items;
}

// The aim is not part of the simulation's player spec, so it is fetched separately and put beside
// it.
WorldPlayer PlayerRecord(const sim::Player* player) { return {sim::SpecOf(player), sim::AimOf(player)}; }

// Null stands for no aim; an id that matches no actor throws and is not turned into null.
sim::Actor* AimedActor(const std::string& aim, const std::string& where) {
    if (aim.empty()) return nullptr;
    sim::Actor* target = sim::FindActor(aim);
    if (target == nullptr) Fail(where, "no actor has the id \"" + aim + "\"");
    return target;
}

}  // namespace

World ParseWorld(const json& document) {
    Object(document, "the world");
    World world;
    // The two list keys are named here only so that they are not refused as unknown fields.
    ReadFields(WorldFields(), document, "", "world", world, {"players", "actors"});
    world.players = ParseList<WorldPlayer>(document, "players", ParsePlayer);
    world.actors = ParseList<sim::ActorSpec>(document, "actors", ParseActor);

    std::unordered_set<std::string> names, ids;
    for (const auto& player : world.players) {
        // insert reports false for a name already in the set. Names have to be unique because
        // BuildWorld finds each player again by name.
        if (!names.insert(player.spec.name).second)
            Fail("players", "two players are named \"" + player.spec.name + "\"");
    }
    for (const auto& actor : world.actors) {
        if (!ids.insert(actor.id).second) Fail("actors", "two actors have the id \"" + actor.id + "\"");
    }
    // Runs once all ids are collected, so a player may aim at any actor in the file, whatever the
    // order of the two lists.
    for (const auto& player : world.players) {
        if (!player.aim.empty() && ids.count(player.aim) == 0) {
            Fail("players", "\"" + player.spec.name + "\" aims at \"" + player.aim + "\", which is no actor's id");
        }
    }
    return world;
}

World ReadWorldFile(const std::string& path) {
    std::string text;
    try {
        text = ReadInputFile(path, "world file");
    } catch (const InputError& error) {
        // The reader was given the path and the kind of file for its message, so no prefix is
        // added here as it is below.
        throw WorldError(error.what());
    }
    try {
        return ParseWorld(json::parse(text));
    } catch (const json::exception& error) {
        // Syntax errors come as the JSON library's own exception type; turning them into
        // WorldError leaves callers one type to catch.
        throw WorldError("world file " + path + ": not valid JSON: " + error.what());
    } catch (const WorldError& error) {
        throw WorldError("world file " + path + ": " + error.what());
    }
}

// Made in code and not passed through ParseWorld, so its names, ids and aim have to agree by hand:
// Ada aims at Rexy, which is the id of the first actor. Fields not set here keep their defaults,
// such as the raptor's team.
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

// Expects a world that has unique names and aims that match an actor, as ParseWorld ensures, since
// the lookups below are not checked.
void BuildWorld(const World& world) {
    sim::ResetWorld();
    sim::SetPermissionsModule(world.permissions_module);
    for (const auto& player : world.players) sim::AddPlayer(player.spec);
    for (const auto& actor : world.actors) sim::AddActor(actor);
    // Aims wait for a second pass over the players, because the actors they refer to are added
    // only after the first.
    for (const auto& player : world.players) {
        if (!player.aim.empty()) sim::SetAim(sim::FindPlayer(player.spec.name), sim::FindActor(player.aim));
    }
}

nlohmann::ordered_json DescribeWorld() {
    ordered_json players = ordered_json::array();
    for (const sim::Player* player : sim::Players()) {
        // A local copy, because the table's functions need a record they could change; the live
        // player is untouched.
        WorldPlayer record = PlayerRecord(player);
        players.push_back(Show(PlayerFields(), record));
    }
    ordered_json actors = ordered_json::array();
    for (const sim::Actor* actor : sim::Actors()) {
        sim::ActorSpec record = sim::SpecOf(actor);
        actors.push_back(Show(ActorFields(), record));
    }
    World world;
    world.permissions_module = sim::PermissionsModulePresent();
    ordered_json described = {{"players", players}, {"actors", actors}};
    const ordered_json fields = Show(WorldFields(), world);
    // The world's own fields are added after the two lists, so they come last in the output.
    for (const auto& [key, value] : fields.items()) described[key] = value;
    return described;
}

void SetPlayerField(sim::Player* player, const std::string& field, const std::string& typed) {
    WorldPlayer record = PlayerRecord(player);
    SetField(PlayerFields(), "player", field, typed, record);
    // The aim is looked up before anything is written, so an unknown id throws and leaves the live
    // player as it was.
    sim::Actor* target = AimedActor(record.aim, field);
    sim::UpdatePlayer(player, record.spec);
    // Set again after each change, whichever field it was, since the spec written above does not
    // hold the aim.
    sim::SetAim(player, target);
}

void SetActorField(sim::Actor* actor, const std::string& field, const std::string& typed) {
    // Starts from the live values, so the update writes back the other fields as they were and
    // changes only the named one.
    sim::ActorSpec record = sim::SpecOf(actor);
    SetField(ActorFields(), "actor", field, typed, record);
    sim::UpdateActor(actor, record);
}

void SetWorldField(const std::string& field, const std::string& typed) {
    // A scratch record: only the world's own field is filled in and written back, and its empty
    // lists are never used.
    World world;
    world.permissions_module = sim::PermissionsModulePresent();
    SetField(WorldFields(), "world", field, typed, world);
    sim::SetPermissionsModule(world.permissions_module);
}

}  // namespace server
