// The log channel and the module entry on a static copy of the plugin shell:
// what a record looks like on the host's sinks, and the reasons that do
// nothing.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "plugin/log_channel.h"
#include "plugin/module_entry.h"
#include "simhost/sim.h"
#include "tests/support/record.h"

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
        testing_support::TakeLogRecords();
        PluginLog().OpenLogChannel("Scalewash");
    }
    void TearDown() override {
        PluginLog().logger.reset();
        sim::ResetLogSinks();
    }
};

TEST_F(LogChannelTest, RecordsCarryThePatternAndAreFlushedAtOnce) {
    PluginLog().logger->info("hello {}", "operator");
    PluginLog().logger->warn("careful");
    const auto records = testing_support::TakeLogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].logger, "Scalewash");
    EXPECT_EQ(records[0].level, "info");
    EXPECT_EQ(records[0].payload, "hello operator");
    EXPECT_TRUE(std::regex_match(records[0].formatted,
                                 std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d \[Scalewash\]\[info\] hello operator\r?\n?)")))
        << records[0].formatted;
    EXPECT_EQ(records[1].level, "warning");
    EXPECT_GE(records[0].flushes_after, 1u);
    EXPECT_GE(records[1].flushes_after, 1u);
}

// An info record on its own, with nothing after it that could flush the
// sinks in its place, is flushed at once.
TEST_F(LogChannelTest, AnInfoRecordAloneIsFlushed) {
    PluginLog().logger->info("alone");
    const auto records = testing_support::TakeLogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].flushes_after, 1u);
}

TEST_F(LogChannelTest, BelowInfoIsNotWritten) {
    PluginLog().logger->debug("noise");
    PluginLog().logger->trace("more noise");
    EXPECT_TRUE(testing_support::TakeLogRecords().empty());
}

TEST_F(LogChannelTest, SinksAddedAfterOpeningAreNotUsed) {
    auto late = std::make_shared<TestSink>();
    sim::AddLogSink(late);
    PluginLog().logger->info("after");
    EXPECT_EQ(late->records, 0);
    EXPECT_EQ(testing_support::TakeLogRecords().size(), 1u);
}

TEST_F(LogChannelTest, SinkListIsTheHostsInItsOrder) {
    auto second = std::make_shared<TestSink>();
    sim::AddLogSink(second);
    PluginLog().OpenLogChannel("Scalewash");
    PluginLog().logger->error("boom");
    EXPECT_EQ(second->records, 1);
    EXPECT_EQ(testing_support::TakeLogRecords().size(), 1u);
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

TEST(ModuleEntryTest, ThreadNotificationsDoNothingAndSucceed) {
    testing_support::ScopedTrace trace;
    EXPECT_EQ(ModuleEntry(kThreadAttach), 1);
    EXPECT_EQ(ModuleEntry(kThreadDetach), 1);
    EXPECT_TRUE(trace.Take().empty());
    EXPECT_TRUE(sim::RegisteredCommands().empty());
}

}  // namespace
