// Marks work the host does for itself on this thread, so that it is neither
// traced nor taken for something the plugin asked for.
#pragma once

namespace sim::detail {

// While one is alive on this thread, host operations are the host's own.
class HostScope {
public:
    HostScope();
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;
};

// A HostScope in which the blocks the allocator hands out are the world's own.
class WorldScope {
public:
    WorldScope();
    ~WorldScope();
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;

private:
    HostScope host_;
};

bool InHost();
bool InWorld();

}  // namespace sim::detail
