/*
 * Counts the scopes open on each thread, so an inner one ending leaves the outer in force.
 */
#include "simhost/internal.h"

namespace sim::detail {
namespace {
thread_local int host_depth = 0;
thread_local int world_depth = 0;
}  // namespace

HostScope::HostScope() { ++host_depth; }
HostScope::~HostScope() { --host_depth; }
// The member host_ has already raised host_depth here, so InWorld() implies InHost().
WorldScope::WorldScope() { ++world_depth; }
WorldScope::~WorldScope() { --world_depth; }

bool InHost() { return host_depth > 0; }
bool InWorld() { return world_depth > 0; }

}  // namespace sim::detail
