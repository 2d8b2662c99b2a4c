// The shell's command codes and the command sets switched with its windows.
//
// Codes 100 to 153 are the shell's own; 1 (quit), 3 (menu) and 32 (save)
// belong to the framework. The sets decide which commands the menu bar and
// the status line offer in each state of the shell.
#pragma once

#include <array>
#include <cstdint>

namespace shell {

enum Command : std::uint16_t {
    kCmFrameworkQuit = 1,
    kCmFrameworkMenu = 3,
    kCmFrameworkSave = 32,

    kCmAdd = 100,
    kCmMultiVolume = 101,
    kCmSelfExtract = 102,
    kCmFreshen = 103,
    kCmUpdate = 104,
    kCmChangeDir = 105,
    kCmDeleteInArchive = 106,
    kCmExtract = 107,
    kCmViewComment = 108,
    kCmEditComment = 109,
    kCmOpenArchive = 111,
    kCmCloseArchive = 112,
    kCmPassword = 113,
    kCmExtractPath = 114,
    kCmCommentFromFile = 115,
    kCmQuit = 116,
    kCmSelectAll = 117,
    kCmSelectWildcards = 118,
    kCmUnselectAll = 119,
    kCmSelectAllDirs = 123,
    kCmPreferences = 125,
    kCmPrintArchive = 128,
    kCmPrintComment = 129,
    kCmPrintDirectory = 130,
    kCmCopy = 132,
    kCmDelete = 133,
    kCmDownDir = 134,
    kCmUpDir = 135,
    kCmManual = 136,
    kCmToggle = 138,
    kCmClose = 139,
    kCmExtractMultiVolume = 140,
    kCmSelectFromTo = 141,
    kCmSelectBefore = 142,
    kCmSelectAfter = 143,
    kCmSelectToBottom = 144,
    kCmSelectToTop = 145,
    kCmSort = 146,
    kCmToggleNext = 147,
    kCmTest = 148,
    kCmView = 149,
    kCmEdit = 150,
    kCmSaveSettings = 151,
    kCmFileMask = 152,
    kCmSelectToday = 153,

    // Additions of the File menu: make a directory, rename or move an entry.
    kCmMakeDir = 154,
    kCmRenameMove = 155,
};

// Enabled only while the archive window is open.
constexpr std::array<std::uint16_t, 3> kArchiveCommandSet = {kCmDeleteInArchive, kCmCloseArchive,
                                                             kCmPrintArchive};

// Enabled only while no archive window is open.
constexpr std::array<std::uint16_t, 20> kDirectoryCommandSet = {
    kCmAdd,       kCmMultiVolume, kCmSelfExtract,     kCmFreshen,       kCmUpdate,
    kCmChangeDir, kCmOpenArchive, kCmCommentFromFile, kCmSelectAllDirs, kCmPrintDirectory,
    kCmCopy,      kCmDelete,      kCmDownDir,         kCmUpDir,         kCmExtractMultiVolume,
    kCmView,      kCmEdit,        kCmFileMask,        kCmMakeDir,       kCmRenameMove,
};

// Close-only mode disables every command up to this one and enables only
// kCmClose.
constexpr std::uint16_t kLastSwitchableCommand = 255;

}  // namespace shell
