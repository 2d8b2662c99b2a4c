// QUBSHELL.OVL: the full-screen shell. Started by QUBSTART with the start
// directory, the work directory, the program directory and the start
// token; it ends with exit code 0 after writing a request for the launcher.
#include <signal.h>

#include <cstdio>

#include "common/request_file.h"
#include "platform/dos/dos.h"
#include "platform/screen/screen.h"
#include "shell/archive/archive_commands.h"
#include "shell/archive/archive_extras.h"
#include "shell/shell_app.h"
#include "shell/shell_state.h"

int main(int argc, char** argv) {
    qub::OverlayArguments args;
    if (!qub::parseOverlayArguments(argc, argv, args)) {
        // No screen is set up for a wrong start: the text goes to the terminal.
        std::printf("\n%s\n", qub::kIncorrectStartText.data());
        return 1;
    }

    screen::init(false);
    // Started by the launcher: when it dies, the screen's SIGHUP handler
    // gives the terminal back and ends the shell.
    dos::endWithParent(SIGHUP);
    shell::ShellState st;
    shell::setDefaults(st, args.startDir, args.workDir, args.programDir, dos::currentDir());
    {
        // The archive side outlives the application, whose destructor
        // still disposes of an open archive window.
        shell::ArchiveSide archiveSide;
        shell::ArchiveExtras extras;
        shell::ShellApp app(st);
        app.init();
        archiveSide.install(app);
        app.start();
        extras.install(app);
        app.run();
    }
    dos::wipe(st.password);
    screen::shutdown();
    return 0;
}
