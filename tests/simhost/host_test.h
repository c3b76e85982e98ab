// The fixture of the stand-in's own tests: an empty world, and afterwards the
// allocator balanced, no fault left unexamined and no command left registered.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/strings.h"
#include "simhost/sim.h"
#include "harness/record.h"

// The units of text's storage, its whole count, terminator included.
inline std::u16string Storage(const FString& text) {
    std::u16string units;
    for (std::int32_t i = 0; i < text.Data.ArrayNum; ++i) units.push_back(static_cast<char16_t>(text.Data.Data[i]));
    return units;
}

// The units as the host's unit type, valid until the next call on this thread.
inline const WIDECHAR* Wide(const std::u16string& units) {
    static thread_local std::basic_string<WIDECHAR> buffer;
    buffer.assign(units.begin(), units.end());
    return buffer.c_str();
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        start_ = sim::Allocations();
    }

    void TearDown() override {
        EXPECT_EQ(read_.Faults(), std::vector<std::string>{});
        sim::Reset();
        const sim::AllocStats end = sim::Allocations();
        EXPECT_EQ(end.live_blocks, start_.live_blocks) << "host allocator not balanced";
        EXPECT_EQ(end.live_bytes, start_.live_bytes) << "host allocator not balanced";
        EXPECT_EQ(end.world_blocks, 0);
        EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{});
    }

    // What the test reads of the host's record, each kind from its own place.
    harness::Readers read_;
    sim::AllocStats start_;
};
