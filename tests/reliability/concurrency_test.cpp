// Commands of every kind sent through the host's registry from 16 threads at
// once, as a host may call the command from any thread. Each thread has
// players and creatures of its own, so every reply and every colour change
// can be told apart by its sender. The plugin takes no locks: what must hold
// is that each sender reads exactly its own replies, in order, that the host
// allocator ends balanced, and (under TSan) that nothing races.
//
// SCALEWASH_CONCURRENCY_COMMANDS sets the commands per thread (the bench-sized
// run uses 100000).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/plugin_test.h"
#include "harness/reply_places.h"
#include "harness/replies.h"

namespace harness {
namespace {

constexpr int kThreads = 16;

int CommandsPerThread() {
    const char* text = std::getenv("SCALEWASH_CONCURRENCY_COMMANDS");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : 256;
}

// The players each thread owns, by what they aim at and may do.
enum Who { kOwner, kTagOwner, kNoAim, kAtHut, kAtWild, kAtDead, kNotAdmin, kNoPermission, kNoState, kWhoCount };

struct Reply {
    std::string text;
    std::array<float, 4> colour;
};

struct ColourChange {
    Who creature_of;  // kOwner: the thread's "Dino", kTagOwner: its "Tag"
    std::int32_t region;
    std::int32_t colour;
};

struct Case {
    Who who;
    std::string line;
    bool command;                // the registry hands it to the plugin
    std::optional<Reply> reply;  // none: silent
    std::optional<ColourChange> change;
};

// Every kind of outcome: the confirmation (by tamed name and by name tag),
// each refusal, the silent ends, and a line that is no command at all.
std::vector<Case> Cases(int thread) {
    const std::string dino = "Dino" + std::to_string(thread);
    const std::string tag = "Tag" + std::to_string(thread);
    return {
        {kOwner, "/sdc 2 45", true, Reply{Confirmation(dino), kGreen}, ColourChange{kOwner, 2, 45}},
        {kOwner, "/SDC   5  254 ", true, Reply{Confirmation(dino), kGreen}, ColourChange{kOwner, 5, 254}},
        {kTagOwner, "/sdc 0 1", true, Reply{Confirmation(tag), kGreen}, ColourChange{kTagOwner, 0, 1}},
        {kOwner, "/sdc", true, Reply{kSyntaxReply, kRed}, std::nullopt},
        {kOwner, "/sdc x 45", true, Reply{kSyntaxReply, kRed}, std::nullopt},
        {kOwner, "/sdc 2 0", true, Reply{kColourReply.text, kRed}, std::nullopt},
        {kOwner, "/sdc 6 45", true, Reply{kRegionReply.text, kRed}, std::nullopt},
        {kNoAim, "/sdc 2 45", true, Reply{kAimReply.text, kRed}, std::nullopt},
        {kAtHut, "/sdc 2 45", true, Reply{kAimReply.text, kRed}, std::nullopt},
        {kAtWild, "/sdc 2 45", true, Reply{kOwnershipReply.text, kRed}, std::nullopt},
        {kNoPermission, "/sdc 2 45", true, Reply{kPermissionReply.text, kRed}, std::nullopt},
        {kAtDead, "/sdc 2 45", true, std::nullopt, std::nullopt},
        {kNotAdmin, "/sdc 2 45", true, std::nullopt, std::nullopt},
        {kNoState, "/sdc 2 45", true, std::nullopt, std::nullopt},
        {kOwner, "hello /sdc 2 45", false, std::nullopt, std::nullopt},
    };
}

struct ThreadWorld {
    std::vector<sim::Player*> players;  // by Who
    std::vector<Case> cases;
};

std::string PlayerName(int thread, int who) { return "T" + std::to_string(thread) + "-" + std::to_string(who); }

// Admins holding "Hidepaint" on the thread's team, but for the two players
// the gates are meant to stop.
ThreadWorld BuildThreadWorld(int thread) {
    const std::int32_t team = 100 + thread;
    const std::string n = std::to_string(thread);
    auto creature = [&](const std::string& id, const std::string& tamed, const std::string& tag,
                        std::int32_t creature_team, bool dead) {
        sim::ActorSpec spec;
        spec.id = id;
        spec.tamed_name = tamed;
        spec.name_tag = tag;
        spec.team = creature_team;
        spec.dead = dead;
        return sim::AddActor(spec);
    };
    sim::Actor* dino = creature("Dino" + n, "Dino" + n, "", team, false);
    sim::Actor* tagged = creature("Tag" + n, "", "Tag" + n, team, false);
    sim::Actor* wild = creature("Wild" + n, "Wild" + n, "", 900 + thread, false);
    sim::Actor* dead = creature("Dead" + n, "Dead" + n, "", team, true);
    sim::ActorSpec hut_spec;
    hut_spec.id = "Hut" + n;
    hut_spec.kind = sim::ActorKind::Structure;
    hut_spec.team = team;
    sim::Actor* hut = sim::AddActor(hut_spec);

    sim::Actor* const aims[kWhoCount] = {dino, tagged, nullptr, hut, wild, dead, dino, dino, dino};
    ThreadWorld world;
    for (int who = 0; who < kWhoCount; ++who) {
        sim::PlayerSpec spec;
        spec.name = PlayerName(thread, who);
        spec.eos_id = "eos-" + spec.name;
        spec.team = team;
        spec.admin = who != kNotAdmin;
        if (who != kNoPermission) spec.permissions = {"Hidepaint"};
        spec.player_state = who != kNoState;
        sim::Player* player = sim::AddPlayer(spec);
        sim::SetAim(player, aims[who]);
        world.players.push_back(player);
    }
    world.cases = Cases(thread);
    return world;
}

// Walks the fixed order in which a thread sends its cases: command k of
// thread t is case (k + t) mod the case count, so the threads start apart.
// For one sender (or one creature) it yields the outcomes due, in order.
class DueOutcomes {
public:
    DueOutcomes(const std::vector<Case>& cases, int thread, int commands, bool (*matches)(const Case&, Who), Who who)
        : cases_(cases), thread_(thread), commands_(commands), matches_(matches), who_(who) {}

    // The next case due for this sender, or null when all are done.
    const Case* Next() {
        while (k_ < commands_) {
            const Case& c = cases_[(k_ + thread_) % cases_.size()];
            ++k_;
            if (matches_(c, who_)) return &c;
        }
        return nullptr;
    }

private:
    const std::vector<Case>& cases_;
    int thread_;
    int commands_;
    bool (*matches_)(const Case&, Who);
    Who who_;
    int k_ = 0;
};

bool RepliesTo(const Case& c, Who who) { return c.who == who && c.reply.has_value(); }
bool ChangesCreatureOf(const Case& c, Who who) { return c.change.has_value() && c.change->creature_of == who; }

class ConcurrencyTest : public PluginTest {};

TEST_F(ConcurrencyTest, SixteenThreadsEachReadTheirOwnReplies) {
    Start(R"({"Scalewash": {"RequireAdmin": true, "RequirePermission": true, "Command": "/sdc"}})");
    const int commands = CommandsPerThread();
    std::vector<ThreadWorld> worlds;
    for (int t = 0; t < kThreads; ++t) worlds.push_back(BuildThreadWorld(t));
    const std::int64_t live_loaded = sim::Allocations().live_blocks;

    // A sender's replies arrive in the order it sent, so each is checked
    // against the next outcome due for that player.
    std::vector<std::vector<DueOutcomes>> due_replies(kThreads);
    std::vector<std::vector<DueOutcomes>> due_changes(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int who = 0; who < kWhoCount; ++who) {
            due_replies[t].emplace_back(worlds[t].cases, t, commands, &RepliesTo, static_cast<Who>(who));
            due_changes[t].emplace_back(worlds[t].cases, t, commands, &ChangesCreatureOf, static_cast<Who>(who));
        }
    }
    std::vector<std::string> errors;
    auto error = [&errors](std::string what) {
        if (errors.size() < 20) errors.push_back(std::move(what));
    };
    auto check_replies = [&] {
        for (const sim::ops::Reply& reply : read_.Replies()) {
            int thread = -1;
            int who = -1;
            if (std::sscanf(reply.player.c_str(), "T%d-%d", &thread, &who) != 2 || thread < 0 || thread >= kThreads ||
                who < 0 || who >= kWhoCount) {
                error("a reply to an unknown player '" + reply.player + "': " + reply.text);
                continue;
            }
            const Case* due = due_replies[thread][who].Next();
            if (due == nullptr) {
                error(reply.player + " got a reply it was not due: " + reply.text);
            } else if (reply.text != due->reply->text || reply.colour != due->reply->colour) {
                const std::string note = UnknownReplyNote(reply.text, reply.colour);
                error(reply.player + " read '" + reply.text + "' where '" + due->reply->text + "' was due" +
                      (note.empty() ? "" : ": " + note));
            }
            if (reply.controller != sim::ControllerOf(worlds[thread].players[who])) {
                error("a reply to " + reply.player + " went to another controller");
            }
        }
        for (const sim::ColourSet& set : read_.ColourSets()) {
            int thread = -1;
            Who who = kOwner;
            if (std::sscanf(set.actor.c_str(), "Dino%d", &thread) == 1) {
                who = kOwner;
            } else if (std::sscanf(set.actor.c_str(), "Tag%d", &thread) == 1) {
                who = kTagOwner;
            } else {
                error("the colour of " + set.actor + " was set, which no command asked for");
                continue;
            }
            const Case* due = thread >= 0 && thread < kThreads ? due_changes[thread][who].Next() : nullptr;
            if (due == nullptr || due->change->region != set.region || due->change->colour != set.colour) {
                error(set.actor + " got region " + std::to_string(set.region) + " colour " +
                      std::to_string(set.colour) + ", which was not due");
            }
        }
    };

    std::atomic<int> running{kThreads};
    std::mutex send_errors_mutex;
    std::vector<std::string> send_errors;
    std::latch start(kThreads);
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const ThreadWorld& world = worlds[t];
            start.arrive_and_wait();
            for (int k = 0; k < commands; ++k) {
                const Case& c = world.cases[(k + t) % world.cases.size()];
                const bool taken = sim::SendChatFrom(sim::ControllerOf(world.players[c.who]), sim::FromUtf8(c.line));
                if (taken != c.command) {
                    const std::lock_guard lock(send_errors_mutex);
                    if (send_errors.size() < 20) send_errors.push_back("the registry mistook '" + c.line + "'");
                }
            }
            running.fetch_sub(1);
        });
    }
    // Replies are checked while they come, so the bench-sized run keeps
    // little in the host's records.
    while (running.load() > 0) {
        check_replies();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (auto& thread : threads) thread.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    check_replies();

    for (int t = 0; t < kThreads; ++t) {
        for (int who = 0; who < kWhoCount; ++who) {
            if (const Case* missing = due_replies[t][who].Next()) {
                error(PlayerName(t, who) + " never read '" + missing->reply->text + "'");
            }
            if (due_changes[t][who].Next() != nullptr)
                error("a colour change of thread " + std::to_string(t) + " never came");
        }
    }
    for (const auto& e : send_errors) ADD_FAILURE() << e;
    for (const auto& e : errors) ADD_FAILURE() << e;
    EXPECT_EQ(sim::Allocations().live_blocks, live_loaded) << "host-allocator blocks left live by the commands";
    const auto faults = read_.Faults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
    EXPECT_TRUE(read_.LogRecords().empty()) << "the commands wrote to the log";
    std::printf("[ figures  ] %d threads x %d commands in %.2f s (%.0f commands/s)\n", kThreads, commands, took.count(),
                kThreads * commands / took.count());
}

}  // namespace
}  // namespace harness
