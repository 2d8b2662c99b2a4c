// Installing Delete in Archive, comments, printing and the manual.
#include "shell/archive/archive_extras.h"

#include "shell/archive/archive_window.h"
#include "shell/archive/delete_entries.h"
#include "shell/archive/manual.h"
#include "shell/commands.h"
#include "shell/shell_app.h"

namespace shell {

void ArchiveExtras::install(ShellApp& app) {
    ShellApp* a = &app;
    ArchiveWindow::commandHooks()[kCmDeleteInArchive] = [a](ArchiveWindow& w) {
        deleteInArchive(*a, w);
    };
    app.setCommandHandler(kCmManual, [a] { showManual(*a); });
    comments.install(app);
    printing.install(app, comments);
}

}  // namespace shell
