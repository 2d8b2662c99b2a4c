// Core set-up: the buffers of one engine run, and the entry header layout.
#include "engine/core/core.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/huffman_decode.h"
#include "engine/core/tables.h"

namespace core {

namespace {

class HeapAllocator : public CoreAllocator {
  public:
    void* obtain(std::size_t bytes) override {
        // aligned_alloc wants a multiple of the alignment.
        const std::size_t rounded =
            (bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
        return std::aligned_alloc(kBufferAlignment, rounded);
    }
    void release(void* block) override { std::free(block); }
};

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const std::uint8_t* p) {
    return get16(p) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}

template <typename T>
void giveBack(CoreAllocator* a, T*& p) {
    if (p != nullptr && a != nullptr) a->release(p);
    p = nullptr;
}

bool aligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % kBufferAlignment == 0;
}

}  // namespace

CoreAllocator& defaultAllocator() {
    static HeapAllocator heap;
    return heap;
}

EntryHeaderBytes encodeEntryHeader(const EntryHeader& h) {
    EntryHeaderBytes b{};
    put16(&b[0], h.tag);
    put32(&b[2], h.entryLength);
    put32(&b[6], h.size);
    put32(&b[10], h.dateTime);
    b[14] = h.attr;
    b[15] = h.flags;
    b[16] = h.skipFlags;
    put32(&b[17], h.checksum);
    std::memcpy(&b[21], h.name.data(), 8);
    std::memcpy(&b[29], h.ext.data(), 3);
    b[32] = h.pathLength;
    put16(&b[33], h.commentLength);
    return b;
}

EntryHeader decodeEntryHeader(const std::uint8_t* b) {
    EntryHeader h;
    h.tag = get16(&b[0]);
    h.entryLength = get32(&b[2]);
    h.size = get32(&b[6]);
    h.dateTime = get32(&b[10]);
    h.attr = b[14];
    h.flags = b[15];
    h.skipFlags = b[16];
    h.checksum = get32(&b[17]);
    std::memcpy(h.name.data(), &b[21], 8);
    std::memcpy(h.ext.data(), &b[29], 3);
    h.pathLength = b[32];
    h.commentLength = get16(&b[33]);
    return h;
}

CoreState::CoreState() = default;

CoreState::~CoreState() {
    coreRelease(*this);
}

void coreRelease(CoreState& s) {
    giveBack(s.allocator, s.window);
    giveBack(s.allocator, s.block);
    giveBack(s.allocator, s.linkLow);
    giveBack(s.allocator, s.linkHigh);
    giveBack(s.allocator, s.head);
    giveBack(s.allocator, s.reserve);
}

bool isCompressingVerb(const std::string& verb) {
    const std::string first = verb.substr(0, 4);
    return first != "test" && first != "extr";
}

int coreSetUp(CoreState& s, int method, bool compressing, CoreAllocator* allocator) {
    coreRelease(s);
    s.allocator = allocator != nullptr ? allocator : &defaultAllocator();
    s.method = method;
    s.compressing = compressing;

    // The order of the original's requests: window, block buffer, then for
    // compressing commands the link arrays (not for method 2), the head
    // table and the reserve. The first that cannot be had gives 10001.
    auto get = [&](std::size_t bytes) {
        return static_cast<std::uint8_t*>(s.allocator->obtain(bytes));
    };
    bool ok = (s.window = get(kWindowObtained)) != nullptr;
    ok = ok && (s.block = get(kBlockBufferObtained)) != nullptr;
    if (ok && compressing) {
        if (method != kMethodLittle) {
            ok = (s.linkLow = get(kLinkArrayObtained)) != nullptr;
            ok = ok && (s.linkHigh = get(kLinkArrayObtained)) != nullptr;
        }
        ok = ok && (s.head = reinterpret_cast<std::uint16_t*>(get(kHashObtained))) != nullptr;
        ok = ok && (s.reserve = get(kReserveSize)) != nullptr;
    }
    if (!ok) {
        coreRelease(s);
        return kSetUpNoMemory;
    }
    for (const void* p : {static_cast<const void*>(s.window), static_cast<const void*>(s.block),
                          static_cast<const void*>(s.linkLow), static_cast<const void*>(s.linkHigh),
                          static_cast<const void*>(s.head), static_cast<const void*>(s.reserve)}) {
        if (p != nullptr && !aligned(p)) {
            coreRelease(s);
            return kSetUpMisaligned;
        }
    }

    std::memset(s.window, 0, kWindowObtained);
    std::memset(s.block, 0, kBlockBufferObtained);
    if (s.head != nullptr) {
        for (int i = 0; i < kHashSize; ++i) s.head[i] = kNoPosition;
    }
    if (compressing && (method == kMethodNone || method == kMethodStupid)) {
        // Methods 0 and 1 find slots by table lookup; the tables live in the
        // memory the chained search would use for its links.
        fillLengthSlotTable(s.linkLow);
        fillDistanceSlotTable(s.linkHigh);
    } else if (s.linkLow != nullptr) {
        std::memset(s.linkLow, 0, kLinkArrayObtained);
        std::memset(s.linkHigh, 0, kLinkArrayObtained);
    }
    if (compressing && method == kMethodNone) loadFixedCodes(s.fixedLitLen, s.fixedDist);
    return kSetUpReady;
}

}  // namespace core
