// The fuzzer program's side of module coverage (see module_coverage.cpp): for
// each module that registers, one lasting copy of its counters is registered
// with libFuzzer in its place, and the module's own counters are added into it.
#pragma once

namespace fuzz_support {

// Call first in every input: clears the counters of the loaded modules, so
// that only the input's own work is counted.
void BeginInput();
// Call last in every input: adds the loaded modules' counters into their
// copies (a module that unloads during the input has done so already).
void EndInput();

}  // namespace fuzz_support
