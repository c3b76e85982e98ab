// What a callgrind profile says about where the instructions went: the
// self cost (Ir) of every function, grouped by the ELF object it lives in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct FunctionCost {
    std::string object;    // the ELF object's file name, without folders
    std::string function;  // as callgrind names it (demangled)
    std::uint64_t ir = 0;  // instructions executed in the function itself
};

struct Profile {
    std::string trigger;  // what made the dump: "Client Request: confirmation", "Program termination"
    std::uint64_t total = 0;
    std::vector<FunctionCost> functions;  // most costly first
    std::map<std::string, std::uint64_t> by_object;

    double Share(const std::string& object) const;
};

// Reads one callgrind output file; throws with the file and line on a line
// it cannot read.
Profile ReadProfile(const std::string& file);

// How the plugin module's functions divide: the plugin's own code, and what
// the header-only libraries compiled into it.
std::string OriginOf(const std::string& function);  // "plugin", "fmt", "std", "spdlog", "nlohmann"

}  // namespace bench
