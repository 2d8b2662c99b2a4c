// The standard editor dialogs: error and prompt boxes, Find, Replace and
// Save As. Each enables the dialog commands while it runs, so it works in a
// program that has disabled every command but its editor's.
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/editor.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/history.h"
#include "platform/ui/message_box.h"

namespace ui {

namespace {

// Turns an editor's request into a modal box and carries the user's answers back into the caller's
// info. Plain questions go straight to a message box; Find and Replace are built by a factory
// function, filled from a DataRecord, run by runDialog and read back by position. Save As runs a
// FileDialog and asks it for the name. The result is the command that ended the box, and kCmCancel
// also stands for a missing application or find record. After a cancel, info is unchanged.
constexpr std::uint16_t kFindHistory = 10;
constexpr std::uint16_t kReplaceHistory = 11;
constexpr std::uint16_t kSaveAsHistory = 12;
constexpr int kFindLen = 80;

// The input line is made before its label and history icon because both take a pointer to it. The
// two check boxes correspond to the mask 0x3 in standardEditorDialog, so another box needs a wider
// mask there.
std::unique_ptr<Dialog> findDialog() {
    auto d = std::make_unique<Dialog>(Rect(0, 0, 38, 12), "Find");
    d->options |= kOfCentered;
    auto* in = d->make<InputLine>(Rect(3, 3, 32, 4), kFindLen);
    d->make<Label>(Rect(2, 2, 15, 3), "~T~ext to find", in);
    d->make<History>(Rect(32, 3, 35, 4), in, kFindHistory);
    d->make<CheckBoxes>(Rect(3, 5, 35, 7),
                        std::vector<std::string>{"~C~ase sensitive", "~W~hole words only"});
    d->make<Button>(Rect(14, 9, 24, 11), "O~K~", kCmOK, kBfDefault);
    d->make<Button>(Rect(26, 9, 36, 11), "Cancel", kCmCancel, kBfNormal);
    in->select();
    return d;
}

std::unique_ptr<Dialog> replaceDialog() {
    auto d = std::make_unique<Dialog>(Rect(0, 0, 40, 16), "Replace");
    d->options |= kOfCentered;
    auto* in = d->make<InputLine>(Rect(3, 3, 34, 4), kFindLen);
    d->make<Label>(Rect(2, 2, 15, 3), "~T~ext to find", in);
    // Uses the same history id as the Find dialog, so both draw on one list of search texts.
    d->make<History>(Rect(34, 3, 37, 4), in, kFindHistory);
    auto* with = d->make<InputLine>(Rect(3, 6, 34, 7), kFindLen);
    d->make<Label>(Rect(2, 5, 12, 6), "~N~ew text", with);
    d->make<History>(Rect(34, 6, 37, 7), with, kReplaceHistory);
    // Four boxes, matching the mask 0xF in standardEditorDialog. The first two stand in the same
    // order as in Find, so bits 0 and 1 of the options mean the same in both dialogs.
    d->make<CheckBoxes>(Rect(3, 8, 37, 12),
                        std::vector<std::string>{"~C~ase sensitive", "~W~hole words only",
                                                 "~P~rompt on replace", "~R~eplace all"});
    d->make<Button>(Rect(17, 13, 27, 15), "O~K~", kCmOK, kBfDefault);
    d->make<Button>(Rect(28, 13, 38, 15), "Cancel", kCmCancel, kBfNormal);
    in->select();
    return d;
}

// The record goes in as the initial values and comes out as the user's entries; on kCmCancel it
// keeps what was passed in. The host owns the dialog from insert until destroy, so p must not be
// used after that.
std::uint16_t runDialog(std::unique_ptr<Dialog> d, DataRecord& data) {
    Application* app = application();
    if (!app) return kCmCancel;
    // Texts are recorded in the histories when the dialog is accepted.
    Group* host = app->desktop ? static_cast<Group*>(app->desktop) : app;
    d->setData(data, 0);
    Dialog* p = host->insert(std::move(d));
    std::uint16_t r = host->execView(p);
    if (r != kCmCancel) {
        message(p, kEvBroadcast, kCmRecordHistory);
        data.clear();
        p->getData(data);
    }
    host->destroy(p);
    return r;
}

// An index past the end or a field of another type gives an empty string, where a bare std::get
// would throw on the wrong type.
std::string text(const DataRecord& r, std::size_t i) {
    return i < r.size() && std::holds_alternative<std::string>(r[i]) ? std::get<std::string>(r[i])
                                                                     : std::string();
}
std::uint16_t word(const DataRecord& r, std::size_t i) {
    return i < r.size() && std::holds_alternative<std::uint16_t>(r[i])
               ? std::get<std::uint16_t>(r[i])
               : 0;
}

}  // namespace

std::uint16_t standardEditorDialog(EditorDialog kind, EditorDialogInfo& info) {
    Application* app = application();
    if (!app) return kCmCancel;
    // Lives until the function returns, so the commands stay enabled for whichever box the switch
    // runs.
    DialogCommandScope scope;
    const std::string& name = info.fileName;
    switch (kind) {
        case EditorDialog::OutOfMemory:
            return messageBox("Not enough memory for this operation.", kMfError | kMfOKButton);
        case EditorDialog::ReadError:
            return messageBox("Error reading file " + name + ".", kMfError | kMfOKButton);
        case EditorDialog::WriteError:
            return messageBox("Error writing file " + name + ".", kMfError | kMfOKButton);
        case EditorDialog::CreateError:
            return messageBox("Error creating file " + name + ".", kMfError | kMfOKButton);
        case EditorDialog::SaveModify:
            return messageBox(name + " has been modified. Save?", kMfInformation | kMfYesNoCancel);
        case EditorDialog::SaveUntitled:
            return messageBox("Save untitled file?", kMfInformation | kMfYesNoCancel);
        case EditorDialog::SearchFailed:
            return messageBox("Search string not found.", kMfError | kMfOKButton);
        case EditorDialog::ReplacePrompt: {
            // Out of the way of the text being replaced: in the lower half
            // when the cursor is in the upper one, else in the upper half.
            Point area = app->desktop ? app->desktop->size : app->size;
            // Example on an 80 by 23 desktop: the box is 40 wide and moves 20 columns right. With
            // the cursor at row 11 or above it also moves down 23 - 9 - 1 = 13 rows, to rows 14 to
            // 21, leaving one row free below.
            Rect r(0, 1, 40, 9);
            r.move((area.x - r.width()) / 2, 0);
            Point where = app->desktop ? app->desktop->makeLocal(info.where) : info.where;
            if (where.y <= area.y / 2) r.move(0, area.y - r.b.y - 1);
            return messageBoxRect(r, "Replace this occurrence?", kMfInformation | kMfYesNoCancel);
        }
        case EditorDialog::Find: {
            if (!info.find) return kCmCancel;
            DataRecord data{info.find->find, static_cast<std::uint16_t>(info.find->options & 0x3)};
            std::uint16_t r = runDialog(findDialog(), data);
            if (r == kCmCancel) return r;
            info.find->find = text(data, 0);
            // Replaces the two bits the dialog shows and keeps the rest. Options 0x0D with just
            // the second box ticked give 0x0C | 0x02 = 0x0E.
            info.find->options =
                static_cast<std::uint16_t>((info.find->options & ~0x3) | (word(data, 1) & 0x3));
            return r;
        }
        case EditorDialog::Replace: {
            if (!info.find) return kCmCancel;
            // Field order is search text, new text, options; the indexes 0, 1 and 2 below rely on
            // it.
            DataRecord data{info.find->find, info.find->replace,
                            static_cast<std::uint16_t>(info.find->options & 0xF)};
            std::uint16_t r = runDialog(replaceDialog(), data);
            if (r == kCmCancel) return r;
            info.find->find = text(data, 0);
            info.find->replace = text(data, 1);
            info.find->options =
                static_cast<std::uint16_t>((info.find->options & ~0xF) | (word(data, 2) & 0xF));
            return r;
        }
        case EditorDialog::SaveAs: {
            Group* host = app->desktop ? static_cast<Group*>(app->desktop) : app;
            auto d = std::make_unique<FileDialog>("*.*", "Save file as", "~N~ame", kFdOKButton,
                                                  kSaveAsHistory);
            FileDialog* p = host->insert(std::move(d));
            std::uint16_t r = host->execView(p);
            // The name is read from the dialog's input line, so this has to come before destroy.
            if (r != kCmCancel) info.fileName = p->fileName();
            host->destroy(p);
            return r;
        }
    }
    return kCmCancel;
}

}  // namespace ui
