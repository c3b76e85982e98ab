// Each record of a world file (a player, an actor, the world) has one
// from_json and one to_json, which world files are read through and the
// records written through (RecordJson).
#include "harness/world_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace harness {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// What is wrong with a value, and where inside it ("team", "[2]", or "" for
// the value itself).
struct FieldError {
    std::string where;
    std::string what;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw FieldError{where, what}; }

// The error again as found inside `outer`: a key joins with a point, an index
// without one.
[[noreturn]] void FailWithin(const std::string& outer, const FieldError& inner) {
    if (inner.where.empty()) Fail(outer, inner.what);
    Fail(inner.where.front() == '[' ? outer + inner.where : outer + "." + inner.where, inner.what);
}

// A key as an error names it: as it is when it is a plain word, else as a
// JSON string ("", "two words"), so that no key names nothing.
std::string KeyName(const std::string& key) {
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    return plain ? key : json(key).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A value as an error quotes it: its JSON, cut short when long.
std::string Shown(const json& value) {
    constexpr std::size_t kLongest = 40;
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
    return text;
}

WorldError Error(const FieldError& error, const std::string& whole) {
    return WorldError((error.where.empty() ? whole : error.where) + ": " + error.what);
}

// ---- values ---------------------------------------------------------------------

void Read(const json& value, bool& out) {
    if (!value.is_boolean()) Fail("", "must be true or false");
    out = value.get<bool>();
}

void Read(const json& value, std::string& out) {
    if (!value.is_string()) Fail("", "must be a string");
    out = value.get<std::string>();
}

constexpr auto kMinWhole = std::numeric_limits<std::int32_t>::min();
constexpr auto kMaxWhole = std::numeric_limits<std::int32_t>::max();
// What a world's whole number is (a team, a colour).
const std::string kWholeRange = "a whole number from " + std::to_string(kMinWhole) + " to " + std::to_string(kMaxWhole);
const std::string kTooLarge = "every number of a world is " + kWholeRange;

void Read(const json& value, std::int32_t& out) {
    constexpr auto kMin = kMinWhole;
    constexpr auto kMax = kMaxWhole;
    const std::string out_of_range = "is out of range: " + kWholeRange + ", not " + Shown(value);
    // A whole number too large for 64 bits arrives as a floating-point one.
    const bool whole_float = value.is_number_float() && std::isfinite(value.get<double>()) &&
                             std::trunc(value.get<double>()) == value.get<double>();
    if (whole_float && std::fabs(value.get<double>()) > kMax) Fail("", out_of_range);
    // 1e3 and 1000.0 are whole, but written as a world file writes none.
    if (whole_float) {
        Fail("", "must be " + kWholeRange + " in digits alone, not " + Shown(value) +
                     " (a number with a point or an exponent)");
    }
    if (!value.is_number_integer()) Fail("", "must be " + kWholeRange + ", not " + Shown(value));
    const bool in_range = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= kMax
                              : value.get<std::int64_t>() >= kMin && value.get<std::int64_t>() <= kMax;
    if (!in_range) Fail("", out_of_range);
    out = static_cast<std::int32_t>(value.get<std::int64_t>());
}

// Each item as Read reads it, an error naming the item's index.
template <typename Item>
void ReadItems(const json& value, Item* items) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        try {
            Read(value[i], items[i]);
        } catch (const FieldError& error) {
            FailWithin("[" + std::to_string(i) + "]", error);
        }
    }
}

void Read(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) Fail("", "must be a list of strings");
    out.assign(value.size(), std::string());
    ReadItems(value, out.data());
}

void Read(const json& value, std::array<std::int32_t, 6>& out) {
    if (!value.is_array() || value.size() != out.size()) Fail("", "must be a list of 6 whole numbers");
    ReadItems(value, out.data());
}

const char* KindName(sim::ActorKind kind) {
    switch (kind) {
        case sim::ActorKind::Creature: return "creature";
        case sim::ActorKind::Structure: return "structure";
        case sim::ActorKind::Character: return "character";
    }
    return "creature";
}

void Read(const json& value, sim::ActorKind& out) {
    std::string name;
    Read(value, name);
    for (auto kind : {sim::ActorKind::Creature, sim::ActorKind::Structure, sim::ActorKind::Character}) {
        if (name == KindName(kind)) {
            out = kind;
            return;
        }
    }
    Fail("", "must be \"creature\", \"structure\" or \"character\", not \"" + name + "\"");
}

// Reads one field of a record; an error names the field.
template <typename T>
void ReadField(const std::string& key, const json& value, T& out) {
    try {
        Read(value, out);
    } catch (const FieldError& error) {
        FailWithin(key, error);
    }
}

std::string NotAFieldText(const char* record) {
    return std::string("is not a") + (record[0] == 'a' ? "n " : " ") + record + " field";
}

[[noreturn]] void FailUnknown(const std::string& key, const char* record) { Fail(KeyName(key), NotAFieldText(record)); }

// ---- the records ------------------------------------------------------------------

void from_json(const json& object, WorldPlayer& player) {
    if (!object.is_object()) Fail("", "must be an object");
    if (!object.contains("name")) Fail("", "needs a \"name\"");
    sim::PlayerSpec& spec = player.spec;
    for (const auto& [key, value] : object.items()) {
        if (key == "name") {
            ReadField(key, value, spec.name);
        } else if (key == "eos_id") {
            ReadField(key, value, spec.eos_id);
        } else if (key == "team") {
            ReadField(key, value, spec.team);
        } else if (key == "admin") {
            ReadField(key, value, spec.admin);
        } else if (key == "permissions") {
            ReadField(key, value, spec.permissions);
        } else if (key == "aim") {
            // An actor's id, or null for nothing.
            if (value.is_null()) {
                player.aim.clear();
            } else {
                ReadField(key, value, player.aim);
            }
        } else if (key == "player_state") {
            ReadField(key, value, spec.player_state);
        } else if (key == "character") {
            ReadField(key, value, spec.character);
        } else {
            FailUnknown(key, "player");
        }
    }
}

void to_json(ordered_json& object, const WorldPlayer& player) {
    const sim::PlayerSpec& spec = player.spec;
    object = {{"name", spec.name},
              {"eos_id", spec.eos_id},
              {"team", spec.team},
              {"admin", spec.admin},
              {"permissions", spec.permissions},
              {"aim", player.aim.empty() ? ordered_json(nullptr) : ordered_json(player.aim)},
              {"player_state", spec.player_state},
              {"character", spec.character}};
}

void from_json(const json& object, sim::ActorSpec& actor) {
    if (!object.is_object()) Fail("", "must be an object");
    if (!object.contains("id")) Fail("", "needs an \"id\"");
    for (const auto& [key, value] : object.items()) {
        if (key == "id") {
            ReadField(key, value, actor.id);
        } else if (key == "kind") {
            ReadField(key, value, actor.kind);
        } else if (key == "tamed_name") {
            ReadField(key, value, actor.tamed_name);
        } else if (key == "name_tag") {
            ReadField(key, value, actor.name_tag);
        } else if (key == "team") {
            ReadField(key, value, actor.team);
        } else if (key == "dead") {
            ReadField(key, value, actor.dead);
        } else if (key == "colour_event") {
            ReadField(key, value, actor.colour_event);
        } else if (key == "colours") {
            ReadField(key, value, actor.colours);
        } else {
            FailUnknown(key, "actor");
        }
    }
}

void to_json(ordered_json& object, const sim::ActorSpec& actor) {
    object = {{"id", actor.id},
              {"kind", KindName(actor.kind)},
              {"tamed_name", actor.tamed_name},
              {"name_tag", actor.name_tag},
              {"team", actor.team},
              {"dead", actor.dead},
              {"colour_event", actor.colour_event},
              {"colours", actor.colours}};
}

template <typename Item>
void ReadList(const std::string& key, const json& list, std::vector<Item>& items) {
    if (!list.is_array()) Fail(key, "must be a list");
    items.assign(list.size(), Item());
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            from_json(list[i], items[i]);
        } catch (const FieldError& error) {
            FailWithin(key + "[" + std::to_string(i) + "]", error);
        }
    }
}

// The world's own fields first, then its players and its actors; then what
// holds between them: names, eos ids and actor ids are each one record's,
// and an aim names an actor.
void from_json(const json& object, World& world) {
    if (!object.is_object()) Fail("", "must be an object");
    for (const auto& [key, value] : object.items()) {
        if (key == "permissions_module") {
            ReadField(key, value, world.permissions_module);
        } else if (key != "players" && key != "actors") {
            FailUnknown(key, "world");
        }
    }
    if (object.contains("players")) ReadList("players", object["players"], world.players);
    if (object.contains("actors")) ReadList("actors", object["actors"], world.actors);

    std::unordered_set<std::string> names, eos_ids, ids;
    for (const auto& player : world.players) {
        if (!names.insert(player.spec.name).second)
            Fail("players", "two players are named \"" + player.spec.name + "\"");
        // An empty id is none given: the stand-in makes each player a unique one.
        if (!player.spec.eos_id.empty() && !eos_ids.insert(player.spec.eos_id).second)
            Fail("players", "two players have the eos_id \"" + player.spec.eos_id + "\"");
    }
    for (const auto& actor : world.actors) {
        if (!ids.insert(actor.id).second) Fail("actors", "two actors have the id \"" + actor.id + "\"");
    }
    for (const auto& player : world.players) {
        if (!player.aim.empty() && ids.count(player.aim) == 0) {
            Fail("players", "\"" + player.spec.name + "\" aims at \"" + player.aim + "\", which is no actor's id");
        }
    }
}

void to_json(ordered_json& object, const World& world) {
    object = ordered_json::object();
    ordered_json& players = object["players"] = ordered_json::array();
    for (const auto& player : world.players) to_json(players.emplace_back(), player);
    ordered_json& actors = object["actors"] = ordered_json::array();
    for (const auto& actor : world.actors) to_json(actors.emplace_back(), actor);
    object["permissions_module"] = world.permissions_module;
}

// Reads a world file's text for a key given twice in one object, which the
// parser would take last-wins without a word: a SAX reader of its own, which
// keeps only the keys of the objects open. `twice` is where the first such key
// stands ("players[0].team", "\"\"" for the world's key ""), "" when there is
// none (or the text is no JSON: the parser then says why). A number
// too large to read stops it: `too_large` then says where it stands, and
// `number` is its text.
struct KeysOnce {
    // One open object or list. The levels are kept and reused, so that a
    // file of many records costs no allocation a record.
    struct Level {
        bool object = false;
        std::vector<std::string> keys;         // an object's keys so far (a record has few)
        std::unordered_set<std::string> many;  // the same, once there are many
        long index = -1;                       // a list's last item
    };
    std::vector<Level> levels;
    std::size_t depth = 0;
    std::string twice;
    std::optional<std::string> too_large;
    std::string number;  // that number as written

    std::string Where() const {
        std::string where;
        for (std::size_t i = 0; i < depth; ++i) {
            const Level& level = levels[i];
            if (level.object) {
                if (!where.empty()) where += '.';
                where += KeyName(level.keys.back());
            } else {
                where += '[';
                where += std::to_string(level.index);
                where += ']';
            }
        }
        return where;
    }
    bool Value() {
        if (depth > 0 && !levels[depth - 1].object) ++levels[depth - 1].index;
        return true;
    }
    bool Open(bool object) {
        Value();
        if (depth == levels.size()) levels.emplace_back();
        Level& level = levels[depth++];
        level.object = object;
        level.keys.clear();
        level.many.clear();
        level.index = -1;
        return true;
    }
    bool Close() {
        --depth;
        return true;
    }

    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(json::number_integer_t) { return Value(); }
    bool number_unsigned(json::number_unsigned_t) { return Value(); }
    bool number_float(json::number_float_t, const std::string&) { return Value(); }
    bool string(std::string&) { return Value(); }
    bool binary(json::binary_t&) { return Value(); }
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(std::string& text) {
        Level& level = levels[depth - 1];
        constexpr std::size_t kFew = 16;  // looked through one by one; more go in a set
        bool again = false;
        if (level.keys.size() < kFew) {
            again = std::find(level.keys.begin(), level.keys.end(), text) != level.keys.end();
            if (level.keys.size() + 1 == kFew) level.many.insert(level.keys.begin(), level.keys.end());
        } else {
            again = level.many.count(text) != 0;
        }
        if (level.keys.size() >= kFew - 1) level.many.insert(text);
        level.keys.push_back(text);
        if (again && twice.empty()) twice = Where();
        return true;
    }
    bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& error) {
        if (dynamic_cast<const json::out_of_range*>(&error) != nullptr) {
            Value();  // where the number would have stood
            too_large = Where();
            number = token;
        }
        return false;
    }
};

}  // namespace

World ParseWorld(const json& document) {
    World world;
    ReadRecord(document, world);
    return world;
}

World ParseWorldText(const std::string& text) {
    try {
        KeysOnce keys;
        json::sax_parse(text, &keys);
        if (keys.too_large) {
            throw WorldError((keys.too_large->empty() ? "the world" : *keys.too_large) + ": " + keys.number +
                             " is a number too large to be read (" + kTooLarge + ")");
        }
        const json document = json::parse(text);
        if (!keys.twice.empty()) {
            throw WorldError(keys.twice + ": is given twice in one object (which of the two is meant cannot be told)");
        }
        return ParseWorld(document);
    } catch (const json::exception& error) {
        throw WorldError(std::string("not valid JSON: ") + error.what());
    }
}

void BuildWorld(const World& world) {
    sim::ResetWorld();
    sim::SetPermissionsModule(world.permissions_module);
    AddWorld(world);
}

AddedWorld AddWorld(const World& world) {
    AddedWorld added;
    for (const auto& player : world.players) added.players.push_back(sim::AddPlayer(player.spec));
    for (const auto& actor : world.actors) added.actors.push_back(sim::AddActor(actor));
    std::unordered_map<std::string_view, sim::Actor*> by_id;
    for (std::size_t i = 0; i < world.actors.size(); ++i) by_id.emplace(world.actors[i].id, added.actors[i]);
    for (std::size_t i = 0; i < world.players.size(); ++i) {
        if (!world.players[i].aim.empty()) sim::SetAim(added.players[i], by_id.at(world.players[i].aim));
    }
    return added;
}

nlohmann::ordered_json RecordJson(const WorldPlayer& player) {
    ordered_json object;
    to_json(object, player);
    return object;
}

nlohmann::ordered_json RecordJson(const sim::ActorSpec& actor) {
    ordered_json object;
    to_json(object, actor);
    return object;
}

nlohmann::ordered_json RecordJson(const World& world) {
    ordered_json object;
    to_json(object, world);
    return object;
}

namespace {

template <typename Record>
void Reading(const json& object, Record& out, const std::string& whole) {
    try {
        from_json(object, out);
    } catch (const FieldError& error) {
        throw Error(error, whole);
    }
}

}  // namespace

void ReadRecord(const json& object, WorldPlayer& out) { Reading(object, out, "the player"); }
void ReadRecord(const json& object, sim::ActorSpec& out) { Reading(object, out, "the actor"); }
void ReadRecord(const json& object, World& out) { Reading(object, out, "the world"); }

WorldError NotAField(const std::string& key, const char* record) {
    return WorldError(KeyName(key) + ": " + NotAFieldText(record));
}

const std::string& WorldNumbers() { return kTooLarge; }

}  // namespace harness
