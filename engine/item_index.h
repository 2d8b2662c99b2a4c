// Which request item an old entry of the archive is matched with, when add,
// freshen and update rebuild it: the first item, in request order, that is
// not blank and whose file name and extension (directory left out, point
// dropped, compared exactly) equal the entry's name and extension. The
// matched item is blanked, so the next entry of that name takes the next
// such item.
//
// The request file was once read again from its first item for every old
// entry, which made a rebuild quadratic in the number of entries. ItemIndex
// reads the items once and answers each entry from a table of names, with
// the same choice of item; firstMatchingItem is that scan, kept as the
// plain statement of the rule and the oracle of the tests.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

// Name followed by extension, without the point, as the matching compares
// it (one leading backslash of the item dropped first).
std::string itemMatchName(std::string_view item);

// The scan: the 0-based index of the first non-blank item of `items` that
// matches `fullName`, or nothing.
std::optional<std::uint32_t> firstMatchingItem(const std::vector<std::string>& items,
                                               const std::string& fullName);

class ItemIndex {
  public:
    // The items in request order (blank ones included, so that indices are
    // those of the request file).
    explicit ItemIndex(const std::vector<std::string>& items);
    // The index of the first item not yet taken that matches `fullName`,
    // now taken; nothing when none is left.
    std::optional<std::uint32_t> take(const std::string& fullName);

  private:
    std::unordered_map<std::string, std::deque<std::uint32_t>> byName_;
};

}  // namespace engine
