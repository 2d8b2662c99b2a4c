// Deleting the marked entries of the archive window through the shared
// archive rewrite.
#include "shell/archive/delete_entries.h"

#include <cstdint>
#include <vector>

#include "common/archive_edit.h"
#include "common/archive_format.h"
#include "common/disk_error.h"
#include "platform/ui/message_box.h"
#include "shell/archive/archive_commands.h"
#include "shell/archive/archive_window.h"
#include "shell/dialog_parts.h"
#include "shell/shell_app.h"

namespace shell {

void deleteInArchive(ShellApp& app, ArchiveWindow& window) {
    ShellState& st = app.state;
    if (st.selCount == 0) {
        information(kNothingSelectedText);
        return;
    }
    if (ui::messageBox(kDeleteSelectedText,
                       ui::kMfConfirmation | ui::kMfYesButton | ui::kMfNoButton) != ui::kCmYes)
        return;
    qub::noticeBox(kDeletingFromArchiveText);
    // Every entry whose offset belongs to a marked line, whatever the order
    // the list is sorted in.
    std::vector<std::uint32_t> offsets;
    for (const ArcLine& l : window.lines()) {
        std::uint64_t offset = 0;
        if (isArcMarked(l) && lineOffset(l, offset) && offset <= UINT32_MAX)
            offsets.push_back(static_cast<std::uint32_t>(offset));
    }

    qub::ArchiveEdit edit;
    edit.archivePath = st.archiveName;
    edit.workDir = st.workDir;
    edit.cancelled = app.disk.cancelled;
    edit.escPressed = [] { return qub::escPressed(); };
    dos::File* archive = app.disk.archive;
    // The window's file goes while the archive is rebuilt and replaced, and
    // is opened again on whatever archive stands there afterwards.
    if (archive && archive->isOpen()) archive->close();
    qub::EditResult r = qub::deleteEntries(edit, offsets);
    if (r == qub::EditResult::Damaged)
        information(qub::shellDamagedText(messageName(st.archiveName)));
    if (archive) {
        int rc = archive->open(st.archiveName, dos::OpenMode::Read);
        if (rc != dos::kOk) qub::ioErrorExit(rc, app.disk.cancelled);
    }
    window.rebuildList();
    window.drawView();
    app.drawView();
}

}  // namespace shell
