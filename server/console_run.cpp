/*
 * Turns input lines into actions on a session and its simulated world, and the host's records into
 * printed events. Run sorts each line into a skipped line, an end of the run, a directive or a
 * chat line; Directive cuts its line up with Tokens before it acts. Results mostly come back
 * another way: the listener set in the constructor receives the host's entries as they happen and
 * hands the printer those that HostEvent turns into events. That listener shares faulted_,
 * loading_ and load_error_ with Load and Finish, so it has to stay set until the last unload is
 * over.
 */
#include "server/console_run.h"

#include <cctype>
#include <iostream>
#include <optional>
#include <vector>

#include "harness/host_names.h"
#include "harness/world.h"
#include "harness/world_file.h"
#include "server/console_text.h"
#include "server/world_edit.h"

namespace server {

const char* const kHelpText =
    "Input lines:\n"
    "  NAME: TEXT                 player NAME sends the chat line TEXT (any other line: the first player)\n"
    "  .aim NAME ACTOR|none       NAME aims at the actor ACTOR, or at nothing\n"
    "  .set ID FIELD VALUE        a world-file field of a player or an actor (.set world permissions_module false)\n"
    "  .grant NAME PERMISSION     .revoke NAME PERMISSION\n"
    "  .show                      the world as it is now\n"
    "  .unload  .load             unload the plugin module; load it again (reading the config again)\n"
    "  .help  .quit               this text; end the run (so does the end of input)\n"
    "  # ...                      a comment; blank lines are skipped\n"
    "Names with spaces go in double quotes: .aim \"Ada Lovelace\" Rexy\n";

namespace {

struct Token {
    std::string text;
    std::size_t begin = 0, end = 0;  // where it stands in the line
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a directive at blanks; a token in double quotes is a JSON string,
// and an unquoted token starting with '#' begins a comment.
std::optional<std::vector<Token>> Tokens(const std::string& line, std::string* error) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        // A '#' counts only where a token would start: a#b stays one token, while in "a #b"
        // everything from '#' on is dropped.
        if (i >= line.size() || line[i] == '#') break;
        Token token;
        token.begin = i;
        if (line[i] == '"') {
            // A backslash takes the next character with it, so an escaped quote does not close the
            // name. A backslash at the very end moves k past the size, hence the test with >=
            // below.
            std::size_t k = i + 1;
            while (k < line.size() && line[k] != '"') k += line[k] == '\\' ? 2 : 1;
            if (k >= line.size()) {
                *error = "a quoted name has no closing quote";
                return std::nullopt;
            }
            try {
                // Both quotes are part of the piece parsed, which makes it a whole JSON string
                // whose escapes are decoded.
                token.text = nlohmann::json::parse(line.substr(i, k + 1 - i)).get<std::string>();
            } catch (const nlohmann::json::exception&) {
                *error = "bad quoted text " + line.substr(i, k + 1 - i);
                return std::nullopt;
            }
            // The closing quote ends the token even with no blank after it: "a"b gives the two
            // tokens a and b.
            i = k + 1;
        } else {
            while (i < line.size() && !IsBlank(line[i])) ++i;
            token.text = line.substr(token.begin, i - token.begin);
        }
        token.end = i;
        tokens.push_back(token);
    }
    return tokens;
}

// Bytes of UTF-8 letters can be negative as char, and std::isspace is undefined for such values,
// hence the casts.
std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

ConsoleRun::ConsoleRun(Printer& printer, harness::Session& session, bool tell_load_failures)
    : printer_(printer), session_(session), tell_load_failures_(tell_load_failures) {
    // Each entry is printed as it comes and let go: the host keeps nothing of
    // a run, however long.
    sim::SetRecordListener([this](const sim::Entry& entry) {
        // Noted before the conversion, so that Finish knows of the fault whatever is printed for
        // it.
        if (entry.op() == sim::Op::Fault) faulted_ = true;
        if (const std::optional<Event> event = HostEvent(entry)) {
            if (loading_ && (*event)["event"] == "log" && (*event)["logger"] != harness::kHostLogger &&
                ((*event)["level"] == "error" || (*event)["level"] == "critical")) {
                // A later error overwrites an earlier one, which leaves the last one logged during
                // the load.
                load_error_ = (*event)["text"].get<std::string>();
            }
            printer_.Print(*event);
        }
    });
}

// The listener holds this object's address and must not outlive it; a run that ends without Finish
// is covered here.
ConsoleRun::~ConsoleRun() { sim::SetRecordListener({}); }

bool ConsoleRun::Load() {
    load_error_.clear();
    loading_ = true;
    const bool loaded = session_.Load();
    loading_ = false;
    if (loaded) return true;
    // Dereferenced unchecked: the session must hold a failure whenever its Load returns false.
    const LoadFailure& failure = *session_.LastLoadFailure();
    if (tell_load_failures_) {
        Tell(std::cerr, failure.reason + (failure.code ? " (" + WindowsErrorText(*failure.code) + ")" : "") +
                            (load_error_.empty() ? "" : "; the plugin logged the cause: " + load_error_));
    }
    return false;
}

void ConsoleRun::Unload() { session_.Unload(); }

bool ConsoleRun::Run(const std::string& line) {
    const std::string text = Trim(line);
    if (text.empty() || text.front() == '#') return true;
    // Tested before the general '.' case, because Directive does not know .quit. ".quit now" also
    // ends the run, while ".quitter" goes on to Directive and is unknown there.
    if (text == ".quit" || text.rfind(".quit ", 0) == 0 || text.rfind(".quit\t", 0) == 0) return false;
    if (text.front() == '.') {
        Directive(text);
    } else {
        // Chat gets the line untrimmed, so blanks around the text are sent along with it.
        Chat(line);
    }
    return true;
}

// Only the first ": " can split off a name, and only if a player has that name. "Ada: hi: you"
// makes Ada say "hi: you"; with no player called note, "note: hi" is said whole by the first
// player.
void ConsoleRun::Chat(const std::string& line) {
    sim::Player* player = nullptr;
    std::string text = line;
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) {
        if (sim::Player* named = sim::FindPlayer(line.substr(0, colon))) {
            player = named;
            text = line.substr(colon + 2);
        }
    }
    if (player == nullptr) {
        const std::vector<sim::Player*> players = sim::Players();
        if (players.empty()) return Error("the world has no player to send \"" + line + "\"");
        player = players.front();
    }
    session_.Chat(player, text);
}

void ConsoleRun::Directive(const std::string& line) {
    std::string error;
    const auto tokens = Tokens(line, &error);
    if (!tokens) return Error(error + ": " + line);
    // The line comes trimmed and starts with '.', so a first token exists. The count below
    // includes it: .aim with two arguments has three.
    const std::string& name = (*tokens)[0].text;
    const std::size_t count = tokens->size();
    auto usage = [&](const char* form) { Error(std::string("usage: ") + form + " (got: " + line + ")"); };
    // Reports a missing player itself, so callers just return on null.
    auto player = [&](const std::string& player_name) {
        sim::Player* found = sim::FindPlayer(player_name);
        if (found == nullptr) Error("no player is named \"" + player_name + "\"");
        return found;
    };

    if (name == ".help") {
        printer_.Note(kHelpText);
    } else if (name == ".show") {
        if (count != 1) return usage(".show");
        printer_.Print(WorldEvent(DescribeWorld()));
    } else if (name == ".load") {
        if (count != 1) return usage(".load");
        if (session_.Loaded()) return Error("the plugin module is loaded already (.unload first)");
        // Reached only when no module is loaded, so a refused .load does not run it. With none set
        // it is skipped, as calling an empty std::function throws.
        if (before_load_) {
            try {
                before_load_();
            } catch (const std::exception& failure) {
                return Error(std::string(failure.what()) + "; the plugin module stays unloaded");
            }
        }
        Load();
    } else if (name == ".unload") {
        if (count != 1) return usage(".unload");
        if (!session_.Loaded()) return Error("no plugin module is loaded");
        Unload();
    } else if (name == ".aim") {
        if (count != 3) return usage(".aim NAME ACTOR|none");
        sim::Player* who = player((*tokens)[1].text);
        if (who == nullptr) return;
        const std::string& target = (*tokens)[2].text;
        // Taken before the search for an actor, so "none" here never means an actor's id.
        if (target == "none") return sim::SetAim(who, nullptr);
        sim::Actor* actor = sim::FindActor(target);
        if (actor == nullptr) return Error("no actor has the id \"" + target + "\"");
        sim::SetAim(who, actor);
    } else if (name == ".grant" || name == ".revoke") {
        if (count != 3) return usage(name == ".grant" ? ".grant NAME PERMISSION" : ".revoke NAME PERMISSION");
        sim::Player* who = player((*tokens)[1].text);
        if (who == nullptr) return;
        const std::string& permission = (*tokens)[2].text;
        if (name == ".grant")
            harness::Grant(who, permission);
        else
            harness::Revoke(who, permission);
    } else if (name == ".set") {
        if (count < 4) return usage(".set ID FIELD VALUE");
        const std::string& id = (*tokens)[1].text;
        const std::string& field = (*tokens)[2].text;
        // Cuts the value from the raw line, from the fourth token to the end of the last, keeping
        // quotes and inner blanks but not a comment: ".set ID FIELD [1, 2] # x" gives "[1, 2]".
        const std::string raw = line.substr((*tokens)[3].begin, tokens->back().end - (*tokens)[3].begin);
        try {
            // The order decides when names clash: a player comes before an actor, and either one
            // called "world" hides the world's own fields.
            if (sim::Player* who = sim::FindPlayer(id)) {
                SetPlayerField(who, field, raw);
            } else if (sim::Actor* actor = sim::FindActor(id)) {
                SetActorField(actor, field, raw);
            } else if (id == "world") {
                SetWorldField(field, raw);
            } else {
                Error("no player or actor is called \"" + id + "\"");
            }
        } catch (const harness::WorldError& bad) {
            Error(".set " + id + " " + bad.what());
        }
    } else {
        Error("unknown directive " + name + " (.help lists them)");
    }
}

// The order matters: the unload happens while the listener is still set, so its events are printed
// and its faults counted, and the allocations are read only afterwards, when what is still live
// has outlasted the module.
bool ConsoleRun::Finish() {
    if (session_.Loaded()) Unload();
    sim::SetRecordListener({});
    const sim::AllocStats stats = sim::Allocations();
    printer_.Print(MemoryEvent(stats));
    return !faulted_ && stats.live_blocks == 0 && stats.live_bytes == 0;
}

}  // namespace server
