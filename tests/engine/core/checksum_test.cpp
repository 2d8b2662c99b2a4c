// Checksum lanes, the password key, sealing and verifying.
#include "engine/core/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

// Starts from zeroed lanes, so the result depends on the text alone. Lane 0 lands in the lowest
// byte, which is why "abc" reads 0x00636261.
std::uint32_t lanesOf(const std::string& text) {
    Lanes l{};
    addToChecksum(l, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return lanesValue(l);
}

TEST(Checksum, LanesOfWorkedExamples) {
    EXPECT_EQ(lanesOf("abc"), 0x00636261u);
    EXPECT_EQ(lanesOf(""), 0u);
    EXPECT_EQ(lanesOf("abcde"), 0x64636204u);  // lane 0 holds a XOR e
}

TEST(Checksum, EightAtATimeEqualsBytewiseAtEveryLength) {
    std::vector<std::uint8_t> data(64);
    // 37 is odd, so these 64 bytes are all different and a byte folded into the wrong lane shows
    // up.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Shifts the start address through four alignments. Lanes count from the start of the call,
    // not from the address, so the bytewise loop uses k % 4 without the offset.
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t n = 0; n + offset <= data.size(); ++n) {
            Lanes fast{};
            addToChecksum(fast, data.data() + offset, n);
            Lanes plain{};
            for (std::size_t k = 0; k < n; ++k) plain[k % 4] ^= data[offset + k];
            ASSERT_EQ(fast, plain) << "offset " << offset << " length " << n;
        }
    }
}

TEST(Checksum, BlocksOfMultiplesOfFourAddUpToTheWholeFile) {
    // Each call begins again at lane 0, so a split matches the whole only after a multiple of 4
    // bytes. Here every lane takes 8000 'x', which cancel, leaving "tail!" alone: 0x6C696155.
    const std::string a(32000, 'x'), b = "tail!";
    Lanes parts{};
    addToChecksum(parts, reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
    addToChecksum(parts, reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    EXPECT_EQ(lanesValue(parts), lanesOf(a + b));
}

TEST(PasswordKey, DerivedByFoldingTheCharactersIntoFourBytes) {
    struct Case {
        std::string password;
        Lanes key;
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0}},
        {"A", {'A', 0, 0, 0}},
        {"ABCD", {'A', 'B', 'C', 'D'}},
        {"ABCDE", {'A' ^ 'E', 'B', 'C', 'D'}},
        {"SECRETPASSWO", {'S' ^ 'E' ^ 'S', 'E' ^ 'T' ^ 'S', 'C' ^ 'P' ^ 'W', 'R' ^ 'A' ^ 'O'}},
        {"AAAA", {'A', 'A', 'A', 'A'}},
    };
    for (const auto& c : cases) EXPECT_EQ(derivePasswordKey(c.password), c.key) << c.password;
    // Four characters twice cancel out.
    EXPECT_EQ(derivePasswordKey("pwd"
                                "WXYZ"
                                "WXYZ"),
              derivePasswordKey("pwd"));
}

TEST(SealChecksum, KeysTheChecksumAndSetsTheFlagOnlyWithAPassword) {
    CoreState s;
    s.checksum = {0x61, 0x62, 0x63, 0x00};
    s.header.flags = qub::kFlagFixedTables;
    setPassword(s, "");
    sealChecksum(s);
    EXPECT_EQ(s.header.checksum, 0x00636261u);
    EXPECT_EQ(s.header.flags, qub::kFlagFixedTables);

    // Sealing the same state again must start from the unkeyed lanes: the key 0x44434204 is
    // applied once, to the header's value, giving 0x44202065.
    setPassword(s, "ABCDE");
    sealChecksum(s);
    EXPECT_EQ(s.header.checksum, 0x00636261u ^ lanesValue(derivePasswordKey("ABCDE")));
    EXPECT_EQ(s.header.flags, qub::kFlagFixedTables | qub::kFlagPassword);

    // An empty entry with a password stores the key itself.
    CoreState e;
    setPassword(e, "xy");
    sealChecksum(e);
    EXPECT_EQ(e.header.checksum, lanesValue(derivePasswordKey("xy")));
}

TEST(VerifyChecksum, OutcomesByFlagAndPassword) {
    const Lanes computed = {0x61, 0x62, 0x63, 0x00};
    const Lanes key = derivePasswordKey("ABCDE");
    const Lanes other = derivePasswordKey("wrong");
    // Each lane gets 'A' twice, so the key is 0 although a password was given.
    const Lanes zeroKey = derivePasswordKey("AAAAAAAA");
    ASSERT_EQ(lanesValue(zeroKey), 0u);
    qub::EntryHeader plain;
    plain.checksum = 0x00636261;
    qub::EntryHeader keyed;
    keyed.flags = qub::kFlagPassword;
    keyed.checksum = 0x00636261 ^ lanesValue(key);
    // A zero key leaves the sealed value equal to the plain checksum; only the flag differs from
    // the header without a password.
    qub::EntryHeader keyedWithZero;
    keyedWithZero.flags = qub::kFlagPassword;
    keyedWithZero.checksum = 0x00636261;
    struct Case {
        const char* what;
        // Headers and keys are held by reference, so the locals above must outlive the table.
        const qub::EntryHeader& h;
        bool given;
        const Lanes& key;
        bool good;
    };
    // The "flag, no password" row passes the right key with given false: it must fail, which shows
    // that the key is ignored unless given is set.
    const Case cases[] = {
        {"no flag, no password", plain, false, key, true},
        {"no flag, a password is ignored", plain, true, other, true},
        {"flag, right password", keyed, true, key, true},
        {"flag, wrong password", keyed, true, other, false},
        {"flag, no password", keyed, false, key, false},
        {"flag, password whose key is 0, none given", keyedWithZero, false, key, true},
        {"flag, password whose key is 0, given", keyedWithZero, true, zeroKey, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verifyChecksum(c.h, computed, c.given, c.key), c.good) << c.what;
}

}  // namespace
}  // namespace core
