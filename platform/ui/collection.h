// Collections: the stores behind list viewers.
//
// A SortedCollection keeps its items in the order of a comparison
// compare(listed, added) that answers < 0 when the listed item goes before
// the added one, 0 when they are equal and > 0 when it goes after. A new
// item is inserted before the first listed item that it does not follow,
// that is at the first position whose item does not compare below it: with
// equal keys the newest comes first. A comparison that always answers -1
// keeps the order of insertion, one that always answers +1 reverses it.
// Without duplicates an item equal to a listed one is not inserted.
// Without a comparison items are appended.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

template <class T>
class SortedCollection {
  public:
    using Compare = std::function<int(const T& listed, const T& added)>;

    SortedCollection() = default;
    explicit SortedCollection(Compare compare, bool duplicates = true)
        : compare_(std::move(compare)), duplicates_(duplicates) {}

    // Returns the index of the new item, or -1 when an equal item was
    // listed and duplicates are not allowed.
    long insert(T item) {
        std::size_t pos = items_.size();
        if (compare_) {
            std::size_t lo = 0, hi = items_.size();
            while (lo < hi) {
                std::size_t mid = lo + (hi - lo) / 2;
                if (compare_(items_[mid], item) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            pos = lo;
            if (!duplicates_ && pos < items_.size() && compare_(items_[pos], item) == 0) return -1;
        }
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
        return static_cast<long>(pos);
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T& at(std::size_t i) { return items_.at(i); }
    const T& at(std::size_t i) const { return items_.at(i); }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    void removeAt(std::size_t i) {
        if (i < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    void clear() { items_.clear(); }
    void setCompare(Compare compare) { compare_ = std::move(compare); }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<T>& items() const { return items_; }

  private:
    std::vector<T> items_;
    Compare compare_;
    bool duplicates_ = true;
};

using StringCollection = SortedCollection<std::string>;

}  // namespace ui
