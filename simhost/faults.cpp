/*
 * Prints a fault to stderr before anything else, so the message is out even when an abort follows;
 * Fault can return to its caller, FatalFault cannot.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

std::atomic<bool> abort_on_fault{false};

void Report(const std::string& message) {
    std::fprintf(stderr, "simhost fault: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

namespace detail {

void Fault(std::string message) {
    // Must precede the move below, which gives message away.
    Report(message);
    Record(ops::Fault{std::move(message)});
    if (abort_on_fault.load()) std::abort();
}

void FatalFault(std::string message) {
    Report(message);
    std::abort();
}

}  // namespace detail

void SetAbortOnFault(bool on) { abort_on_fault.store(on); }

}  // namespace sim
