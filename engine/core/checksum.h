// The entry checksum and the password key.
//
// The checksum is four XOR lanes: byte k of a file goes into lane k mod 4
// (every block but an entry's last is 32000 bytes, a multiple of 4, so each
// block may start again at lane 0). Stored little-endian, lane 0 first. The
// password only keys the stored checksum; it enciphers nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/core.h"

namespace core {

using Lanes = std::array<std::uint8_t, 4>;

inline void resetChecksum(Lanes& lanes) {
    lanes.fill(0);
}
// Lane index starts at 0 for every call.
void addToChecksum(Lanes& lanes, const std::uint8_t* bytes, std::size_t count);
inline std::uint32_t lanesValue(const Lanes& l) {
    return l[0] | (l[1] << 8) | (l[2] << 16) | (static_cast<std::uint32_t>(l[3]) << 24);
}

// Each password character XORed into key byte (index mod 4).
Lanes derivePasswordKey(std::string_view password);
// Sets the key and whether there is a password (a non-empty one).
void setPassword(CoreState& s, std::string_view password);

// End of a compressed entry: with a password, set the password flag and key
// the checksum; then put it into the header.
void sealChecksum(CoreState& s);

// The stored checksum, unkeyed when the entry has the password flag and a
// password was given, against the computed lanes.
bool verifyChecksum(const qub::EntryHeader& h, const Lanes& computed, bool passwordGiven,
                    const Lanes& key);
// The same for the entry just decompressed; an entry whose data the decoder
// found damaged is never good, whatever its lanes say.
bool verifyChecksum(const CoreState& s);

}  // namespace core
