/*
 * Checks the permissions module as a plugin meets it: opened by name through the platform's
 * loader, its query function looked up by export name, then asked about an id and a permission.
 * The sim switches the module's presence on and off and supplies the players whose grants decide
 * the answers. Each test closes its own handle before it has the sim take the module away, and
 * uses the query function only while that handle is open.
 */
#include "host/permissions.h"
#include "host_test.h"
#include "world_helpers.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

using PermissionsTest = HostTest;

// The module as the plugin binds it: by its bare name.
void* OpenByName() {
#if defined(_WIN32)
    return LoadLibraryW(Permissions::kModuleName);
#else
    // Each successful open adds a reference in the loader, on Windows too, so it needs one Close
    // to match.
    return dlopen(Permissions::kModuleName, RTLD_NOW | RTLD_LOCAL);
#endif
}

void Close(void* module) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

// Gives null when the module lacks the export. The pointer leads into the module's code, so it
// must not be called once the module has been unloaded.
Permissions::QueryFunction Query(void* module) {
#if defined(_WIN32)
    return reinterpret_cast<Permissions::QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), Permissions::kQueryExport)));
#else
    return reinterpret_cast<Permissions::QueryFunction>(dlsym(module, Permissions::kQueryExport));
#endif
}

TEST_F(PermissionsTest, FoundByNameOnlyWhileTheHostHoldsIt) {
    sim::SetPermissionsModule(false);
    EXPECT_EQ(OpenByName(), nullptr);

    sim::SetPermissionsModule(true);
    ASSERT_TRUE(sim::PermissionsModulePresent());
    void* module = OpenByName();
    ASSERT_NE(module, nullptr);
    EXPECT_NE(Query(module), nullptr);
    // Must come before the module is switched off: a reference still held here would keep it
    // loaded, and the last OpenByName could then find it.
    Close(module);

    sim::SetPermissionsModule(false);
    EXPECT_FALSE(sim::PermissionsModulePresent());
    EXPECT_EQ(OpenByName(), nullptr);
}

TEST_F(PermissionsTest, AnswersFromTheWorldsGrants) {
    sim::PlayerSpec holder;
    holder.name = "Ada";
    holder.permissions = {"Hidepaint"};
    // The spec sets no eos id, so the id is read back from the world after the player has been
    // added.
    const std::string ada = sim::SpecOf(sim::AddPlayer(holder)).eos_id;
    const std::string bob = sim::SpecOf(AddPlayerNamed("Bob")).eos_id;
    sim::SetPermissionsModule(true);
    void* module = OpenByName();
    ASSERT_NE(module, nullptr);
    const struct {
        const char* name;
        std::string eos_id;
        const char* permission;
        bool granted;
    } cases[] = {
        {"granted", ada, "Hidepaint", true},
        {"other letter case", ada, "hidepaint", false},
        {"not granted", bob, "Hidepaint", false},
        {"unknown player", "0002ffffffffffffffffffffffffffff", "Hidepaint", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FString id(c.eos_id.c_str());
        const FString permission(c.permission);
        EXPECT_EQ(Query(module)(id, permission), c.granted);
    }
    Close(module);
    sim::SetPermissionsModule(false);
}

// The answer follows a player whose eos id changes, and an id that two
// players share answers for the first of them in the world's order.
TEST_F(PermissionsTest, AnswersForTheFirstPlayerOfAnIdAsIdsChange) {
    // Ada is added before Bob, which makes her the first of the two when they later share "EOS-B".
    sim::Player* ada = sim::AddPlayer({.name = "Ada", .eos_id = "EOS-A", .permissions = {"Hidepaint"}});
    sim::AddPlayer({.name = "Bob", .eos_id = "EOS-B", .permissions = {"Bobs"}});
    sim::SetPermissionsModule(true);
    void* module = OpenByName();
    ASSERT_NE(module, nullptr);
    const auto asks = [&](const char* eos_id, const char* permission) {
        return Query(module)(FString(eos_id), FString(permission));
    };
    // The steps build on each other and must stay in order. Ada's id goes from "EOS-A" to
    // "EOS-NEW", then to Bob's "EOS-B", then back to "EOS-A", with two questions asked at each
    // stop. While the id is shared only her grants count, so "Bobs" is refused until she leaves.
    const struct {
        const char* name;
        const char* ada_moves_to;
        const char* eos_id;
        const char* permission;
        bool granted;
    } steps[] = {
        {"the old id answers for no one", "EOS-NEW", "EOS-A", "Hidepaint", false},
        {"the new id answers for her", "EOS-NEW", "EOS-NEW", "Hidepaint", true},
        {"a shared id answers for the first player", "EOS-B", "EOS-B", "Hidepaint", true},
        {"and not for the second", "EOS-B", "EOS-B", "Bobs", false},
        {"once she leaves it, for the other again", "EOS-A", "EOS-B", "Bobs", true},
        {"the id she left answers for no one", "EOS-A", "EOS-NEW", "Hidepaint", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Starts from her current spec, so only the id changes and her grant moves along with it.
        // The module stays open throughout, so its answers have to follow the world without a
        // reload.
        sim::PlayerSpec spec = sim::SpecOf(ada);
        spec.eos_id = step.ada_moves_to;
        sim::UpdatePlayer(ada, spec);
        EXPECT_EQ(asks(step.eos_id, step.permission), step.granted);
    }
    Close(module);
    sim::SetPermissionsModule(false);
}

}  // namespace
