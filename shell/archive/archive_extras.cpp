// Installing Delete in Archive, comments, printing and the manual.
#include "shell/archive/archive_extras.h"

#include "shell/archive/archive_window.h"
#include "shell/archive/delete_entries.h"
#include "shell/archive/manual.h"
#include "shell/commands.h"
#include "shell/shell_app.h"

namespace shell {

// Registers handlers that capture the application by pointer and look up its archive window when
// they run, so Delete in Archive does nothing while no window exists; printing is installed with
// the comment side.
void ArchiveExtras::install(ShellApp& app) {
    ShellApp* a = &app;
    app.setCommandHandler(kCmDeleteInArchive, [a] {
        if (a->archiveWindow) deleteInArchive(*a, static_cast<ArchiveWindow&>(*a->archiveWindow));
    });
    app.setCommandHandler(kCmManual, [a] { showManual(*a); });
    comments.install(app);
    printing.install(app, comments);
}

}  // namespace shell
