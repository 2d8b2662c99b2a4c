// `write bits`: the bit stream of a coded block.
//
// Bit k of a value goes to stream position current + k; within a byte bits
// fill from bit 0 upward. The stream starts in a zeroed buffer, so storing
// whole bytes is the same as OR-ing bits into them. Bits collect in a 64-bit
// accumulator and leave it four bytes at a time.
//
// The writer never stores past its capacity: bytes beyond it are dropped
// and overflowed() says so. The coders give up long before (at output byte
// 31997) so this only guards the buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace core {

class BitWriter {
  public:
    // Writes into buf from byte `start`; buf[start .. capacity) must be zero.
    BitWriter(std::uint8_t* buf, int capacity, int start)
        : buf_(buf), capacity_(capacity), out_(start) {}

    // count is 0..32; bits of value above count must be 0.
    void writeBits(std::uint32_t value, int count) {
        acc_ |= static_cast<std::uint64_t>(value) << bits_;
        bits_ += count;
        if (bits_ >= 32) {
            store(static_cast<std::uint32_t>(acc_), 4);
            acc_ >>= 32;
            bits_ -= 32;
        }
    }

    // Index of the byte that holds the next free bit.
    int byteIndex() const { return out_ + bits_ / 8; }

    // Stores the bits still in the accumulator, a partly used last byte
    // included. Those bits stay in the accumulator too, so writing may go on
    // after a flush: the next store of that byte writes all its bits again.
    void flush() {
        const int bytes = (bits_ + 7) / 8;
        const int whole = bits_ / 8;
        store(static_cast<std::uint32_t>(acc_), bytes);
        out_ -= bytes - whole;
        acc_ >>= 8 * whole;
        bits_ -= 8 * whole;
    }

    bool overflowed() const { return overflowed_; }

    // The bits of the last partial byte after a flush (fewer than 8), for a
    // WordBitWriter to go on from byteIndex().
    std::uint64_t pendingBits() const { return acc_; }
    int pendingCount() const { return bits_; }

  private:
    // Every store carries all bits of the bytes it covers (a partial byte
    // stays in the accumulator until it is full), so storing overwrites.
    void store(std::uint32_t v, int bytes) {
        if (bytes == 4 && out_ + 4 <= capacity_) {
            std::memcpy(buf_ + out_, &v, 4);  // little-endian host
            out_ += 4;
            return;
        }
        for (int i = 0; i < bytes; ++i) {
            if (out_ < capacity_)
                buf_[out_] = static_cast<std::uint8_t>(v >> (8 * i));
            else
                overflowed_ = true;
            ++out_;
        }
    }

    std::uint8_t* buf_;
    int capacity_;
    int out_;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
    bool overflowed_ = false;
};

// The same stream written a group of codes at a time, for loops that emit
// at every byte: writeBits() collects up to 56 bits beyond the fewer than 8
// left over, put() stores the accumulator as one 8-byte word (no branch on how
// full it is) and keeps the bits of the last partial byte, which the next
// put() stores again. After put() the partial byte is in the buffer, so
// byteIndex() is also the stream's result. Bytes beyond byteIndex() are
// written as zeros, so the buffer need not be cleared; near the capacity
// the bytes go one at a time, and none past it (the coders give up long
// before).
class WordBitWriter {
  public:
    WordBitWriter(std::uint8_t* buf, int capacity, int start)
        : buf_(buf), capacity_(capacity), out_(start) {}
    // Goes on from a flushed BitWriter: its partial byte's bits are the
    // first of the accumulator.
    explicit WordBitWriter(std::uint8_t* buf, int capacity, const BitWriter& from)
        : acc_(from.pendingBits()),
          buf_(buf),
          capacity_(capacity),
          out_(from.byteIndex()),
          bits_(from.pendingCount()) {}

    // count is 0..32; bits of value above count must be 0. As BitWriter's,
    // so that one emitter serves both; no more than 56 bits between puts.
    void writeBits(std::uint32_t value, int count) {
        acc_ |= static_cast<std::uint64_t>(value) << bits_;
        bits_ += count;
    }

    // put() where the caller knows the stream ends at least 8 bytes short
    // of the capacity.
    void putWithin() {
        std::memcpy(buf_ + out_, &acc_, 8);  // little-endian host
        out_ += bits_ >> 3;
        acc_ >>= bits_ & 56;
        bits_ &= 7;
    }

    void put() {
        if (out_ <= capacity_ - 8) {
            std::memcpy(buf_ + out_, &acc_, 8);  // little-endian host
        } else {
            for (int i = 0; i < 8 && out_ + i < capacity_; ++i)
                buf_[out_ + i] = static_cast<std::uint8_t>(acc_ >> (8 * i));
        }
        out_ += bits_ >> 3;
        acc_ >>= bits_ & 56;
        bits_ &= 7;
    }

    int byteIndex() const { return out_; }

  private:
    std::uint64_t acc_ = 0;
    std::uint8_t* buf_;
    int capacity_;
    int out_;
    int bits_ = 0;
};

}  // namespace core
