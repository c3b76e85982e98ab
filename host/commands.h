// The host's chat command registry.
#pragma once

#include <functional>

#include "host/api.h"
#include "host/game.h"
#include "host/strings.h"

namespace AsaApi {

// The host's chat command callback: the calling player, the whole chat line
// and two integers.
using ChatCommandCallback = std::function<void(AShooterPlayerController*, FString*, int, int)>;

class ICommands {
public:
    // The registry keeps its own copy of the text and the callback.
    virtual void RegisterChatCommand(const FString& command, const ChatCommandCallback& callback) = 0;
    // Removes the registration made under the same text: whoever made it, so
    // a module asks only for a text it registered itself.
    virtual bool UnregisterChatCommand(const FString& command) = 0;

protected:
    ~ICommands() = default;
};

HOST_API ICommands& GetCommands();

}  // namespace AsaApi
