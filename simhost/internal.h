// What the stand-in host's own files share: recording, faults, the host's own
// work, its allocator and text handling, the name table, the loader's view of
// the modules, and the game functions with their keys. Never included from
// outside simhost/.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/game.h"
#include "host/strings.h"
#include "simhost/sim/record.h"
#include "simhost/sim/text.h"

namespace sim::detail {

// ---- the record -------------------------------------------------------------

// Whether an operation the plugin asks for should be recorded now: tracing
// is on and the host is not working for itself. Test this before building
// texts for one.
bool TraceWanted();
// Records an entry: handed to the listener if one is set, else kept.
void Record(Entry&& entry);
// Records an entry of that op's data.
template <typename Data>
void Record(Data data) {
    Record(Entry{EntryData{std::move(data)}});
}

// ---- faults -----------------------------------------------------------------

// Records the fault, prints it to stderr at once, and aborts when the abort
// switch is on.
void Fault(std::string message);
// For faults after which no valid result can be given (an unknown key).
[[noreturn]] void FatalFault(std::string message);
// A text of the host's own lines on stderr as it may reach a terminal: each
// control character (C0, DEL, C1) as \u00NN, each byte of no well-formed
// UTF-8 letter as \xNN. The record keeps the exact text.
std::string Printable(std::string_view text);

// ---- the host's own work ----------------------------------------------------

// While one is alive on this thread, host operations are the host's own:
// neither traced nor taken for something the plugin asked for.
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

// ---- the allocator ----------------------------------------------------------

// A tracked block; the world's own while a WorldScope is alive on this thread.
void* HostMalloc(std::uint64_t size);
// Returns a tracked block. A double free, a foreign pointer or null is a
// fault and frees nothing. Gives the size of the block freed (0 on a fault).
std::uint64_t HostFree(void* block);
// The size of the live block that starts at block, or 0 if there is none.
std::uint64_t LiveBlockSize(const void* block);
// The two functions behind the allocator keys.
void* KeyMalloc(std::uint64_t size, std::uint32_t alignment);
void KeyFree(void* block);

// ---- text ---------------------------------------------------------------------

// A host-made FString of the units and one terminator, storage from the host
// allocator; no storage for no units.
FString MakeFString(std::u16string_view units);
// A host-made FString whose count is exactly units.size(), terminator or not.
FString MakeFStringExact(std::u16string_view units);
// Returns the storage of a host-held FString without tracing it.
void ReleaseFString(FString& text);
// The units of text before its first zero unit, within its count.
std::u16string UnitsOf(const FString& text);
std::u16string UnitsOf(const WIDECHAR* text);
// Whether text keeps the FString rules (count within capacity, storage a live
// host block large enough, last counted unit zero); a fault names where if not.
bool CheckText(const FString& text, const char* where);
std::string Latin1ToUtf8(std::string_view bytes);
// A module's file as the host's text names it (host/api_utils.h): UTF-8 on
// Windows, from the UTF-16 the loader gives; elsewhere the file name's own
// bytes, each lone unit U+DC80 to U+DCFF being the byte it carries and the
// rest UTF-8.
std::string FileNameOf(const std::u16string& units);

// ---- the game's name table ----------------------------------------------------

// Names compare exactly (letter case included), so a misspelt name is a
// different name. The empty text and "None" give the None name (index 0); a
// text not yet in the table is added when add is set, else gives None.
FName InternName(std::u16string_view text, bool add);
// The text of name, "None" for the None name, with "_<Number-1>" appended
// when its number is non-zero, as the game writes it.
std::u16string NameText(FName name);
inline bool IsNone(FName name) { return name.ComparisonIndex == 0 && name.Number == 0; }

// ---- modules ------------------------------------------------------------------

// The base address of the module whose code or data holds address, or null.
const void* ModuleBaseOf(const void* address);
// The folder of the stand-in host's own module, as an absolute path (UTF-8).
std::string OwnModuleDirectory();
// Windows: from now on the module's calls of FreeLibrary pass the host first,
// which reports one made while the process ends (the loader's rules forbid
// freeing a module then). Elsewhere nothing.
void WatchModuleFrees(void* module);
// Whether path (UTF-8) is the file of a plugin module the host loaded and
// has not unloaded.
bool IsLoadedModuleFile(const std::string& path);
// Whether base is the base address of a plugin module the host loaded and
// has not unloaded.
bool IsLoadedModuleBase(const void* base);
// The file name, without its folder, of the module whose base address is
// base ("?" when the loader does not say).
std::string ModuleFileName(const void* base);
// Windows: a call of the host (what names it) that a plugin module makes
// while the process ends is a fault. caller is the call's return address
// (__builtin_return_address(0) in the host's operation). The loader has
// stopped every other thread wherever it was, so a lock the host's
// operation takes may be held for ever, and its heap be in any state.
// Elsewhere nothing: a module is torn down at exit as at an unload.
void CheckCallWhileEnding(const char* what, const void* caller);
// Drops the registrations whose callback code lives in a module that is no
// longer loaded: each is a fault, and its callback is never destroyed, since
// its code is gone.
void DropRegistrationsOfUnloadedModules();
// Writes one info record of the host's own, on its logger "Host", through
// every sink of the host's list, as a server logs what happened to a plugin.
// A sink whose formatter's code has left the process is a fault, and writes
// nothing.
void WriteHostRecord(const std::string& text);

// ---- the game functions -------------------------------------------------------

// The stand-in's own spelling of each function key (the allocator's and the
// field keys are spelt once, in the lookup table).
namespace keys {
inline constexpr char kGetPlayerCharacter[] = "AShooterPlayerController.GetPlayerCharacter()";
inline constexpr char kGetAimedActor[] =
    "APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,bool,bool,"
    "bool,bool*)";
inline constexpr char kDinoStaticClass[] = "APrimalDinoCharacter.GetPrivateStaticClass()";
inline constexpr char kIsChildOf[] = "UStruct.IsChildOf(UStruct*)";
inline constexpr char kIsDead[] = "APrimalCharacter.IsDead()";
inline constexpr char kConstructName[] = "FName.FName(char*,EFindName)";
inline constexpr char kFindFunctionChecked[] = "UObject.FindFunctionChecked(FName)";
inline constexpr char kProcessEvent[] = "AActor.ProcessEvent(UFunction*,void*)";
inline constexpr char kNameToString[] = "FName.ToString(FString&)";
}  // namespace keys

// Each with the signature its key gives: the object first, then the
// arguments in the key's order.
APrimalCharacter* GetPlayerCharacter(AShooterPlayerController* self);
AActor* GetAimedActor(APrimalCharacter* self, ECollisionChannel channel, UActorComponent** hit_component,
                      float max_distance, float check_radius, int* hit_body_index, FHitResult* hit_result,
                      bool force_sweep, bool include_players, bool force_trace, bool* hit_something);
UClass* DinoStaticClass();
bool IsChildOf(UStruct* self, UStruct* parent);
bool IsDead(APrimalCharacter* self);
void ConstructName(FName* self, const char* text, EFindName mode);
UFunction* FindFunctionChecked(UObject* self, FName name, int include_super);
void ProcessEvent(AActor* self, UFunction* function, void* params);
void NameToString(const FName* self, FString* out);

// The Permissions stand-in's answer from the world's grants; records the query.
bool AnswerPermissionQuery(const FString& eos_id, const FString& permission);

}  // namespace sim::detail
