// The length of a program's own executable image, read from its ELF
// headers: the end of the furthest of the program headers, the section
// headers, and every segment and section that occupies bytes in the file.
// Whatever follows that length in the file was appended to the program
// (for QUBSFX.OVL: the archive of a self-extracting file).
#pragma once

#include <cstdint>

namespace sfx {

// The image length of the ELF file open as `fd` (read with pread, so the
// file position is untouched); -1 when the file is not an ELF image or its
// headers do not fit in it.
std::int64_t elfImageLength(int fd);

}  // namespace sfx
