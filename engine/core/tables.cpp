// Slot lookups and the fixed code set.
#include "engine/core/tables.h"

#include "engine/core/huffman_codes.h"

namespace core {

// Steps up while the next slot's base is not above the index, so an index equal to a base takes
// that slot; past the last base the bound on slot + 1 keeps the last slot.
int lengthSlotOf(int lengthIndex) {
    int slot = 0;
    while (slot + 1 < kSlots && lengthIndex >= kLengthSlots[slot + 1].base) ++slot;
    return slot;
}

int distanceSlotOf(int distanceIndex) {
    int slot = 0;
    while (slot + 1 < kSlots && distanceIndex >= kDistanceSlots[slot + 1].base) ++slot;
    return slot;
}

void fillLengthSlotTable(std::uint8_t* table) {
    int slot = 0;
    // The slot carries over between indices, since i only grows; the table needs kMaxLengthIndex +
    // 1 entries.
    for (int i = 0; i <= kMaxLengthIndex; ++i) {
        while (slot + 1 < kSlots && i >= kLengthSlots[slot + 1].base) ++slot;
        table[i] = static_cast<std::uint8_t>(slot);
    }
}

void fillDistanceSlotTable(std::uint8_t* table) {
    int slot = 0;
    for (int i = 0; i <= kMaxDistanceIndex; ++i) {
        while (slot + 1 < kSlots && i >= kDistanceSlots[slot + 1].base) ++slot;
        table[i] = static_cast<std::uint8_t>(slot);
    }
}

void loadFixedCodes(LitLenCodes& litLen, DistCodes& dist) {
    for (int s = 0; s < kLitLenSymbols; ++s) {
        // Symbol 255 gets 9 bits, 256 gets 7, 280 gets 8.
        litLen.length[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    dist.length.fill(5);
    assignCodes(litLen);
    assignCodes(dist);
}

}  // namespace core
