// The chat command registry and the host's chat handling.
#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "host/commands.h"
#include "simhost/internal.h"
#include "simhost/objects.h"
#include "simhost/sim/chat.h"

namespace sim {
namespace {

struct Registration {
    std::u16string text;
    std::shared_ptr<AsaApi::ChatCommandCallback> callback;
    const void* code = nullptr;       // an address in the module that holds the callback's code
    const void* code_base = nullptr;  // that module's base address then
    const void* owner = nullptr;      // the base address of the module that registered it
};

// Where the callback's code lies, whoever registers it: the function a plain
// function pointer names; for any other callable, its type's description,
// which lies in the module that defined the type and so the code that runs it.
const void* CallbackCode(const AsaApi::ChatCommandCallback& callback) {
    using Plain = void (*)(AShooterPlayerController*, FString*, int, int);
    if (const Plain* plain = callback.target<Plain>()) return reinterpret_cast<const void*>(*plain);
    return &callback.target_type();
}

struct Registry {
    std::mutex mutex;
    std::vector<Registration> registrations;
    // The callbacks of registrations dropped after their module left: their
    // code is gone, so they are never run nor destroyed.
    std::vector<std::shared_ptr<AsaApi::ChatCommandCallback>> abandoned;
};

// Never destroyed: callbacks may hold code of modules already gone at exit.
Registry& TheRegistry() {
    static auto* registry = new Registry;
    return *registry;
}

std::function<void()>& UnregisterHook() {
    static auto* hook = new std::function<void()>;
    return *hook;
}

std::function<void()>& RegisterHook() {
    static auto* hook = new std::function<void()>;
    return *hook;
}

char16_t AsciiLower(char16_t u) { return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u - u'A' + u'a') : u; }

bool SameCommand(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// The first word of the line; leading spaces are skipped.
std::u16string_view FirstWord(std::u16string_view line) {
    const std::size_t start = line.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) return {};
    const std::size_t end = line.find(u' ', start);
    return line.substr(start, end == std::u16string_view::npos ? end : end - start);
}

std::string PlayerName(const AShooterPlayerController* controller) {
    const Player* player = PlayerOf(controller);
    return player != nullptr ? player->name : std::string();
}

class Commands final : public AsaApi::ICommands {
public:
    // A text registered twice is kept twice; a chat line goes to the first.
    void RegisterChatCommand(const FString& command, const AsaApi::ChatCommandCallback& callback) override {
        detail::CheckCallWhileEnding("ICommands::RegisterChatCommand", __builtin_return_address(0));
        const void* owner = detail::ModuleBaseOf(__builtin_return_address(0));
        const void* code = CallbackCode(callback);
        std::u16string text = detail::UnitsOf(command);
        detail::Record(ops::Register{ToUtf8(text)});
        detail::CheckText(command, "RegisterChatCommand");
        if (const auto& hook = RegisterHook()) hook();
        {
            Registry& r = TheRegistry();
            const std::lock_guard lock(r.mutex);
            r.registrations.push_back(Registration{text, std::make_shared<AsaApi::ChatCommandCallback>(callback), code,
                                                   detail::ModuleBaseOf(code), owner});
        }
    }

    // Removes every registration whose text has exactly the same units, as a
    // host that keys commands by their text does: one another module made
    // under that text goes too, and is a fault of the module that asked.
    bool UnregisterChatCommand(const FString& command) override {
        detail::CheckCallWhileEnding("ICommands::UnregisterChatCommand", __builtin_return_address(0));
        const void* caller = detail::ModuleBaseOf(__builtin_return_address(0));
        std::u16string text = detail::UnitsOf(command);
        std::size_t held = 0;
        std::vector<const void*> others;  // the modules of the other registrations of that text
        {
            Registry& r = TheRegistry();
            const std::lock_guard lock(r.mutex);
            for (const auto& reg : r.registrations) {
                if (reg.text != text) continue;
                ++held;
                if (reg.owner != caller) others.push_back(reg.owner);
            }
        }
        detail::Record(ops::Unregister{ToUtf8(text), held});
        detail::CheckText(command, "UnregisterChatCommand");
        if (!detail::InHost()) {
            for (const void* other : others) {
                detail::Fault(fmt::format("{} unregistered chat command \"{}\", which {} registered",
                                          detail::ModuleFileName(caller), ToUtf8(text), detail::ModuleFileName(other)));
            }
        }
        if (const auto& hook = UnregisterHook()) hook();
        std::vector<Registration> removed;
        {
            Registry& r = TheRegistry();
            const std::lock_guard lock(r.mutex);
            auto& all = r.registrations;
            for (auto it = all.begin(); it != all.end();) {
                if (it->text == text) {
                    removed.push_back(std::move(*it));
                    it = all.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return !removed.empty();
    }
};

}  // namespace

namespace detail {

void DropRegistrationsOfUnloadedModules() {
    std::vector<std::u16string> dropped;
    {
        Registry& r = TheRegistry();
        const std::lock_guard lock(r.mutex);
        auto& all = r.registrations;
        for (auto it = all.begin(); it != all.end();) {
            if (it->code_base != nullptr && ModuleBaseOf(it->code) != it->code_base) {
                dropped.push_back(it->text);
                r.abandoned.push_back(std::move(it->callback));  // kept, never run
                it = all.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& text : dropped) {
        Fault(fmt::format("chat command \"{}\" still registered after its module was unloaded", ToUtf8(text)));
    }
}

}  // namespace detail

}  // namespace sim

AsaApi::ICommands& AsaApi::GetCommands() {
    sim::detail::CheckCallWhileEnding("AsaApi::GetCommands", __builtin_return_address(0));
    static auto* commands = new sim::Commands;
    return *commands;
}

namespace sim {
namespace {

// Calls the callback with the line made as the host's chat handling makes
// it. A host out of memory drops the line it cannot make, as if no command
// had taken it; the callback is never called then.
bool CallWithLine(const AsaApi::ChatCommandCallback& callback, AShooterPlayerController* controller,
                  const std::u16string& line) {
    FString message;
    try {
        message = detail::MakeFString(line);
    } catch (const std::bad_alloc&) {
        return false;
    }
    struct Release {
        FString& message;
        ~Release() { detail::ReleaseFString(message); }
    } release{message};
    callback(controller, &message, 0, 0);
    return true;
}

}  // namespace

bool SendChatFrom(AShooterPlayerController* controller, const std::u16string& line) {
    const std::u16string_view word = FirstWord(line);
    std::shared_ptr<AsaApi::ChatCommandCallback> callback;
    if (!word.empty()) {
        Registry& r = TheRegistry();
        const std::lock_guard lock(r.mutex);
        for (const auto& reg : r.registrations) {
            if (!reg.text.empty() && SameCommand(reg.text, word)) {
                callback = reg.callback;
                break;
            }
        }
    }
    if (!callback) {
        detail::Record(ops::Chat{ToUtf8(line), controller, PlayerName(controller)});
        return false;
    }
    return CallWithLine(*callback, controller, line);
}

bool RunCommand(const std::u16string& text, AShooterPlayerController* controller, const std::u16string& line) {
    std::shared_ptr<AsaApi::ChatCommandCallback> callback;
    {
        Registry& r = TheRegistry();
        const std::lock_guard lock(r.mutex);
        for (const auto& reg : r.registrations) {
            if (reg.text == text) {
                callback = reg.callback;
                break;
            }
        }
    }
    return callback && CallWithLine(*callback, controller, line);
}

bool SendChat(Player* player, const std::u16string& line) { return SendChatFrom(ControllerOf(player), line); }

bool SendChat(Player* player, const std::string& line_utf8) { return SendChat(player, FromUtf8(line_utf8)); }

void SetUnregisterHook(std::function<void()> hook) { UnregisterHook() = std::move(hook); }
void SetRegisterHook(std::function<void()> hook) { RegisterHook() = std::move(hook); }

std::vector<std::u16string> RegisteredCommands() {
    Registry& r = TheRegistry();
    const std::lock_guard lock(r.mutex);
    std::vector<std::u16string> texts;
    for (const auto& reg : r.registrations) texts.push_back(reg.text);
    return texts;
}

}  // namespace sim
