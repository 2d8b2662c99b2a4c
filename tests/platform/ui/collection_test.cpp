// The sorted collection's order: a new item goes before the first listed
// item it does not follow, so equal keys put the newest first, a
// comparison that always says "smaller" keeps insertion order and one that
// always says "larger" reverses it.
#include "platform/ui/collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Compares the first character only (the key), in either direction.
ui::StringCollection::Compare byKey(bool descending) {
    return [descending](const std::string& listed, const std::string& added) {
        int c = listed.substr(0, 1).compare(added.substr(0, 1));
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
        return descending ? -c : c;
    };
}

std::vector<std::string> insertAll(ui::StringCollection& c, const std::vector<std::string>& items) {
    for (const auto& s : items) c.insert(s);
    return c.items();
}

TEST(SortedCollection, OrderOfInsertionAndEqualKeys) {
    struct Case {
        const char* name;
        ui::StringCollection::Compare compare;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    auto alwaysBelow = [](const std::string&, const std::string&) { return -1; };
    auto alwaysAbove = [](const std::string&, const std::string&) { return 1; };
    const std::vector<std::string> in = {"b1", "a1", "b2", "c1", "a2"};
    const Case cases[] = {
        {"unsorted ascending keeps insertion order", alwaysBelow, in, in},
        {"unsorted descending reverses it", alwaysAbove, in, {"a2", "c1", "b2", "a1", "b1"}},
        {"ascending: newest of equal keys first", byKey(false), in, {"a2", "a1", "b2", "b1", "c1"}},
        {"descending: newest of equal keys first", byKey(true), in, {"c1", "b2", "b1", "a2", "a1"}},
        {"no comparison appends", nullptr, in, in},
    };
    for (const Case& c : cases) {
        ui::StringCollection coll(c.compare);
        EXPECT_EQ(insertAll(coll, c.in), c.out) << c.name;
    }
}

TEST(SortedCollection, WithoutDuplicatesAnEqualKeyIsNotInserted) {
    ui::StringCollection coll(byKey(false), false);
    EXPECT_EQ(coll.insert("b1"), 0);
    EXPECT_EQ(coll.insert("a1"), 0);
    EXPECT_EQ(coll.insert("b2"), -1);
    EXPECT_EQ(coll.items(), (std::vector<std::string>{"a1", "b1"}));
}

TEST(SortedCollection, ReturnsTheIndexOfTheNewItemAndRemoves) {
    ui::StringCollection coll(byKey(false));
    EXPECT_EQ(coll.insert("m"), 0);
    EXPECT_EQ(coll.insert("z"), 1);
    EXPECT_EQ(coll.insert("a"), 0);
    EXPECT_EQ(coll.insert("m2"), 1);  // before the listed "m"
    coll.removeAt(0);
    coll.removeAt(99);  // out of range: nothing happens
    EXPECT_EQ(coll.items(), (std::vector<std::string>{"m2", "m", "z"}));
}

// A few hundred items over five keys, so that every key has many ties,
// each item named by its arrival so that ties can be told apart.
std::vector<std::string> manyTies(std::size_t n) {
    std::vector<std::string> out;
    unsigned v = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        std::string item(1, static_cast<char>('a' + (v >> 16) % 5));
        item += std::to_string(i);
        out.push_back(std::move(item));
    }
    return out;
}

TEST(SortedCollection, InsertAllGivesTheOrderOfInsertingOneByOne) {
    struct Case {
        const char* name;
        ui::StringCollection::Compare compare;
        bool duplicates;
    };
    auto alwaysBelow = [](const std::string&, const std::string&) { return -1; };
    auto alwaysAbove = [](const std::string&, const std::string&) { return 1; };
    const Case cases[] = {
        {"ascending", byKey(false), true},
        {"descending", byKey(true), true},
        {"always below", alwaysBelow, true},
        {"always above", alwaysAbove, true},
        {"no comparison", nullptr, true},
        {"ascending without duplicates", byKey(false), false},
        {"descending without duplicates", byKey(true), false},
    };
    for (std::size_t n : {0u, 1u, 2u, 7u, 300u}) {
        const std::vector<std::string> in = manyTies(n);
        for (const Case& c : cases) {
            ui::StringCollection one(c.compare, c.duplicates);
            const std::vector<std::string> expected = insertAll(one, in);

            ui::StringCollection bulk(c.compare, c.duplicates);
            bulk.insertAll(in);
            EXPECT_EQ(bulk.items(), expected) << c.name << ", " << n << " items";

            // Into a list that already holds the first third, one by one.
            ui::StringCollection live(c.compare, c.duplicates);
            const std::size_t third = n / 3;
            for (std::size_t i = 0; i < third; ++i) live.insert(in[i]);
            live.insertAll(
                std::vector<std::string>(in.begin() + static_cast<long>(third), in.end()));
            EXPECT_EQ(live.items(), expected) << c.name << ", " << n << " items, a third listed";
        }
    }
}

TEST(SortedCollection, InsertAllWithKeysWorkedOutOnce) {
    // The batch comparison reads keys made once per item; the listed items
    // are compared by the collection's own comparison.
    const std::vector<std::string> in = manyTies(200);
    for (bool descending : {false, true}) {
        ui::StringCollection one(byKey(descending));
        const std::vector<std::string> expected = insertAll(one, in);

        std::vector<char> keys;
        for (const std::string& s : in) keys.push_back(s[0]);
        ui::StringCollection bulk(byKey(descending));
        bulk.insert(in[0]);
        int asked = 0;
        bulk.insertAll(std::vector<std::string>(in.begin() + 1, in.end()),
                       [&](std::size_t i, std::size_t j) {
                           EXPECT_LT(i, j);  // always earlier against later
                           ++asked;
                           const int c = keys[i + 1] < keys[j + 1] ? -1 : keys[i + 1] > keys[j + 1];
                           return descending ? -c : c;
                       });
        EXPECT_EQ(bulk.items(), expected) << (descending ? "descending" : "ascending");
        EXPECT_GT(asked, 0);
    }
}

TEST(SortedCollection, InsertionOrderOfAnInconsistentComparisonIsStillAnOrder) {
    // A comparison that contradicts itself may not give the one-by-one
    // order, but every index comes out exactly once.
    std::vector<std::size_t> order =
        ui::insertionOrder(37, [](std::size_t i, std::size_t j) { return (i * 7 + j) % 3 - 1; });
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
