// Checksum lanes and the password key.
#include "engine/core/checksum.h"

#include <cstring>

namespace core {

// XORs into whatever lanes already holds, so successive calls add up to one checksum as long as
// every piece but the last is a multiple of 4 bytes.
void addToChecksum(Lanes& lanes, const std::uint8_t* bytes, std::size_t count) {
    // Eight bytes at a time into a 64-bit accumulator: its bytes k and k + 4
    // both belong to lane k.
    std::uint64_t acc = 0;
    std::uint64_t a[4] = {};
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i + 8 * k, 8);
            a[k] ^= w;
        }
    }
    acc = a[0] ^ a[1] ^ a[2] ^ a[3];
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        acc ^= w;
    }
    std::uint8_t fold[8];
    std::memcpy(fold, &acc, 8);
    // The memcpy in and out keeps memory order, so the result does not depend on the machine's
    // byte order.
    for (int k = 0; k < 8; ++k) lanes[k & 3] ^= fold[k];
    // i is a multiple of 8 here, so the tail starts at lane 0: of 45 bytes, 32 and 8 go above and
    // the last 5 into lanes 0, 1, 2, 3, 0.
    for (; i < count; ++i) lanes[i & 3] ^= bytes[i];
}

Lanes derivePasswordKey(std::string_view password) {
    Lanes key{};
    for (std::size_t j = 0; j < password.size(); ++j) {
        // For "abcde", key[0] is 0x61 ^ 0x65 = 0x04.
        key[j % 4] ^= static_cast<std::uint8_t>(password[j]);
    }
    return key;
}

void setPassword(CoreState& s, std::string_view password) {
    s.key = derivePasswordKey(password);
    s.hasPassword = !password.empty();
}

void sealChecksum(CoreState& s) {
    // Keys a copy, so s.checksum keeps the plain lanes.
    Lanes lanes = s.checksum;
    if (s.hasPassword) {
        s.header.flags |= qub::kFlagPassword;
        for (int k = 0; k < 4; ++k) lanes[k] ^= s.key[k];
    }
    s.header.checksum = lanesValue(lanes);
}

bool verifyChecksum(const qub::EntryHeader& h, const Lanes& computed, bool passwordGiven,
                    const Lanes& key) {
    std::uint32_t stored = h.checksum;
    // XOR with the same key undoes sealChecksum; without a password the keyed value is compared as
    // it stands.
    if ((h.flags & qub::kFlagPassword) != 0 && passwordGiven) stored ^= lanesValue(key);
    return stored == lanesValue(computed);
}

bool verifyChecksum(const CoreState& s) {
    return !s.damaged && verifyChecksum(s.header, s.checksum, s.hasPassword, s.key);
}

}  // namespace core
