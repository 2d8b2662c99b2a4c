// Stored paths and names reduced to what may be written below a target.
#include "engine/safe_names.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Components that are empty, "." or ".." are dropped, not resolved: "SUB\..\..\X\" keeps SUB and
// gives "SUB\X\". A single letter before a colon goes as a drive, while "AB:C\" keeps both sides
// as "AB_C\".
TEST(SafeNames, StoredPathsNeverLeaveTheTarget) {
    const struct {
        // A hex escape takes in every hex digit after it, so a row must follow one with some other
        // character, as "\x1b[" does.
        const char* stored;
        // Ends in a backslash unless empty, even where the stored path had none; "\..\" leaves
        // nothing.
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
        {"A\x01\x1b[2J\\", "A___2J\\"},
        {"...\\", "___\\"},
        {"\\..\\", ""},
        // Each component as DOS takes it: one point between name and
        // extension, cut to 8.3, every refused byte as "_".
        {"A B\\C+D,E;\\", "A_B\\C_D_E_\\"},
        {"A.B.C\\", "A.B_C\\"},
        {".HIDDEN\\", "_HIDDEN\\"},
        {"TRAIL.\\", "TRAIL\\"},
        {"LONGDIRECTORY.EXTENSION\\", "LONGDIRE.EXT\\"},
        {"CAF\x82\\", "CAF_\\"},
        {"[X]=\\", "_X__\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(safeStoredPath(c.stored), c.safe) << c.stored;
}

// A name is one field, so "\" and dots have no path meaning here: ".." becomes "__" instead of
// vanishing.
TEST(SafeNames, NamesLoseEveryByteDosRefuses) {
    const struct {
        // As long as the field, since each refused byte becomes one "_".
        std::string field, mapped;
    } cases[] = {
        {"README", "README"},
        {"readme", "readme"},
        {"A*B?C", "A_B_C"},
        {"A\\B", "A_B"},
        {"..", "__"},
        {".", "_"},
        {"...", "___"},
        {"T|\x7f", "T__"},
        {"A B", "A_B"},
        {"+,;=[]", "______"},
        {std::string("\xE1\x80", 2), "__"},
        {"!#$%&'()", "!#$%&'()"},
        {"-@^_{}~", "-@^_{}~"},
        {"", ""},
    };
    // Case must survive: "readme" is not folded to capitals.
    for (const auto& c : cases) EXPECT_EQ(dosNameField(c.field), c.mapped) << c.field;
}

}  // namespace
}  // namespace engine
