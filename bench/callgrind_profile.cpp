/*
 * Adds up the self cost in a callgrind output file by ELF object. ReadProfile goes through the
 * file once: an ob= line sets the object that the cost lines after it are charged to, until the
 * next ob= line. Names resolves the numbered object names on the way, and Profile::Share divides
 * the finished sums.
 */
#include "bench/callgrind_profile.h"

#include <fstream>
#include <stdexcept>
#include <unordered_map>

namespace bench {
namespace {

// Callgrind's name compression: "(7) name" defines 7, "(7)" uses it.
class Names {
public:
    // In "(7) /lib/libm.so" close is 2, the id is "7" and the name starts at close + 2, past the
    // space. The reference is good until the next Read, which may overwrite scratch_.
    const std::string& Read(const std::string& text) {
        if (text.empty() || text[0] != '(') return Keep(text);
        const auto close = text.find(')');
        const std::string id = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            names_[id] = text.substr(close + 2);
        }
        return names_[id];
    }

private:
    const std::string& Keep(const std::string& text) {
        scratch_ = text;
        return scratch_;
    }
    std::unordered_map<std::string, std::string> names_;
    std::string scratch_;
};

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

double Profile::Share(const std::string& object) const {
    const auto it = by_object.find(object);
    return total == 0 || it == by_object.end() ? 0.0 : static_cast<double>(it->second) / static_cast<double>(total);
}

Profile ReadProfile(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the callgrind profile " + file);
    Names objects;
    std::string object, line;
    bool call_cost_next = false;
    std::size_t number = 0;
    Profile profile;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        const char first = line[0];
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '*') {
            if (call_cost_next) {  // the inclusive cost of the call just named
                call_cost_next = false;
                continue;
            }
            const auto space = line.find(' ');
            if (space == std::string::npos) continue;
            // stoull stops at the next space, so of "12 340 5" the 340 is added.
            profile.by_object[object] += std::stoull(line.substr(space + 1));
            continue;
        }
        const auto equals = line.find('=');
        const auto colon = line.find(':');
        // A header such as "cmd: x a=b" has its colon first and is left to the tests below.
        if (equals != std::string::npos && (colon == std::string::npos || equals < colon)) {
            const std::string key = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            if (key == "ob") {
                object = BaseName(objects.Read(value));
            } else if (key == "cob") {
                // The name is not needed here, but this line may define an id that a later ob=
                // line uses.
                objects.Read(value);
            } else if (key == "calls") {
                // The next cost line includes the callee's work, which the callee's own lines
                // already count.
                call_cost_next = true;
            }
            continue;
        }
        if (line.rfind("desc: Trigger: ", 0) == 0) profile.trigger = line.substr(15);
        if (line.rfind("events:", 0) == 0 && line.find("Ir") == std::string::npos) {
            throw std::runtime_error(file + ":" + std::to_string(number) + ": no Ir events");
        }
    }
    for (const auto& entry : profile.by_object) profile.total += entry.second;
    return profile;
}

}  // namespace bench
