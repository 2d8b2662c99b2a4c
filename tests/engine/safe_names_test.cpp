// Stored paths and names reduced to what may be written below a target.
#include "engine/safe_names.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(SafeNames, StoredPathsNeverLeaveTheTarget) {
    const struct {
        const char* stored;
        const char* safe;
    } cases[] = {
        {"", ""},
        {"SUB\\", "SUB\\"},
        {"SUB\\DEEP\\", "SUB\\DEEP\\"},
        {"..\\..\\ETC\\", "ETC\\"},
        {"SUB\\..\\..\\X\\", "SUB\\X\\"},
        {".\\A\\.\\B\\", "A\\B\\"},
        {"C:\\WINDOWS\\", "WINDOWS\\"},
        {"\\\\ROOT\\", "ROOT\\"},
        {"NO\\TRAILING", "NO\\TRAILING\\"},
        {"A/B\\", "A_B\\"},
        {"X:Y\\", "Y\\"},
        {"A:B\\", "B\\"},
        {"AB:C\\", "AB_C\\"},
        {"A\x01\x1b[2J\\", "A__[2J\\"},
        {"...\\", "...\\"},
        {"\\..\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safeStoredPath(c.stored), c.safe) << c.stored;
}

TEST(SafeNames, NamesLoseTheBytesDosDoesNotAllow) {
    EXPECT_EQ(safeNamePart("README", true), "README");
    EXPECT_EQ(safeNamePart("A*B?C", true), "A_B_C");
    EXPECT_EQ(safeNamePart("A\\B", true), "A_B");
    EXPECT_EQ(safeNamePart("..", true), "__");
    EXPECT_EQ(safeNamePart(".", true), "_");
    EXPECT_EQ(safeNamePart("T|\x7f", false), "T__");
    EXPECT_EQ(safeNamePart(std::string("\xE1\x80", 2), true), std::string("\xE1\x80", 2));
}

}  // namespace
}  // namespace engine
