// Drives one routine of the disk, error and temporary-archive unit, headless,
// for the disk unit tests: the boxes, the fatal exits and the copy
// routines, on DOS paths of the test's drive table. What the routine
// returns, and the colours of the cells the boxes drew, go to stdout.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/disk_error.h"
#include "platform/dos/dos.h"
#include "platform/screen/crt.h"
#include "platform/screen/screen.h"

namespace {

void printAttrs() {
    // Frame corner, the box's inside and the first text cell's colours.
    std::printf("frame=%02X inside=%02X\n", screen::attrAt(9, 7), screen::attrAt(10, 8));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string cmd = argv[1];
    auto arg = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };
    screen::init();

    if (cmd == "errorbox" || cmd == "noticebox") {
        if (cmd == "errorbox")
            qub::errorBox(arg(2));
        else
            qub::noticeBox(arg(2));
        printAttrs();
        const std::string text = arg(2);
        const int start = 40 - static_cast<int>(text.size()) / 2;
        std::printf("text=%02X cursor=%s\n", screen::attrAt(start - 1, 9),
                    (crt::cursorShape() & 0x2000) ? "hidden" : "shown");
    } else if (cmd == "bottomline") {
        qub::bottomLineMessage(arg(2), std::atoi(arg(3).c_str()));
        std::printf("attr=%02X cursor=%s\n", screen::attrAt(0, 24),
                    (crt::cursorShape() & 0x2000) ? "hidden" : "shown");
    } else if (cmd == "ioerror") {
        qub::ioErrorExit(std::atoi(arg(2).c_str()), arg(3) == "cancelled");
    } else if (cmd == "diskfull") {
        qub::diskFull(nullptr, arg(2));
    } else if (cmd == "readkey") {
        std::printf("key=%d\n", static_cast<unsigned char>(qub::readKey()));
    } else if (cmd == "escpressed") {
        std::printf("esc=%d\n", qub::escPressed() ? 1 : 0);
        std::printf("esc=%d\n", qub::escPressed() ? 1 : 0);
    } else if (cmd == "copyentry") {
        // copyentry ARCHIVE TEMP OFFSET LENGTH
        dos::File archive, temp;
        if (int e = archive.open(arg(2), dos::OpenMode::Read)) qub::ioErrorExit(e);
        if (int e = temp.open(arg(3), dos::OpenMode::ReadWrite)) qub::ioErrorExit(e);
        qub::DiskUnit unit;
        unit.archive = &archive;
        unit.temp = &temp;
        unit.tempPath = arg(3);
        qub::CopyEntryResult r = qub::copyEntry(unit, std::strtoull(arg(4).c_str(), nullptr, 10),
                                                std::strtoull(arg(5).c_str(), nullptr, 10));
        std::printf("%s\n", r == qub::CopyEntryResult::Copied ? "copied" : "damaged");
    } else if (cmd == "copytemp") {
        // copytemp TEMP TARGET WORKDIR
        qub::DiskUnit unit;
        unit.tempPath = arg(2);
        unit.archivePath = arg(3);
        unit.workDir = arg(4);
        qub::CopyTempResult r = qub::copyTempArchive(unit);
        std::printf("%s\n", r == qub::CopyTempResult::Copied ? "copied" : "not enough space");
    } else if (cmd == "copyfile") {
        qub::DiskUnit unit;
        std::printf("result=%d\n", qub::copyFile(unit, arg(2), arg(3)));
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
