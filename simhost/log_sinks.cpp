// The host's list of spdlog sinks. Its first entry records every line.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "host/log.h"
#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

// The name of the host's own logger.
constexpr const char kHostLogger[] = "Host";

class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit RecordingSink(std::string label) : label_(std::move(label)) {}
    ~RecordingSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (!FormatterCodePresent()) {
            ReportFormatterWithoutCode();
            return;
        }
        spdlog::memory_buf_t buffer;
        formatter_->format(msg, buffer);
        std::string line(buffer.data(), buffer.size());
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ops::LogRecord record;
        record.logger.assign(msg.logger_name.data(), msg.logger_name.size());
        const auto level = spdlog::level::to_string_view(msg.level);
        record.level.assign(level.data(), level.size());
        record.payload.assign(msg.payload.data(), msg.payload.size());
        record.formatted = std::move(line);
        record.sink = label_;
        detail::Record(std::move(record));
    }
    void flush_() override { detail::Record(ops::Flush{label_}); }

    // Whoever sets a formatter, the sink notes whose code it is.
    void set_pattern_(const std::string& pattern) override {
        set_formatter_(std::make_unique<spdlog::pattern_formatter>(pattern));
    }
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
        AbandonFormatterWithoutCode();
        formatter_ = std::move(formatter);
        formatter_module_ = CodeModuleOf(formatter_.get());
    }

private:
    // The module whose code runs the formatter: the one its vtable lies in.
    static const void* CodeModuleOf(const spdlog::formatter* formatter) {
        return formatter != nullptr ? detail::ModuleBaseOf(*reinterpret_cast<const void* const*>(formatter)) : nullptr;
    }
    // The formatter's code must still be in the process: one whose module
    // has left (the module set it and was unloaded, or the loader refused
    // and unmapped it) cannot run. Such a formatter is reported, never
    // replaced, and never run or destroyed.
    bool FormatterCodePresent() const {
        return formatter_ == nullptr || CodeModuleOf(formatter_.get()) == formatter_module_;
    }
    void ReportFormatterWithoutCode() const {
        detail::Fault(
            fmt::format("log sink \"{}\" holds a formatter whose code was in a module that has left "
                        "the process",
                        label_));
    }
    // A formatter whose code is gone would crash in its destructor: it is
    // let go without one (a fault was reported when it was found).
    void AbandonFormatterWithoutCode() {
        if (FormatterCodePresent()) return;
        // Kept where the host can still see it, never run.
        static std::mutex abandoned_mutex;
        static auto* abandoned = new std::vector<const void*>;
        const std::lock_guard lock(abandoned_mutex);
        abandoned->push_back(formatter_.release());
    }

    std::string label_;
    // The module whose code the formatter runs, when it was set.
    const void* formatter_module_ = CodeModuleOf(formatter_.get());
};

RecordingSink::~RecordingSink() {
    if (detail::TraceWanted()) detail::Record(ops::SinkDestroyed{label_});
    if (!FormatterCodePresent()) {
        ReportFormatterWithoutCode();
        AbandonFormatterWithoutCode();
    }
}

struct SinkList {
    std::shared_ptr<RecordingSink> recording = std::make_shared<RecordingSink>("host");
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks{recording};
};

// Never destroyed: plugin loggers may still share its sinks at exit.
SinkList& Sinks() {
    static auto* list = new SinkList;
    return *list;
}

}  // namespace

namespace detail {

void WriteHostRecord(const std::string& text) {
    auto& sinks = Sinks().sinks;
    spdlog::logger host(kHostLogger, sinks.begin(), sinks.end());
    host.info(text);
}

}  // namespace detail

void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink) { Sinks().sinks.push_back(std::move(sink)); }

std::shared_ptr<spdlog::sinks::sink> NewRecordingSink(const std::string& label) {
    return std::make_shared<RecordingSink>(label);
}

void ResetLogSinks() {
    SinkList& list = Sinks();
    list.sinks.assign(1, list.recording);
}

}  // namespace sim

std::vector<std::shared_ptr<spdlog::sinks::sink>>& GetLogSinks() {
    sim::detail::CheckCallWhileEnding("GetLogSinks", __builtin_return_address(0));
    return sim::Sinks().sinks;
}
