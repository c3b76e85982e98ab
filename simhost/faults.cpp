#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

std::mutex fault_mutex;
std::vector<std::string>& FaultList() {
    static auto* faults = new std::vector<std::string>;
    return *faults;
}
std::atomic<bool> abort_on_fault{false};

void Report(const std::string& message) {
    std::fprintf(stderr, "simhost fault: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

namespace detail {

void Fault(std::string message) {
    Report(message);
    {
        const std::lock_guard lock(fault_mutex);
        FaultList().push_back(message);
    }
    Record(Op::Fault, std::move(message));
    if (abort_on_fault.load()) std::abort();
}

void FatalFault(std::string message) {
    Report(message);
    std::abort();
}

}  // namespace detail

std::vector<std::string> Faults() {
    const std::lock_guard lock(fault_mutex);
    return FaultList();
}

void ClearFaults() {
    const std::lock_guard lock(fault_mutex);
    FaultList().clear();
}

void SetAbortOnFault(bool on) { abort_on_fault.store(on); }

}  // namespace sim
