// The matching of old entries to request items (see item_index.h).
#include "engine/item_index.h"

#include "common/request_file.h"
#include "platform/dos/dos.h"

namespace engine {

// Reduces request items to a bare name-plus-extension key and matches archive names against it,
// either by a fresh scan or through a table of index queues. The table is filled once and then
// drained by take().
std::string itemMatchName(std::string_view item) {
    dos::PathParts parts = dos::splitPath(qub::diskItemName(item));
    std::string ext = parts.ext;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return parts.name + ext;
}

std::optional<std::uint32_t> firstMatchingItem(const std::vector<std::string>& items,
                                               const std::string& fullName) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].empty() && itemMatchName(items[i]) == fullName)
            return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

ItemIndex::ItemIndex(const std::vector<std::string>& items) {
    // Ascending i keeps each queue in request order; blanks are skipped but still counted:
    // "A.TXT", "", "A.TXT" gives ATXT the queue 0, 2.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].empty())
            byName_[itemMatchName(items[i])].push_back(static_cast<std::uint32_t>(i));
}

std::optional<std::uint32_t> ItemIndex::take(const std::string& fullName) {
    auto it = byName_.find(fullName);
    // A drained queue stays in the table, so finding the name doesn't make front() valid.
    if (it == byName_.end() || it->second.empty()) return std::nullopt;
    std::uint32_t i = it->second.front();
    it->second.pop_front();
    return i;
}

}  // namespace engine
