// The host's utilities: the per-plugin messaging service and the player id.
#pragma once

#include <memory>

#include "host/api.h"
#include "host/game.h"
#include "host/strings.h"

// Four 32-bit floats R, G, B, A sent with every message; channels run 0-255.
struct ReplyColour {
    float R;
    float G;
    float B;
    float A;
};

// Shows coloured server messages to players.
class MessagingManager {
public:
    virtual ~MessagingManager() = default;
    virtual void SendPlayerMessage(AShooterPlayerController* controller, const ReplyColour& colour,
                                   const FString& text) = 0;
};

namespace AsaApi {

class IApiUtils {
public:
    // The messaging service of the plugin whose module lives at module_path,
    // the module's full path in UTF-16. Where file names are bytes (Linux),
    // the bytes travel in it as they are: each well-formed UTF-8 sequence as
    // its character, and each byte of an ill-formed one as the lone unit
    // U+DC00 plus the byte (U+DC80 to U+DCFF), which no UTF-8 text gives.
    virtual std::shared_ptr<MessagingManager> GetPluginMessagingManager(const FString& module_path) = 0;
    // The player's id; the caller owns the returned text.
    HOST_API static FString GetEOSIDFromController(AShooterPlayerController* controller);

protected:
    ~IApiUtils() = default;
};

HOST_API IApiUtils& GetApiUtils();

}  // namespace AsaApi
