// Core set-up: the buffers of one engine run.
#include "engine/core/core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "engine/core/block_pool.h"
#include "engine/core/huffman_decode.h"
#include "engine/core/match_finder.h"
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
    // Never destroyed: a CoreState of static storage gives its buffers back
    // after the program's other statics are gone, and must still find it.
    static HeapAllocator* heap = new HeapAllocator;
    return *heap;
}

CoreState::CoreState() = default;

CoreState::~CoreState() {
    coreRelease(*this);
}

void coreRelease(CoreState& s) {
    s.pool.reset();
    s.candidates.reset();
    s.chains.reset();
    giveBack(s.allocator, s.window);
    giveBack(s.allocator, s.block);
    giveBack(s.allocator, s.linkLow);
    giveBack(s.allocator, s.linkHigh);
    giveBack(s.allocator, s.head);
    giveBack(s.allocator, s.reserve);
}

int threadsFromEnvironment() {
    if (const char* text = std::getenv("QUB_THREADS"); text != nullptr && *text != 0) {
        long n = 0;
        const char* p = text;
        for (; *p >= '0' && *p <= '9'; ++p) n = std::min<long>(n * 10 + (*p - '0'), kMaxThreads);
        if (*p == 0 && n >= 1) return static_cast<int>(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxThreads));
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
        if (ok && method == kMethodMeia) {
            // Not one of the original's buffers: the fast search's own.
            s.candidates.reset(new (std::nothrow) CandidateLists);
            ok = s.candidates != nullptr;
        }
        if (ok && method == kMethodMama) {
            s.chains.reset(new (std::nothrow) LinkedChains);
            ok = s.chains != nullptr;
        }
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
        // memory the chained search would use for its links, copied from
        // the ones made once for the process (each pool worker sets up a
        // coder of its own).
        const SlotTables& tables = slotTables();
        std::memcpy(s.linkLow, tables.length, sizeof tables.length);
        std::memcpy(s.linkHigh, tables.distance, sizeof tables.distance);
    } else if (s.linkLow != nullptr) {
        std::memset(s.linkLow, 0, kLinkArrayObtained);
        std::memset(s.linkHigh, 0, kLinkArrayObtained);
    }
    if (compressing && method == kMethodNone) loadFixedCodes(s.fixedLitLen, s.fixedDist);
    return kSetUpReady;
}

}  // namespace core
