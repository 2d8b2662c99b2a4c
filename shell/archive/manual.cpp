// The manual viewer.
#include "shell/archive/manual.h"

#include <memory>

#include "platform/ui/file_viewer.h"
#include "shell/menu_table.h"
#include "shell/shell_app.h"

namespace shell {

void showManual(ShellApp& app) {
    if (app.manualViewer) return;
    ui::Application* uiApp = ui::application();
    if (!uiApp) return;
    const std::string path = app.state.programDir + std::string(kManualFileName);
    // Close-only before the window is made: the viewer's own "Cannot open
    // file" box is answered with the dialog commands, which stay enabled.
    app.enterCloseOnlyMode();
    ui::Window* viewer =
        uiApp->insertWindow(std::make_unique<ui::FileWindow>(uiApp->desktop->getExtent(), path));
    if (!viewer) {
        app.leaveCloseOnlyMode();
        return;
    }
    // Neither moved, resized, closed nor zoomed through the frame.
    viewer->flags = 0;
    viewer->helpCtx = kHcViewer;
    app.manualViewer = viewer;
}

}  // namespace shell
