// The sorted collection's order: a new item goes before the first listed
// item it does not follow, so equal keys put the newest first, a
// comparison that always says "smaller" keeps insertion order and one that
// always says "larger" reverses it.
#include "platform/ui/collection.h"

#include <gtest/gtest.h>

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

}  // namespace
