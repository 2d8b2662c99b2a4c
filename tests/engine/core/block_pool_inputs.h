// Inputs for comparing the block pool with the sequential coder: sources
// laid out block by block so that the cases where one block changes what
// the next one sees fall on block boundaries. Shared by the test and the
// fuzz target.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/block_pool.h"
#include "engine/core/core.h"

namespace core::pooltest {

using Bytes = std::vector<std::uint8_t>;

// Kinds of 32000-byte pieces, by letter:
//   T  C++-like text with CR LF line ends (folds shorter, codes well)
//   C  random bytes in which every CR is followed by LF: a text block that
//      folds shorter and still ends up stored
//   R  random bytes: stored; method 0 gives up on it
//   N  random bytes without a CR: text, stored, but folding keeps it as is
//   Z  zero bytes: a run that crosses into the next block
//   B  binary with bytes of 128 and up that codes well (two-byte search)
//   E  text whose last byte is a CR and the next piece's first byte a LF
inline Bytes piece(char kind, std::uint32_t seed, std::size_t size = kMaxRaw) {
    Bytes out;
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    static const char* const words[] = {"int ",  "main",  "(void)",     " {",       "return 0;",
                                        "\r\n",  "    ",  "#include <", "vector>",  "\r\n\r\n",
                                        "std::", "auto ", "const ",     "template", "};\r\n"};
    while (out.size() < size) {
        switch (kind) {
            case 'T':
            case 'E': {
                const char* w = words[next() % 15];
                while (*w != 0) out.push_back(static_cast<std::uint8_t>(*w++));
                break;
            }
            case 'C': {
                const auto b = static_cast<std::uint8_t>(next());
                out.push_back(b);
                if (b == 13) out.push_back(10);
                break;
            }
            case 'N': {
                const auto b = static_cast<std::uint8_t>(next());
                out.push_back(b == 13 ? 14 : b);
                break;
            }
            case 'Z':
                out.push_back(0);
                break;
            case 'B': {
                const std::uint32_t r = next();
                out.push_back(static_cast<std::uint8_t>(0x80 + r % 8));
                out.push_back(static_cast<std::uint8_t>(r % 3));
                break;
            }
            default:
                out.push_back(static_cast<std::uint8_t>(next()));
        }
    }
    out.resize(size);
    // A CR LF pair cut at the piece's end stays a lone CR: no fold there.
    if (kind != 'E' && !out.empty() && out.back() == 13) out.back() = ';';
    if (kind == 'E') out.back() = 13;
    return out;
}

// Pieces by letter; a digit before a letter shifts the boundaries (that
// many hundred bytes fewer in the piece), a final '.' cuts the last piece
// short.
inline Bytes layout(const std::string& kinds, std::uint32_t seed = 1) {
    Bytes out;
    std::size_t cut = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const char k = kinds[i];
        if (k >= '0' && k <= '9') {
            cut = static_cast<std::size_t>(k - '0') * 100;
            continue;
        }
        if (k == '.') {
            out.resize(out.size() - last / 2);
            continue;
        }
        const Bytes p = piece(k, seed + static_cast<std::uint32_t>(i), kMaxRaw - cut);
        out.insert(out.end(), p.begin(), p.end());
        if (k == 'E') out.push_back(10);  // the LF opens the next block
        last = p.size();
        cut = 0;
    }
    return out;
}

// Layouts that put each rare case on block boundaries.
inline const char* const kLayouts[] = {
    "TTTTTTTT.",    // plain text, the last block short
    "CTCTCCT",      // stored text blocks between text: the window changes
    "C3T5TCTT.",    // and with the following blocks short of their neighbours
    "RTRRTRRRT",    // method 0 gives up on the random blocks, once and in a row
    "RRRRRRRRRR.",  // and on a long run of them, each after a give-up
    "ZZ5ZTZZ.",     // runs across block boundaries
    "EETET",        // a CR at a block's end, its LF opening the next block
    "BBRBNBNN",     // high bytes; random without CR: text, stored, unchanged
    "TRZCBENT5C.",  // everything at once
    "R",            // one block only
    "T.",           // less than a block
};

// The sources of several entries in memory, fed to the block pool in turn.
// The source numbered failSource fails every block read that would pass
// byte failAt (leaving its position as it was); with failOnlyAhead only the
// reads made ahead of their turn fail.
class MemoryFeed : public SourceFeed {
  public:
    std::vector<Bytes> sources;
    std::size_t failSource = ~std::size_t{0};
    std::size_t failAt = ~std::size_t{0};
    bool failOnlyAhead = false;
    bool readsAgain = false;
    std::atomic<int> aheadFailures{0};

    MemoryFeed() = default;
    MemoryFeed(const MemoryFeed& other)
        : sources(other.sources),
          failSource(other.failSource),
          failAt(other.failAt),
          failOnlyAhead(other.failOnlyAhead),
          readsAgain(other.readsAgain) {}

    BlockSource* openNext() override {
        if (opened_.size() >= sources.size()) return nullptr;
        opened_.push_back(std::make_unique<Source>(*this, opened_.size()));
        return opened_.back().get();
    }
    void release(BlockSource*) override {}
    bool readsAgainAtTurn() const override { return readsAgain; }

  private:
    // A read of the source numbered `which` fails when it reaches failAt.
    class Source : public BlockSource {
      public:
        Source(MemoryFeed& feed, std::size_t which) : feed_(feed), which_(which) {}
        long readAt(std::int64_t pos, std::uint8_t* buf, long count) override {
            return read(pos, buf, count, false);
        }
        long readAtTurn(std::int64_t pos, std::uint8_t* buf, long count) override {
            return read(pos, buf, count, true);
        }
        std::int64_t size() override {
            return static_cast<std::int64_t>(feed_.sources[which_].size());
        }

      private:
        long read(std::int64_t pos, std::uint8_t* buf, long count, bool atTurn) {
            const Bytes& src = feed_.sources[which_];
            const std::size_t at = std::min(static_cast<std::size_t>(pos), src.size());
            const std::size_t n = std::min(static_cast<std::size_t>(count), src.size() - at);
            if (which_ == feed_.failSource && at + n > feed_.failAt &&
                !(feed_.failOnlyAhead && atTurn)) {
                if (!atTurn) ++feed_.aheadFailures;
                return -30;
            }
            std::memcpy(buf, src.data() + at, n);
            return static_cast<long>(n);
        }
        MemoryFeed& feed_;
        std::size_t which_;
    };
    std::vector<std::unique_ptr<Source>> opened_;
};

}  // namespace core::pooltest
