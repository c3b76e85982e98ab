/*
 * Checks a reply's text and colour against the test catalogue and, when no entry fits, writes a
 * paragraph that points to the nearest one. The catalogue's two arrays are flattened into one
 * list, each entry is tried in turn, and after a miss the entry sharing the most characters in
 * order is picked. Only then is the README read, to name the sections whose table rows show that
 * entry. Nothing is kept between calls.
 */
#include "harness/reply_places.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness/replies.h"

namespace harness {
namespace {

constexpr std::string_view kPluginCatalogue = "command/replies.h";
constexpr std::string_view kTestCatalogue = "harness/replies.h";
constexpr std::string_view kOperatorReadme = "packaging/README.operator.md";

struct Entry {
    std::string_view name;
    std::string_view text;  // a form's "{}" where its argument goes
    std::array<float, 4> colour;
};

// The views point at the catalogue's string literals, so they stay valid after the list is gone.
std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    for (const auto& entry : harness::kFixedReplies) entries.push_back({entry.name, entry.text, entry.colour});
    for (const auto& entry : harness::kArgumentReplies) entries.push_back({entry.name, entry.text, entry.colour});
    return entries;
}

bool Shows(std::string_view line, std::string_view text) {
    const std::size_t hole = text.find("{}");
    if (hole == std::string_view::npos) return line.find(text) != std::string_view::npos;
    const std::size_t before = line.find(text.substr(0, hole));
    // The second half is sought only past the end of the first, so the two cannot overlap: with a
    // first half of 18 characters found at 2, the search goes on from 20.
    return before != std::string_view::npos &&
           line.find(text.substr(hole + 2), before + hole) != std::string_view::npos;
}

// The headings of the README's sections whose table rows show the text; empty
// when the README cannot be read here.
std::string ReadmeTables(std::string_view text) {
    std::ifstream file(SCALEWASH_SOURCE_DIR "/packaging/README.operator.md", std::ios::binary);
    std::string tables, heading, line;
    while (std::getline(file, line)) {
        if (line.starts_with("#")) {
            heading = line.substr(line.find_first_not_of("# "));
            // The file is opened in binary, so a CRLF line keeps its '\r' after getline.
            if (!heading.empty() && heading.back() == '\r') heading.pop_back();
        } else if (line.starts_with("|") && Shows(line, text) && !heading.empty()) {
            // The quotes make the search below compare whole headings: 'Replies' is not found
            // inside 'Replies in chat'.
            const std::string quoted = "'" + heading + "'";
            if (tables.find(quoted) == std::string::npos) tables += (tables.empty() ? "" : ", ") + quoted;
        }
    }
    return tables;
}

// How much of b is a's, in order: the longest common subsequence's length.
std::size_t Common(std::string_view a, std::string_view b) {
    // row[j] is the length for the part of a read so far and the first j characters of b. For
    // "red" and "rod" the last row is 0, 1, 1, 2, which gives 2.
    std::vector<std::size_t> row(b.size() + 1, 0);
    for (const char ca : a) {
        std::size_t diagonal = 0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is saved before it is overwritten, as the next j needs it as its
            // diagonal.
            const std::size_t above = row[j];
            row[j] = ca == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string UnknownReplyNote(std::string_view text, const std::array<float, 4>& colour) {
    const std::vector<Entry> entries = Entries();
    for (const Entry& entry : entries) {
        if (entry.colour != colour) continue;
        const std::size_t hole = entry.text.find("{}");
        // The 2 is the length of "{}". The size check keeps one stretch of text from serving as
        // both halves; an empty argument still passes.
        if (hole == std::string_view::npos
                ? text == entry.text
                : text.size() >= entry.text.size() - 2 && text.starts_with(entry.text.substr(0, hole)) &&
                      text.ends_with(entry.text.substr(hole + 2))) {
            return {};
        }
    }
    // Colour plays no part here, so a known text in the wrong colour can be reported with its own
    // entry as the nearest. On a tie the earlier entry wins.
    const Entry& nearest = *std::max_element(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return Common(a.text, text) < Common(b.text, text);
    });
    const std::string tables = ReadmeTables(nearest.text);
    std::string note =
        "the reply \"" + std::string(text) + "\" (" +
        (colour == harness::kRed     ? std::string("red")
         : colour == harness::kGreen ? std::string("green")
                                     : std::string("a colour of no entry")) +
        ") is no entry of the test catalogue in that colour; the nearest is " + std::string(nearest.name) + " \"" +
        std::string(nearest.text) + "\". " + std::string(nearest.name) + " is written in the plugin's catalogue (" +
        std::string(kPluginCatalogue) + "), in the test catalogue (" + std::string(kTestCatalogue) + ") and in " +
        (tables.empty() ? "the tables" : "the tables " + tables) + " of " + std::string(kOperatorReadme) +
        ": if the plugin's text changed on purpose, change the other two to match";
    return note;
}

}  // namespace harness
