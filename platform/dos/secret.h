// Wiping secrets (a password's text and every copy of it) from memory when
// they are done with. explicit_bzero is a call the optimiser keeps, unlike a
// plain memset of memory that is about to be given back.
#pragma once

#include <string.h>

#include <cstddef>
#include <string>

namespace dos {

// Overwrites `n` bytes at `bytes` with zeros.
inline void wipeBytes(void* bytes, std::size_t n) {
    if (n > 0) ::explicit_bzero(bytes, n);
}

// Overwrites a secret's bytes, the unused room of its buffer too (where an
// erased character may still stand), then empties it.
inline void wipe(std::string& secret) {
    secret.resize(secret.capacity());
    wipeBytes(secret.data(), secret.size());
    secret.clear();
}

// Wipes a secret when the scope it lives in ends, by whatever return.
class WipedAtEnd {
  public:
    explicit WipedAtEnd(std::string& secret) : secret_(secret) {}
    ~WipedAtEnd() { wipe(secret_); }
    WipedAtEnd(const WipedAtEnd&) = delete;
    WipedAtEnd& operator=(const WipedAtEnd&) = delete;

  private:
    std::string& secret_;
};

}  // namespace dos
