// The shell's own archive changes and the rest of its windows, plugged into
// the application through its hooks: Delete in Archive, the comment
// commands, the Print menu and the manual behind F1.
#pragma once

#include "shell/archive/comments.h"
#include "shell/archive/printing.h"

namespace shell {

class ShellApp;

class ArchiveExtras {
  public:
    // After ShellApp::start(), when the directory window exists. The
    // extras must outlive the application's event loop.
    void install(ShellApp& app);

    CommentSide comments;
    PrintSide printing;
};

}  // namespace shell
