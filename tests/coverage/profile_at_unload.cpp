// Linked into the plugin module in the coverage build only. The profile
// runtime inside the module writes its counters from an exit function that
// it registers in its own initialiser, which runs after the module's: at
// dlclose that writer would run before the module's detach, and the unload
// would show as never reached. Registered here first, from the earliest
// initialiser, the writer runs last, after the detach and the teardown.
extern "C" void __llvm_profile_register_write_file_atexit(void);

namespace {
__attribute__((constructor(101))) void RegisterProfileWriterFirst() { __llvm_profile_register_write_file_atexit(); }
}  // namespace
