// The host's utilities: per-plugin messaging managers that record every reply,
// and the player id.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "host/api_utils.h"
#include "simhost/internal.h"
#include "simhost/objects.h"

namespace sim {
namespace {

class Manager final : public MessagingManager {
public:
    explicit Manager(std::string module_path) : module_path_(std::move(module_path)) {}
    const std::string& module_path() const { return module_path_; }

    void SendPlayerMessage(AShooterPlayerController* controller, const ReplyColour& colour,
                           const FString& text) override {
        ops::Reply reply;
        reply.module_path = module_path_;
        reply.controller = controller;
        reply.text16 = detail::UnitsOf(text);
        reply.text = ToUtf8(reply.text16);
        reply.colour = {colour.R, colour.G, colour.B, colour.A};
        std::string fault;
        if (controller == nullptr) {
            fault = "SendPlayerMessage to a null controller";
        } else if (const Player* player = PlayerOf(controller)) {
            reply.player = player->name;
        } else {
            fault = fmt::format("SendPlayerMessage to {}, no controller of the world",
                                static_cast<const void*>(controller));
        }
        detail::Record(std::move(reply));
        detail::CheckText(text, "SendPlayerMessage");
        if (!fault.empty()) detail::Fault(std::move(fault));
    }

private:
    std::string module_path_;
};

// What one handle the host hands out points at: the plugin's manager, until
// the plugin drops the handle. A use after that (through a pointer the
// plugin kept) is a fault, as the host would have destroyed the object. The
// host keeps the last released ones, so a late use is told apart, the way the
// allocator keeps freed blocks.
class Lease final : public MessagingManager {
public:
    explicit Lease(Manager* manager) : manager_(manager) {}
    Manager& manager() const { return *manager_; }
    void Release() { released_.store(true); }

    void SendPlayerMessage(AShooterPlayerController* controller, const ReplyColour& colour,
                           const FString& text) override {
        if (released_.load()) {
            detail::Fault(
                fmt::format("SendPlayerMessage on the messaging manager of {} after the plugin released its "
                            "handle",
                            manager_->module_path()));
            return;
        }
        manager_->SendPlayerMessage(controller, colour, text);
    }

private:
    Manager* manager_;
    std::atomic<bool> released_{false};
};

constexpr std::size_t kReleasedLeasesKept = 4096;
std::mutex released_mutex;
std::deque<std::unique_ptr<Lease>>& ReleasedLeases() {
    static auto* released = new std::deque<std::unique_ptr<Lease>>;
    return *released;
}

// Records the release when the last holder drops the handle; the manager
// itself lives as long as the host. A release never throws, as the handle's
// deleter must not: when the host is out of memory the release goes
// unrecorded, and a lease it cannot keep is never freed.
void ReleaseManager(MessagingManager* handle) {
    auto* lease = static_cast<Lease*>(handle);
    try {
        if (detail::TraceWanted()) detail::Record(ops::ManagerRelease{lease->manager().module_path(), handle});
    } catch (const std::bad_alloc&) {}
    lease->Release();
    const std::lock_guard lock(released_mutex);
    auto& released = ReleasedLeases();
    try {
        released.emplace_back(lease);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (released.size() > kReleasedLeasesKept) released.pop_front();
}

class ApiUtils final : public AsaApi::IApiUtils {
public:
    std::shared_ptr<MessagingManager> GetPluginMessagingManager(const FString& module_path) override {
        const std::string path = detail::FileNameOf(detail::UnitsOf(module_path));
        if (detail::TraceWanted()) detail::Record(ops::ManagerRequest{path});
        if (!detail::CheckText(module_path, "GetPluginMessagingManager")) return nullptr;
        // The host keeps a messaging service only for the plugins it loaded;
        // for any other path there is none, as in the host.
        if (!detail::IsLoadedModuleFile(path)) {
            detail::Fault(
                fmt::format("GetPluginMessagingManager(\"{}\"): no plugin module the host loaded has "
                            "that file, so there is no messaging manager",
                            path));
            return nullptr;
        }
        Manager* manager = nullptr;
        {
            const std::lock_guard lock(mutex_);
            auto& slot = managers_[path];
            if (!slot) slot = std::make_unique<Manager>(path);
            manager = slot.get();
        }
        return std::shared_ptr<MessagingManager>(new Lease(manager), &ReleaseManager);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Manager>> managers_;
};

}  // namespace

}  // namespace sim

AsaApi::IApiUtils& AsaApi::GetApiUtils() {
    sim::detail::CheckCallWhileEnding("AsaApi::GetApiUtils", __builtin_return_address(0));
    static auto* utils = new sim::ApiUtils;
    return *utils;
}

// A new FString of the player's EOS id; the caller releases it.
FString AsaApi::IApiUtils::GetEOSIDFromController(AShooterPlayerController* controller) {
    sim::detail::CheckCallWhileEnding("IApiUtils::GetEOSIDFromController", __builtin_return_address(0));
    if (sim::detail::TraceWanted()) sim::detail::Record(sim::ops::EosId{controller});
    std::string eos_id;
    {
        sim::detail::World& w = sim::detail::TheWorld();
        const std::shared_lock lock(w.mutex);
        const auto it = w.by_controller.find(controller);
        if (it == w.by_controller.end()) {
            sim::detail::Fault(fmt::format("GetEOSIDFromController({}): no controller of the world",
                                           static_cast<const void*>(controller)));
            return FString();
        }
        eos_id = it->second->eos_id;
    }
    return sim::detail::MakeFString(sim::FromUtf8(eos_id));
}
