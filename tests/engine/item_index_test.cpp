// The index of request items answers every old entry with the item the
// scan of the request file chooses: duplicate names, items in
// subdirectories, blank items and names that differ only in case.
#include "engine/item_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using engine::firstMatchingItem;
using engine::ItemIndex;

// Feeds the entries' names to the index and to the scan, which blanks what
// it matched as the request file is blanked; both choose the same items.
void expectSameChoices(std::vector<std::string> items, const std::vector<std::string>& entries) {
    ItemIndex index(items);
    for (const std::string& entry : entries) {
        std::optional<std::uint32_t> scanned = firstMatchingItem(items, entry);
        std::optional<std::uint32_t> indexed = index.take(entry);
        ASSERT_EQ(scanned, indexed) << "entry " << entry;
        if (scanned) items[*scanned].clear();
    }
}

TEST(ItemIndex, ChoosesTheItemTheScanChooses) {
    struct Case {
        std::vector<std::string> items;
        std::vector<std::string> entries;  // name and extension without the point
    };
    const Case cases[] = {
        // Two items of one name in different directories, one entry: the
        // first item replaces it, the second is left for the new files.
        {{"SRC\\A.TXT", "DOC\\A.TXT", "B.TXT"}, {"ATXT", "BTXT"}},
        // Two entries of one name take the two items in request order.
        {{"X\\A.TXT", "B", "Y\\A.TXT", "\\Z\\A.TXT"}, {"ATXT", "ATXT", "ATXT", "ATXT", "B"}},
        // Blank items are never matched; an empty entry name matches a
        // directory-like item whose name and extension are empty.
        {{"", "A.TXT", "", "SUB\\", "A.TXT"}, {"", "ATXT", "", "ATXT", "ATXT"}},
        // Exact comparison: another case or a point kept is another name.
        {{"a.txt", "A.TXT", "A.TX", "AT.XT", "ATXT"}, {"ATXT", "atxt", "ATXT", "ATXT", "ATXT"}},
        // No items at all.
        {{}, {"ATXT"}},
    };
    for (const Case& c : cases) expectSameChoices(c.items, c.entries);
}

TEST(ItemIndex, AgreesWithTheScanOnGeneratedTables) {
    unsigned v = 12345;
    auto next = [&v](unsigned n) {
        v = v * 1103515245u + 12345u;
        return (v >> 16) % n;
    };
    const char* names[] = {"A.TXT", "B.TXT", "A", "B.", "C.DAT", "a.txt"};
    const char* dirs[] = {"", "\\", "SUB\\", "\\SUB\\", "X\\Y\\"};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> items;
        for (unsigned i = 0, n = next(30); i < n; ++i)
            items.push_back(next(5) == 0 ? std::string()
                                         : std::string(dirs[next(5)]) + names[next(6)]);
        std::vector<std::string> entries;
        for (unsigned i = 0, n = next(30); i < n; ++i)
            entries.push_back(engine::itemMatchName(names[next(6)]));
        expectSameChoices(items, entries);
    }
}

}  // namespace
