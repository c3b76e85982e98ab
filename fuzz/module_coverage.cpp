// Linked into every module the host loads and unloads in the fuzz build (the
// plugin, the Permissions stand-in). libFuzzer must never hold the coverage
// counters of such a module: dlclose unmaps them, and libFuzzer reads and
// clears its counters between inputs. So the compiler's registration calls
// are taken here, inside the module, and the counters are handed to the relay
// in the fuzzer program (coverage_relay.h), which keeps a copy that outlives
// the module. Loaded by a program without the relay, the module simply
// reports no coverage.
#include <dlfcn.h>

#include <cstdint>

namespace {

using AttachFunction = void (*)(std::uint8_t*, std::uint8_t*, const char*);
using PcsFunction = void (*)(const std::uintptr_t*, const std::uintptr_t*, const char*);
using DetachFunction = void (*)(std::uint8_t*);

std::uint8_t* counters = nullptr;

const char* OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

template <typename Function>
Function Relay(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// Runs after the module's other destructors (the lowest priority number is
// the last to run at unload), so the detach and teardown are counted too.
__attribute__((destructor(101))) void LeaveRelay() {
    if (counters == nullptr) return;
    if (const auto detach = Relay<DetachFunction>("ScalewashCoverageDetach")) detach(counters);
    counters = nullptr;
}

}  // namespace

extern "C" {

// The compiler's module constructor calls these two, in this order, once for
// the whole module. Hidden, so they bind inside the module, not to libFuzzer.
__attribute__((visibility("hidden"))) void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end) {
    if (const auto attach = Relay<AttachFunction>("ScalewashCoverageAttach")) {
        counters = begin;
        attach(begin, end, OwnPath());
    }
}

__attribute__((visibility("hidden"))) void __sanitizer_cov_pcs_init(const std::uintptr_t* begin,
                                                                    const std::uintptr_t* end) {
    if (counters == nullptr) return;
    if (const auto pcs = Relay<PcsFunction>("ScalewashCoveragePcs")) pcs(begin, end, OwnPath());
}

// ASan's interceptor of __cxa_atexit registers one more exit function of its
// own, for no module, with each registration: those stay in the process's
// exit list after the module has gone, and keep the module's freed places
// from being used again. With a load per input the list grows by a few
// entries each time, and every unload walks it all. The module's static
// objects register here instead, straight with the C library, exactly as
// they would without ASan; their destructors run at dlclose as before.
__attribute__((visibility("hidden"))) int __cxa_atexit(void (*function)(void*), void* argument, void* dso) {
    using AtExit = int (*)(void (*)(void*), void*, void*);
    static const auto library = reinterpret_cast<AtExit>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    return library(function, argument, dso);
}

}  // extern "C"
