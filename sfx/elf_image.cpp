// Both ELF classes are read the same way: the header gives where the program
// and section header tables are; each of their entries names a range of the
// file. Every offset and size is checked against the file size before it is
// used, so a damaged or hostile image gives -1, never a wild read.
#include "sfx/elf_image.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sfx {

namespace {

bool readAt(int fd, std::uint64_t offset, void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

template <class Ehdr, class Phdr, class Shdr>
std::int64_t imageLength(int fd, std::uint64_t fileSize) {
    Ehdr eh;
    if (!readAt(fd, 0, &eh, sizeof eh)) return -1;
    std::uint64_t end = sizeof eh;
    auto extend = [&](std::uint64_t offset, std::uint64_t size) {
        if (offset > fileSize || size > fileSize - offset) return false;
        end = std::max(end, offset + size);
        return true;
    };

    if (eh.e_phnum > 0) {
        if (eh.e_phentsize < sizeof(Phdr)) return -1;
        if (!extend(eh.e_phoff, std::uint64_t{eh.e_phentsize} * eh.e_phnum)) return -1;
        for (unsigned i = 0; i < eh.e_phnum; ++i) {
            Phdr ph;
            if (!readAt(fd, eh.e_phoff + std::uint64_t{i} * eh.e_phentsize, &ph, sizeof ph))
                return -1;
            if (!extend(ph.p_offset, ph.p_filesz)) return -1;
        }
    }
    if (eh.e_shnum > 0) {
        if (eh.e_shentsize < sizeof(Shdr)) return -1;
        if (!extend(eh.e_shoff, std::uint64_t{eh.e_shentsize} * eh.e_shnum)) return -1;
        for (unsigned i = 0; i < eh.e_shnum; ++i) {
            Shdr sh;
            if (!readAt(fd, eh.e_shoff + std::uint64_t{i} * eh.e_shentsize, &sh, sizeof sh))
                return -1;
            if (sh.sh_type == SHT_NOBITS) continue;  // occupies no bytes of the file
            if (!extend(sh.sh_offset, sh.sh_size)) return -1;
        }
    }
    return static_cast<std::int64_t>(end);
}

}  // namespace

std::int64_t elfImageLength(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return -1;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    unsigned char ident[EI_NIDENT];
    if (!readAt(fd, 0, ident, sizeof ident)) return -1;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return -1;
        // Only images of this machine's byte order run here.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (ident[EI_DATA] != ELFDATA2LSB) return -1;
#else
    if (ident[EI_DATA] != ELFDATA2MSB) return -1;
#endif
    if (ident[EI_CLASS] == ELFCLASS64)
        return imageLength<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(fd, fileSize);
    if (ident[EI_CLASS] == ELFCLASS32)
        return imageLength<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(fd, fileSize);
    return -1;
}

}  // namespace sfx
