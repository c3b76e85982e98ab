#include "command/replies.h"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "command/narrow_text.h"
#include "command/own_module_path.h"

namespace {

// The messaging manager that belongs to this plugin, found by the path of the
// plugin's own module.
std::shared_ptr<MessagingManager> PluginMessagingManager(AsaApi::IApiUtils& utils) {
    const FString path = OwnModulePath();
    return utils.GetPluginMessagingManager(path);
}

void Deliver(AShooterPlayerController* controller, const ReplyColour& colour, const char* text,
             const FString* argument) {
    AsaApi::IApiUtils& utils = AsaApi::GetApiUtils();
    const std::string narrowed = argument != nullptr ? NarrowText(*argument) : std::string();
    const std::shared_ptr<MessagingManager> manager = PluginMessagingManager(utils);
    // A host with no messaging service for this module (one that knows the
    // module by another name, say) gets no reply rather than a null
    // dereference.
    if (controller == nullptr || manager == nullptr) return;

    const FString line = [&] {
        const std::string formatted =
            argument != nullptr ? fmt::format(fmt::runtime(text), narrowed) : fmt::format(fmt::runtime(text));
        return FString(formatted.c_str());
    }();
    manager->SendPlayerMessage(controller, colour, line);
}

}  // namespace

void SendReply(AShooterPlayerController* controller, const FixedReply& reply) {
    Deliver(controller, reply.colour, reply.text, nullptr);
}

void SendReply(AShooterPlayerController* controller, const ArgumentReply& reply, const FString& argument) {
    Deliver(controller, reply.colour, reply.text, &argument);
}
