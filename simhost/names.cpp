/*
 * Interns UTF-16 texts as indices into one process-wide table and turns an index back into its
 * text, both under the table's mutex.
 */
#include "simhost/internal.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace sim::detail {
namespace {

// The two containers mirror each other: index maps texts[i] to i. Entries are only appended, so an
// index once handed out stays valid.
struct NameTable {
    std::mutex mutex;
    std::vector<std::u16string> texts{u"None"};
    std::unordered_map<std::u16string, std::int32_t> index{{u"None", 0}};
};

NameTable& Table() {
    // Never freed, so names still resolve during static destruction.
    static auto* table = new NameTable;
    return *table;
}

}  // namespace

FName InternName(std::u16string_view text, bool add) {
    if (text.empty()) return FName{};
    NameTable& t = Table();
    const std::lock_guard lock(t.mutex);
    const std::u16string key(text);
    // A suffix is not split off: "Rex_4" is an entry of its own, with Number 0.
    if (const auto it = t.index.find(key); it != t.index.end()) return FName{it->second, 0};
    if (!add) return FName{};
    const auto at = static_cast<std::int32_t>(t.texts.size());
    t.texts.push_back(key);
    t.index.emplace(key, at);
    return FName{at, 0};
}

std::u16string NameText(FName name) {
    std::u16string text;
    {
        NameTable& t = Table();
        const std::lock_guard lock(t.mutex);
        if (name.ComparisonIndex < 0 || static_cast<std::size_t>(name.ComparisonIndex) >= t.texts.size()) {
            return u"<invalid name>";
        }
        // Copied under the lock, since another thread's push_back may move the strings.
        text = t.texts[static_cast<std::size_t>(name.ComparisonIndex)];
    }
    if (name.Number != 0) {
        text += u'_';
        // Number 5 gives "_4", Number 1 gives "_0".
        for (const char c : std::to_string(name.Number - 1)) text += static_cast<char16_t>(c);
    }
    return text;
}

}  // namespace sim::detail
