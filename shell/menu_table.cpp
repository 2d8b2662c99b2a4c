// The menu bar and status line of the shell. Every text here is shown to
// the user exactly as written, odd spellings and blanks included.
#include "shell/menu_table.h"

#include "platform/screen/keys.h"
#include "shell/commands.h"

namespace shell {
namespace {

// BIOS codes of the modified function keys the menus use.
constexpr std::uint16_t kAltF2 = 0x6900, kAltF3 = 0x6A00, kAltF4 = 0x6B00, kAltF5 = 0x6C00,
                        kAltF6 = 0x6D00, kAltF7 = 0x6E00, kAltF8 = 0x6F00, kAltF9 = 0x7000;
// A modified function key has no character, so the low byte of its code is zero and the high byte
// alone tells the keys apart. Within this row the code rises by 0x0100 for each key: Shift+F4 is
// 0x5700, so Shift+F5 is 0x5800 and Shift+F9, five steps on, is 0x5C00. Shift, Alt and Ctrl each
// have a range of their own, so a code copied from another row would bind a different key.
constexpr std::uint16_t kShiftF4 = 0x5700, kShiftF5 = 0x5800, kShiftF6 = 0x5900, kShiftF7 = 0x5A00,
                        kShiftF8 = 0x5B00, kShiftF9 = 0x5C00;
// One step below kShiftF4 in the same range: 0x5700 less 0x0100. Rename/move is bound to it, and
// its "Shift+F3" label is a separate text that has to be kept in step by hand.
constexpr std::uint16_t kShiftF3 = 0x5600;
// The row jumps from F3 to F5, and the codes jump with it, from 0x6000 to 0x6200, because no menu
// item uses Ctrl+F4. Count from the key's own number when adding one, not from its place in this
// list: Ctrl+F9 is seven keys after Ctrl+F2, hence 0x5F00 + 0x0700 = 0x6600.
constexpr std::uint16_t kCtrlF2 = 0x5F00, kCtrlF3 = 0x6000, kCtrlF5 = 0x6200, kCtrlF6 = 0x6300,
                        kCtrlF7 = 0x6400, kCtrlF8 = 0x6500, kCtrlF9 = 0x6600;

}  // namespace

// Each item holds its shown key text and its key code separately, and nothing here checks one
// against the other, so a rebinding has to change both. A code of 0 leaves the item without a key
// of its own, even where a text is shown, as with "Space Bar". The nonzero codes are all different
// across the menus, and a new item must keep it so. The last number is the help context, which
// picks the hint in shellStatusDefs. The titles of Options and Print carry 0, which is kHcWindows,
// so they share the status line of the windows.
const std::vector<MenuDef>& shellMenus() {
    // Built once, on the first call, and the same table is returned from then on. The letter
    // between tildes is the hot letter; within one menu no two items share one, which is why some
    // sit in mid-word, as in "Do~w~n dir..." beside the "~D~" of Delete. The first two Select
    // items have none.
    static const std::vector<MenuDef> menus = {
        {"~F~ile",
         100,
         {
             {"~A~dd to archive", "F2", keys::kF2, kCmAdd, 102},
             {"~F~reshen in archive", "F3", keys::kF3, kCmFreshen, 105},
             {"~U~pdate in arcive", "  F4", keys::kF4, kCmUpdate, 106},
             {"~M~VQ", "Alt+F2", kAltF2, kCmMultiVolume, 103},
             // Beyond the original's menus: where users find the
             // self-extracting command.
             {"~S~elf-extracting", "Alt+F3", kAltF3, kCmSelfExtract, 104},
             {"C~o~py", "Alt+F4", kAltF4, kCmCopy, 132},
             {"~D~elete", "Alt+F5", kAltF5, kCmDelete, 133},
             {"~V~iew", "Shift+F7", kShiftF7, kCmView, 148},
             {"~E~dit", "Shift+F8", kShiftF8, kCmEdit, 149},
             {"~C~hange dir...", "F5", keys::kF5, kCmChangeDir, 107},
             {"Do~w~n dir...", "+", keys::kGreyPlus, kCmDownDir, 135},
             {"U~p~ dir...", "-", keys::kGreyMinus, kCmUpDir, 136},
             // Beyond the original: keys and hot letters no other item uses.
             {"Ma~k~e dir", "Ctrl+F3", kCtrlF3, kCmMakeDir, 154},
             {"~R~ename/move", "Shift+F3", kShiftF3, kCmRenameMove, 155},
         }},
        {"~A~rchive",
         101,
         {
             {"~E~xtract File(s)", "F6", keys::kF6, kCmExtract, 110},
             {"E~x~tract with path", "F7", keys::kF7, kCmExtractPath, 117},
             {"Extract ~M~VQ", "F8", keys::kF8, kCmExtractMultiVolume, 139},
             {"~D~elete in Archive", "Ctrl+F5", kCtrlF5, kCmDeleteInArchive, 109},
             {"~T~est integrity", "Alt+F6", kAltF6, kCmTest, 147},
         }},
        {"~S~elect",
         123,
         {
             // Space has no binding of its own: the list announces the
             // focused item as chosen and the window toggles it.
             {"Select/Unselect focused", "Space Bar", 0, kCmToggle, 137},
             {"Select focused & go next", "Enter", keys::kEnter, kCmToggleNext, 146},
             {"~A~ll files", "F9", keys::kF9, kCmSelectAll, 120},
             {"All files & ~d~irectories", "Shift+F9", kShiftF9, kCmSelectAllDirs, 124},
             {"Per ~w~illcards", "Ctrl+F9", kCtrlF9, kCmSelectWildcards, 121},
             {"~U~nselect all", "Alt+F9", kAltF9, kCmUnselectAll, 122},
             {"~F~rom ... to ...", "", 0, kCmSelectFromTo, 140},
             {"~B~efore ... ", "", 0, kCmSelectBefore, 141},
             {"Afte~r~ ... ", "", 0, kCmSelectAfter, 142},
             {"T~o~day", "Shift+F4", kShiftF4, kCmSelectToday, 153},
             {"All to the botto~m~ ", "Shift+F5", kShiftF5, kCmSelectToBottom, 143},
             {"All to the ~t~op", "Shift+F6", kShiftF6, kCmSelectToTop, 144},
         }},
        {"~C~omment",
         108,
         {
             {"~V~iew", "Alt+F7", kAltF7, kCmViewComment, 111},
             {"~E~dit", "Alt+F8", kAltF8, kCmEditComment, 112},
             {"From ~f~ile", "", 0, kCmCommentFromFile, 118},
         }},
        {"~O~ptions",
         0,
         {
             {"~P~references", "", 0, kCmPreferences, 125},
             {"~S~ort", "", 0, kCmSort, 145},
             {"Pass~w~ord", "", 0, kCmPassword, 116},
             {"~F~ilemask", "Ctrl+F2", kCtrlF2, kCmFileMask, 152},
             {"S~a~ve", "", 0, kCmSaveSettings, 151},
         }},
        {"~P~rint",
         0,
         {
             {"~A~rchive contents", "Ctrl+F6", kCtrlF6, kCmPrintArchive, 128},
             {"~C~omment", "Ctrl+F7", kCtrlF7, kCmPrintComment, 129},
             {"~D~irectory contents", "Ctrl+F8", kCtrlF8, kCmPrintDirectory, 130},
         }},
    };
    // The reference stays valid until the program ends, since the table is static, and so do the
    // text pointers in it, which point to string literals. The table is const: a caller that wants
    // a changed menu has to work on a copy.
    return menus;
}

// Ties a help context to what the status line shows. Highlighting "Ma~k~e dir" gives context 154,
// and the definition with that number supplies "Make a new directory in the current directory". An
// entry with key 0 and command 0 is such a plain hint; the entries of the three window contexts
// carry a key and the command it sends. The same key may therefore mean different things: F2 is
// Save in the kHcEditor definition but Add in the File menu. Each context occurs once, so the
// search order does not decide between two definitions. A new menu item needs an entry here to get
// a hint.
const std::vector<StatusDef>& shellStatusDefs() {
    // Contexts 123 (the Select menu title) and 153 (Today) have no
    // definition, so the status line is empty while they are highlighted.
    static const std::vector<StatusDef> defs = {
        {kHcWindows,
         {
             {"~F1~ Help", keys::kF1, kCmManual},
             {"~Alt+X~ Exit", keys::kAltX, kCmQuit},
             {"~F10~ Main menu", keys::kF10, kCmFrameworkMenu},
             {"~Ins~ View Archive ", keys::kIns, kCmOpenArchive},
             {"~Shift+Ins~ Close Archive", keys::kShiftIns, kCmCloseArchive},
         }},
        {kHcViewer, {{"~Esc~ to Close", keys::kEsc, kCmClose}}},
        {kHcEditor,
         {
             {"~Esc~ to Close", keys::kEsc, kCmClose},
             {"~F2~ Save", keys::kF2, kCmFrameworkSave},
         }},
        {100, {{"Procceses Selected files in directory", 0, 0}}},
        {101, {{"Processes commpressed files in archive", 0, 0}}},
        {102, {{"Add Selected disk files to archive ", 0, 0}}},
        {103, {{"Create Multiple Volume QUB (MVQ) on drive A or B", 0, 0}}},
        {104, {{"Create self extracting QUB (EXE) from Selected files", 0, 0}}},
        {105, {{"Update matching files in archive that are older than the Selected files", 0, 0}}},
        {106, {{"Update older files in archive and add new files", 0, 0}}},
        {107, {{"Change current drive/directory", 0, 0}}},
        {108, {{"Processes comment of focused archive/file in archive", 0, 0}}},
        {109, {{"Delete Selected files from the archive", 0, 0}}},
        {110, {{"Extract Selected Files from the archive to the specified directory", 0, 0}}},
        {111, {{"View comment of focused archive/file in archive", 0, 0}}},
        {112, {{"Edit comment of focused archive/file in archive", 0, 0}}},
        {116, {{"Set/Clear password wich encrypte archive ", 0, 0}}},
        {117, {{"Extract Selected files from the archive with full path", 0, 0}}},
        {118, {{"Get archive comment from text file", 0, 0}}},
        {120, {{"Select all files", 0, 0}}},
        {121, {{"Select files per willcard", 0, 0}}},
        {122, {{"UnSelect all files and directories", 0, 0}}},
        {124, {{"Select all files and directories ", 0, 0}}},
        {125, {{"Set compession method, type of files etc.", 0, 0}}},
        {128, {{"Print archive contents - the same you seen in archive window ", 0, 0}}},
        {129, {{"Print comment of currently focused archive/file in archive ", 0, 0}}},
        {130, {{"Print directory contents - the same you seen in directory window ", 0, 0}}},
        {132, {{"Copy Selected file(s) to another drive/directory", 0, 0}}},
        {133, {{"Delete Selected file(s)", 0, 0}}},
        {135, {{"Change current directory with focused", 0, 0}}},
        {136, {{"Change current directory with parent", 0, 0}}},
        {137, {{"Select or unselect focused file", 0, 0}}},
        {139,
         {{"Extract all files from focused in Directory window Multiple Volume Archive-MVA", 0,
           0}}},
        {140, {{"Select all files from specified date to another specified date", 0, 0}}},
        {141, {{"Select all files before specified date", 0, 0}}},
        {142, {{"Select all files after specified date", 0, 0}}},
        {143, {{"Select all files from focused to the bottom of list", 0, 0}}},
        {144, {{"Select all files from focused to the top of list", 0, 0}}},
        {145, {{"Choose file sorting key and method ", 0, 0}}},
        {146, {{"Select or unselect focused file and focus next file", 0, 0}}},
        {147, {{"Test integrity of archive - extract files to memory", 0, 0}}},
        {148, {{"View text file", 0, 0}}},
        {149, {{"Edit text file", 0, 0}}},
        {151, {{"Save all the settings in the Options menu to file QUB.cfg", 0, 0}}},
        {152, {{"Set filemask for files to be listed in the Directory window", 0, 0}}},
        {154, {{"Make a new directory in the current directory", 0, 0}}},
        {155, {{"Rename focused file or directory, or move it to another directory", 0, 0}}},
    };
    // Shares the lifetime of the menu table: built on the first call, constant afterwards and
    // valid to the end of the program, so entries may be referred to without copying them.
    return defs;
}

}  // namespace shell
