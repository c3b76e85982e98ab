#include <algorithm>
#include <shared_mutex>

#include "simhost/events.h"
#include "simhost/permissions_bridge.h"
#include "simhost/sim.h"
#include "simhost/text.h"
#include "simhost/trace.h"
#include "simhost/world.h"

namespace sim::detail {

// An EOS id no player has holds no permission.
bool AnswerPermissionQuery(const FString& eos_id, const FString& permission) {
    const std::string id = ToUtf8(UnitsOf(eos_id));
    const std::string name = ToUtf8(UnitsOf(permission));
    if (TraceWanted()) Record(Op::PermissionQuery, name, id);
    CheckText(eos_id, "IsPlayerHasPermission (eos id)");
    CheckText(permission, "IsPlayerHasPermission (permission)");
    bool granted = false;
    std::string player;
    {
        World& w = TheWorld();
        const std::shared_lock lock(w.mutex);
        const auto found = w.by_eos_id.find(id);
        if (found != w.by_eos_id.end()) {
            const Player& p = *found->second;
            player = p.name;
            granted = std::find(p.permissions.begin(), p.permissions.end(), name) != p.permissions.end();
        }
    }
    if (Listening()) {
        Event event{};
        event.kind = Event::Kind::PermissionQuery;
        event.player = player;
        event.text = name;
        event.granted = granted;
        Emit(event);
    }
    return granted;
}

}  // namespace sim::detail

// The answer, for the Permissions stand-in (found by its C name).
extern "C" SIM_API bool SimPermissions_Answer(const FString& eos_id, const FString& permission) {
    return sim::detail::AnswerPermissionQuery(eos_id, permission);
}
