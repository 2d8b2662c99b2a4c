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
//
// insertAll() builds the same list from many items at once in n log n
// comparisons, where inserting them one by one would move the list for
// every item: a list of 20000 lines is built in milliseconds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// The order that inserting n items one by one, in index order, into an
// empty sorted collection gives, as a list of indexes. compare(i, j) is
// only ever asked with i < j and answers as the collection's comparison
// does with item i listed and item j added. Each later item goes before an
// earlier one unless the earlier compares below it: for a comparison that
// orders its items (antisymmetric and transitive) that is the order by key
// with equal keys newest first, for one that always answers -1 the order of
// the indexes and for one that always answers +1 its reverse, exactly as
// one-by-one insertion gives them. Any other comparison gives some order of
// all n indexes. A merge sort of the index runs, which hold earlier and
// later items apart.
template <class Compare>
std::vector<std::size_t> insertionOrder(std::size_t n, Compare&& compare) {
    std::vector<std::size_t> order(n), merged(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t i = lo, j = mid, k = lo;
            // Every item of [lo, mid) arrived before every item of [mid, hi).
            while (i < mid && j < hi)
                merged[k++] = compare(order[i], order[j]) < 0 ? order[i++] : order[j++];
            while (i < mid) merged[k++] = order[i++];
            while (j < hi) merged[k++] = order[j++];
        }
        order.swap(merged);
    }
    return order;
}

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

    // Inserts the items of `batch` as inserting them one by one, in this
    // order, would (see insertionOrder for the comparisons this holds for).
    void insertAll(std::vector<T> batch) {
        if (!compare_) return append(batch);
        place(batch, insertionOrder(batch.size(), [&](std::size_t i, std::size_t j) {
                  return compare_(batch[i], batch[j]);
              }));
    }

    // The same with the comparison of two items of the batch given by their
    // indexes, for callers that have worked out a sort key for each item
    // once: compareBatch(i, j) must answer as the collection's comparison
    // of batch[i] listed and batch[j] added. The items already listed are
    // compared with the collection's own comparison.
    template <class BatchCompare>
    void insertAll(std::vector<T> batch, BatchCompare&& compareBatch) {
        if (!compare_) return append(batch);
        place(batch, insertionOrder(batch.size(), compareBatch));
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
    void append(std::vector<T>& batch) {
        for (T& item : batch) items_.push_back(std::move(item));
    }

    // Merges the batch, taken in `order`, into the listed items.
    void place(std::vector<T>& batch, const std::vector<std::size_t>& order) {
        std::vector<T> sorted;
        sorted.reserve(batch.size());
        for (std::size_t i : order) sorted.push_back(std::move(batch[i]));
        std::vector<T> merged;
        if (items_.empty()) {
            merged = std::move(sorted);
        } else {
            // The listed items all came before the batch: one of them stays
            // in front of a new item only when it compares below it.
            merged.reserve(items_.size() + sorted.size());
            std::size_t i = 0, j = 0;
            while (i < items_.size() && j < sorted.size())
                merged.push_back(
                    std::move(compare_(items_[i], sorted[j]) < 0 ? items_[i++] : sorted[j++]));
            while (i < items_.size()) merged.push_back(std::move(items_[i++]));
            while (j < sorted.size()) merged.push_back(std::move(sorted[j++]));
        }
        if (!duplicates_) {
            // Equal items stand together, newest first: the oldest of each
            // run is the one that one-by-one insertion keeps.
            std::vector<T> kept;
            kept.reserve(merged.size());
            for (std::size_t k = 0; k < merged.size(); ++k)
                if (k + 1 == merged.size() || compare_(merged[k + 1], merged[k]) != 0)
                    kept.push_back(std::move(merged[k]));
            merged = std::move(kept);
        }
        items_ = std::move(merged);
    }

    std::vector<T> items_;
    Compare compare_;
    bool duplicates_ = true;
};

using StringCollection = SortedCollection<std::string>;

}  // namespace ui
