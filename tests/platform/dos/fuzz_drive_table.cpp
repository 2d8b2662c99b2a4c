// Fuzzes the drive-table parser: any text must give a table and messages,
// never a crash, and every drive it accepts must be well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/dos/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    dos::DriveTable t = dos::parseDriveTable(text, "dos.conf", "/home/fuzz");
    for (const dos::Drive& d : t.drives) {
        if (!d.letter) continue;
        if (d.disks.empty()) std::abort();
        for (const std::string& dir : d.disks)
            if (dir.empty() || dir[0] != '/' || (dir.size() > 1 && dir.back() == '/')) std::abort();
    }
    for (const std::string& m : t.messages)
        if (m.rfind("dos.conf:", 0) != 0) std::abort();
    return 0;
}
