// The log channel and the module entry on a static copy of the plugin shell:
// what a record looks like on the host's sinks, and the reasons that do
// nothing.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "command/replies.h"
#include "plugin/exception_boundary.h"
#include "plugin/log_channel.h"
#include "plugin/module_entry.h"
#include "settings/plugin_settings.h"
#include "simhost/sim.h"
#include "harness/config.h"
#include "harness/module_files.h"
#include "harness/session.h"
#include "harness/record.h"

namespace {

// The test's own sink, added to the host's list: it counts the records that
// reach it and notes how its formatter was given, as a pattern it builds
// itself or as a formatter object built by whoever called.
class TestSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    int records = 0;
    std::vector<std::string> patterns;
    int formatters_handed_in = 0;

protected:
    void sink_it_(const spdlog::details::log_msg&) override { ++records; }
    void flush_() override {}
    void set_pattern_(const std::string& pattern) override {
        patterns.push_back(pattern);
        base_sink::set_pattern_(pattern);
    }
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
        if (patterns.empty()) ++formatters_handed_in;
        base_sink::set_formatter_(std::move(formatter));
    }
};

class LogChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetLogSinks();
        PluginLog().OpenLogChannel("Scalewash");
    }
    void TearDown() override {
        PluginLog().logger.reset();
        sim::ResetLogSinks();
    }

    // What the test reads of the host's record, from the test's start on.
    harness::Readers read_;
};

TEST_F(LogChannelTest, RecordsCarryThePatternAndAreFlushedAtOnce) {
    PluginLog().logger->info("hello {}", "operator");
    PluginLog().logger->warn("careful");
    const auto entries = read_.LogEntries();
    const auto records = harness::LogRecords(entries);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].logger, "Scalewash");
    EXPECT_EQ(records[0].level, "info");
    EXPECT_EQ(records[0].payload, "hello operator");
    EXPECT_TRUE(std::regex_match(records[0].formatted,
                                 std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d \[Scalewash\]\[info\] hello operator\r?\n?)")))
        << records[0].formatted;
    EXPECT_EQ(records[1].level, "warning");
    const auto flushes = harness::FlushesAfterEach(entries);
    EXPECT_GE(flushes[0], 1u) << "the first record was not flushed before the next";
    EXPECT_GE(flushes[1], 1u);
}

// Where the plugin returns to the host or to the loader no exception goes
// further, of whatever type: a std::exception's text, or for one of any other
// type (a host's own) the caller's text for an unknown error, becomes one error
// record, and the work counts as failed.
TEST_F(LogChannelTest, AnExceptionOfAnyTypeEndsAtTheBoundaryAsOneErrorRecord) {
    const struct {
        const char* name;
        bool (*run)();
        const char* payload;
    } cases[] = {
        {"std::exception", [] { return RunContained([] { throw std::runtime_error("the host refused"); }, "unknown"); },
         "the host refused"},
        {"an int", [] { return RunContained([] { throw 7; }, "unknown error while testing"); },
         "unknown error while testing"},
        {"none", [] { return RunContained([] {}, "unknown"); }, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.payload == nullptr) << c.name;
        const auto records = read_.LogRecords();
        if (c.payload == nullptr) {
            EXPECT_TRUE(records.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].level, "error") << c.name;
        EXPECT_EQ(records[0].payload, c.payload) << c.name;
    }
}

// The time zone the process reads, set while alive, the old one back at its end.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        Set(zone);
    }
    ~ScopedTimeZone() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void Set(const char* zone) {
#if defined(_WIN32)
        _putenv_s("TZ", zone != nullptr ? zone : "");
        _tzset();
#else
        if (zone != nullptr) {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
#endif
    }
    std::optional<std::string> old_;
};

// The day and minute of t as a record shows them ("%D %R"), in local time or in UTC.
std::string Stamp(std::time_t t, bool local) {
    std::tm parts{};
#if defined(_WIN32)
    local ? localtime_s(&parts, &t) : gmtime_s(&parts, &t);
#else
    local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%y %H:%M", &parts);
    return text;
}

// A record's time is local: five and a half hours east of UTC the line shows
// the local day and minute, which are never UTC's there.
TEST_F(LogChannelTest, RecordsCarryTheLocalTime) {
    const ScopedTimeZone zone("IST-05:30");
    const std::time_t before = std::time(nullptr);
    PluginLog().logger->info("when");
    const std::time_t after = std::time(nullptr);
    const auto records = read_.LogRecords();
    ASSERT_EQ(records.size(), 1u);
    const std::string stamp = records[0].formatted.substr(0, 14);
    ASSERT_NE(Stamp(before, true), Stamp(before, false)) << "the zone did not take";
    EXPECT_TRUE(stamp == Stamp(before, true) || stamp == Stamp(after, true))
        << records[0].formatted << " is not local time " << Stamp(before, true) << " (UTC " << Stamp(before, false)
        << ")";
}

// An info record on its own, with nothing after it that could flush the
// sinks in its place, is flushed at once.
TEST_F(LogChannelTest, AnInfoRecordAloneIsFlushed) {
    PluginLog().logger->info("alone");
    const auto entries = read_.LogEntries();
    ASSERT_EQ(harness::LogRecords(entries).size(), 1u);
    EXPECT_EQ(harness::FlushesAfterEach(entries), std::vector<std::size_t>{1u});
}

TEST_F(LogChannelTest, BelowInfoIsNotWritten) {
    PluginLog().logger->debug("noise");
    PluginLog().logger->trace("more noise");
    EXPECT_TRUE(read_.LogRecords().empty());
}

TEST_F(LogChannelTest, SinksAddedAfterOpeningAreNotUsed) {
    auto late = std::make_shared<TestSink>();
    sim::AddLogSink(late);
    PluginLog().logger->info("after");
    EXPECT_EQ(late->records, 0);
    EXPECT_EQ(read_.LogRecords().size(), 1u);
}

TEST_F(LogChannelTest, SinkListIsTheHostsInItsOrder) {
    auto second = std::make_shared<TestSink>();
    sim::AddLogSink(second);
    PluginLog().OpenLogChannel("Scalewash");
    PluginLog().logger->error("boom");
    EXPECT_EQ(second->records, 1);
    EXPECT_EQ(read_.LogRecords().size(), 1u);
    const auto& sinks = PluginLog().logger->sinks();
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_EQ(sinks[1].get(), second.get());
}

// The sinks are the host's and outlive the plugin, so each builds its
// formatter from the pattern itself: no formatter object of the plugin's
// code is handed to a sink.
TEST_F(LogChannelTest, EachSinkBuildsItsFormatterFromThePattern) {
    auto noting = std::make_shared<TestSink>();
    sim::AddLogSink(noting);
    PluginLog().OpenLogChannel("Scalewash");
    EXPECT_EQ(noting->patterns, std::vector<std::string>{"%D %R [%n][%l] %v"});
    EXPECT_EQ(noting->formatters_handed_in, 0);
}

// The reasons as the loader gives them: 2 a thread's attach, 3 its detach.
TEST(ModuleEntryTest, ThreadNotificationsDoNothingAndSucceed) {
    harness::ScopedTrace trace;
    EXPECT_EQ(ModuleEntry(2), 1);
    EXPECT_EQ(ModuleEntry(3), 1);
    EXPECT_TRUE(trace.Take().empty());
    EXPECT_TRUE(sim::RegisteredCommands().empty());
}

// The attach tells the loader whether the load went through: 1 when it did,
// 0 when the settings could not be read (Windows then refuses the module).
// The detach removes what the attach registered, and says 1.
TEST(ModuleEntryTest, ProcessAttachSaysWhetherTheLoadWentThrough) {
    const struct {
        const char* name;
        const char* config;
        int attached;
        std::vector<std::u16string> registered;
    } cases[] = {
        {"good config", R"({"Scalewash": {"RequireAdmin": false, "Command": "/paint"}})", 1, {u"/paint"}},
        {"malformed config", "{", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        harness::Session session({.label = "module-entry"});
        session.WriteConfig(c.config);
        EXPECT_EQ(ModuleEntry(kProcessAttach), c.attached);
        EXPECT_EQ(sim::RegisteredCommands(), c.registered);
        // The malformed config comes after a good one in this same module: its
        // detach removes nothing, whatever the start before it registered.
        int detached = 0;
        const auto trace = harness::TraceOf([&] { detached = ModuleEntry(kProcessDetach); });
        EXPECT_EQ(detached, 1);
        EXPECT_EQ(harness::Has(trace, sim::Op::Unregister), !c.registered.empty());
        EXPECT_TRUE(sim::RegisteredCommands().empty());
        PluginSettings = {};
        PluginLog().logger.reset();
        sim::Reset();
        EXPECT_EQ(sim::Allocations().live_blocks, 0);
        EXPECT_TRUE(session.RemoveGameDir());
    }
}

// A reply to no controller sends nothing and builds no line; the manager is
// asked for and given back all the same.
TEST(SendReplyTest, NoControllerSendsNothing) {
    sim::Reset();
    harness::Readers readers;
    sim::AdmitStaticPlugin(harness::Utf8(harness::ProgramFile()));
    const auto trace = harness::TraceOf([] { SendReply(nullptr, replies::kAim); });
    sim::ForgetStaticPlugin(harness::Utf8(harness::ProgramFile()));
    using sim::Op;
    EXPECT_EQ(harness::Ops(trace, {Op::ManagerRequest, Op::ManagerRelease, Op::StringFromAnsi, Op::Reply}),
              (std::vector<Op>{Op::ManagerRequest, Op::ManagerRelease}));
    EXPECT_TRUE(readers.Faults().empty());
    EXPECT_EQ(sim::Allocations().live_blocks, 0);
}

// A host that gives no messaging manager for the module (one that knows the
// module by another file, here a program it never loaded) gets no reply, and
// the player's line is not even built: nothing dereferences the empty handle.
TEST(SendReplyTest, NoMessagingManagerSendsNothing) {
    sim::Reset();
    harness::Readers readers;
    sim::Player* ada = sim::AddPlayer({.name = "Ada", .team = 1001});
    const auto trace = harness::TraceOf([ada] { SendReply(sim::ControllerOf(ada), replies::kAim); });
    using sim::Op;
    EXPECT_EQ(harness::Ops(trace, {Op::ManagerRequest, Op::ManagerRelease, Op::StringFromAnsi, Op::Reply}),
              (std::vector<Op>{Op::ManagerRequest}));
    const auto faults = readers.Faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("no plugin module the host loaded has that file"), std::string::npos) << faults[0];
    EXPECT_EQ(sim::Allocations().live_blocks, 0);
    sim::Reset();
}

}  // namespace
