// What a callgrind profile says about where the instructions went: the
// self cost (Ir) of the functions of each ELF object.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace bench {

struct Profile {
    std::string trigger;  // what made the dump: "Client Request: confirmation", "Program termination"
    std::uint64_t total = 0;
    // Instructions executed in each object's own functions, by the object's
    // file name without folders.
    std::map<std::string, std::uint64_t> by_object;

    // The object's part of the total, 0 to 1.
    double Share(const std::string& object) const;
};

// Reads one callgrind output file; throws with the file and line on a line
// it cannot read.
Profile ReadProfile(const std::string& file);

}  // namespace bench
