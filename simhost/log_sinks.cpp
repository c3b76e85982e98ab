// The host's list of spdlog sinks. Its first entry records every line.
#include "simhost/log_sinks.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "host/log.h"
#include "simhost/events.h"
#include "simhost/loader.h"
#include "simhost/records.h"
#include "simhost/sim.h"
#include "simhost/trace.h"

namespace sim {
namespace {

using FlushCount = std::atomic<std::uint64_t>;

struct StoredRecord {
    LogRecord record;
    std::shared_ptr<const FlushCount> flushes;  // the writing sink's count
    std::uint64_t flushes_then = 0;
};

std::mutex record_mutex;
std::vector<StoredRecord>& Records() {
    static auto* records = new std::vector<StoredRecord>;
    return *records;
}

class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RecordingSink(std::string label) : label_(std::move(label)) {}
    ~RecordingSink() override {
        if (detail::TraceWanted()) detail::Record(Op::SinkDestroyed, label_, {}, 0, this);
    }
    std::uint64_t flushes() const { return flushes_->load(); }

    // A formatter whose code has left the process (on Windows the loader
    // unmaps a module whose start it refused, without an unload the host
    // could prepare for) is let go without being destroyed, and one of the
    // host's own takes its place.
    void DropFormatterWithoutCode() {
        const std::lock_guard lock(mutex_);
        if (formatter_ == nullptr) return;
        const void* vtable = *reinterpret_cast<void* const*>(formatter_.get());
        if (detail::ModuleBaseOf(vtable) != nullptr) return;
        static_cast<void>(formatter_.release());
        formatter_ = std::make_unique<spdlog::pattern_formatter>();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buffer;
        formatter_->format(msg, buffer);
        std::string line(buffer.data(), buffer.size());
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        StoredRecord stored;
        stored.record.logger.assign(msg.logger_name.data(), msg.logger_name.size());
        const auto level = spdlog::level::to_string_view(msg.level);
        stored.record.level.assign(level.data(), level.size());
        stored.record.payload.assign(msg.payload.data(), msg.payload.size());
        stored.record.formatted = std::move(line);
        stored.record.sink = label_;
        stored.flushes = flushes_;
        stored.flushes_then = flushes_->load();
        Event event{};
        if (detail::Listening()) {
            event.kind = Event::Kind::Log;
            event.text = stored.record.payload;
            event.logger = stored.record.logger;
            event.level = stored.record.level;
        }
        {
            const std::lock_guard lock(record_mutex);
            Records().push_back(std::move(stored));
        }
        if (detail::Listening()) detail::Emit(event);
    }
    void flush_() override { ++*flushes_; }

private:
    std::string label_;
    std::shared_ptr<FlushCount> flushes_ = std::make_shared<FlushCount>(0);
};

struct SinkList {
    std::shared_ptr<RecordingSink> recording = std::make_shared<RecordingSink>("host");
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks{recording};
    std::mutex handed_out_mutex;
    std::vector<std::weak_ptr<spdlog::sinks::sink>> handed_out{recording};
};

// Never destroyed: plugin loggers may still share its sinks at exit.
SinkList& Sinks() {
    static auto* list = new SinkList;
    return *list;
}

}  // namespace

namespace detail {

void ClearLogRecords() {
    const std::lock_guard lock(record_mutex);
    Records().clear();
}

void ResetSinkFormatters() {
    SinkList& list = Sinks();
    const std::lock_guard lock(list.handed_out_mutex);
    for (const auto& weak : list.handed_out) {
        if (const auto sink = weak.lock()) sink->set_formatter(std::make_unique<spdlog::pattern_formatter>());
    }
}

void DropSinkFormattersWithoutCode() {
    SinkList& list = Sinks();
    const std::lock_guard lock(list.handed_out_mutex);
    for (const auto& weak : list.handed_out) {
        if (const auto sink = std::dynamic_pointer_cast<RecordingSink>(weak.lock())) sink->DropFormatterWithoutCode();
    }
}

}  // namespace detail

std::vector<LogRecord> TakeLogRecords() {
    std::vector<StoredRecord> stored;
    {
        const std::lock_guard lock(record_mutex);
        stored.swap(Records());
    }
    std::vector<LogRecord> records;
    for (auto& s : stored) {
        s.record.flushes_after = s.flushes->load() - s.flushes_then;
        records.push_back(std::move(s.record));
    }
    return records;
}

std::uint64_t LogFlushes() { return Sinks().recording->flushes(); }

void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink) {
    SinkList& list = Sinks();
    {
        const std::lock_guard lock(list.handed_out_mutex);
        list.handed_out.push_back(sink);
    }
    list.sinks.push_back(std::move(sink));
}

std::shared_ptr<spdlog::sinks::sink> NewRecordingSink(const std::string& label) {
    return std::make_shared<RecordingSink>(label);
}

void ResetLogSinks() {
    SinkList& list = Sinks();
    list.sinks.assign(1, list.recording);
}

}  // namespace sim

std::vector<std::shared_ptr<spdlog::sinks::sink>>& GetLogSinks() { return sim::Sinks().sinks; }
