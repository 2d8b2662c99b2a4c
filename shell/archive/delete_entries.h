// Delete in Archive (Ctrl+F5): the marked entries of the archive window are
// dropped by copying the archive into the temporary archive without them,
// which then replaces the archive; the window lists the archive again. Esc
// while entries are copied abandons the deletion with the archive as it was.
#pragma once

#include <string_view>

namespace shell {

class ShellApp;
class ArchiveWindow;

constexpr std::string_view kDeletingFromArchiveText = "Deleting file(s) from archive";

void deleteInArchive(ShellApp& app, ArchiveWindow& window);

}  // namespace shell
