// A child program for the process and session tests: it reports what the
// DOS layer tells it, changes things, or ends in a chosen way.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    std::string mode = argv[1];
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "signal" && argc > 2) {
        ::kill(::getpid(), std::atoi(argv[2]));
        ::pause();
        return 101;
    }
    if (mode == "report" && argc > 2) {
        // report HOSTFILE [DOSDIR]: writes the current drive and directories,
        // then changes to DOSDIR and inserts the next disk of B:.
        FILE* f = std::fopen(argv[2], "w");
        if (!f) return 102;
        std::fprintf(f, "%c\n%s\n%s\n%d\n", dos::currentDrive(), dos::currentDir('C').c_str(),
                     dos::currentDir('D').c_str(), dos::currentDisk('B'));
        for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        if (argc > 3 && dos::changeDir(argv[3]) != dos::kOk) return 103;
        dos::changeDisk('B');
        return 0;
    }
    if (mode == "stalework" && argc > 2) {
        // Makes a work directory and ends without removing it, as a crash would.
        static dos::WorkDir w;
        if (w.create(argv[2][0]) != dos::kOk) return 104;
        std::printf("%s\n", w.dosPath().c_str());
        std::fflush(stdout);
        ::_exit(0);
    }
    return 100;
}
