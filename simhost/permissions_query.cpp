// The Permissions stand-in's answers, from the world's grants.
#include <algorithm>
#include <shared_mutex>

#include "simhost/internal.h"
#include "simhost/objects.h"
#include "simhost/sim.h"

namespace sim::detail {

// An EOS id no player has holds no permission.
bool AnswerPermissionQuery(const FString& eos_id, const FString& permission) {
    const std::string id = ToUtf8(UnitsOf(eos_id));
    const std::string name = ToUtf8(UnitsOf(permission));
    ops::PermissionQuery answer;
    {
        World& w = TheWorld();
        const std::shared_lock lock(w.mutex);
        const auto found = w.by_eos_id.find(id);
        if (found != w.by_eos_id.end()) {
            const Player& p = *found->second;
            answer.player = p.name;
            answer.granted = std::find(p.permissions.begin(), p.permissions.end(), name) != p.permissions.end();
        }
    }
    const bool granted = answer.granted;
    answer.permission = name;
    answer.eos_id = id;
    Record(std::move(answer));
    CheckText(eos_id, "IsPlayerHasPermission (eos id)");
    CheckText(permission, "IsPlayerHasPermission (permission)");
    return granted;
}

}  // namespace sim::detail

// The answer, for the Permissions stand-in (found by its C name).
extern "C" SIM_API bool SimPermissions_Answer(const FString& eos_id, const FString& permission) {
    return sim::detail::AnswerPermissionQuery(eos_id, permission);
}
