// The Options dialogs. Bounds are the dialog's on the desktop and its
// controls' inside it; every label and item text is shown as written here.
#include "shell/options.h"

#include <utility>

#include "platform/dos/secret.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "shell/dialog_parts.h"

namespace shell {
namespace {

// Builds the option dialogs and carries their values between the screen and the shell state. A run
// function puts the current settings into a data record, runs the dialog on it and, after
// acceptance, reads the fields back by index. The fields follow the order in which the input
// controls are added, so moving a control in a make function means changing the indexes in its run
// function. A cancelled dialog leaves the settings as they were.
constexpr int kPasswordInputMax = 12;
// Also cuts the stored mask before it is offered, so the record does not hold more than the field
// accepts.
constexpr int kFilemaskInputMax = 20;
constexpr int kTargetInputMax = 60;

// The linked control must exist before its label, as the label takes a pointer to it.
void addLabel(ui::Dialog& d, const ui::Rect& r, const char* text, ui::View* link) {
    add<ui::Label>(d, r, text, link);
}

// Said when a character without a code page 437 byte is typed into the
// password field: the key is made from code page 437 bytes in every front
// end, so such a character is refused rather than dropped without a word.
constexpr std::string_view kPasswordCharacterText =
    "The password has a character that code page 437 lacks: QUB keys with code page 437 "
    "characters only";

// A one-field dialog of the common shape: bounds (20,8)-(60,16), the input
// line and its label, and the two buttons below them.
std::unique_ptr<ui::Dialog> singleFieldDialog(const char* title, const ui::Rect& inputBounds,
                                              int maxLen, const ui::Rect& labelBounds,
                                              const char* label, char mask) {
    auto d = std::make_unique<ui::Dialog>(ui::Rect(20, 8, 60, 16), title);
    auto* input = add<ui::InputLine>(*d, inputBounds, maxLen);
    // A mask of 0 means a plain field. Any other value hides the text and also installs the
    // refusal message, so the two come together for the password.
    if (mask) {
        input->setPasswordMask(mask);
        input->onCharacterMissing = [] {
            ui::messageBox(kPasswordCharacterText, ui::kMfError | ui::kMfOKButton);
        };
    }
    addLabel(*d, labelBounds, label, input);
    addOkCancel(*d, ui::Rect(5, 5, 15, 7), ui::Rect(20, 5, 30, 7));
    // Selected after the buttons are added, so that the user starts in the field and can type at
    // once.
    input->select();
    return d;
}

// Runs a one-field dialog with `initial`; the edited text on acceptance.
bool runSingleField(std::unique_ptr<ui::Dialog> d, std::string initial, std::string& out) {
    // One string for the one input line. The move leaves no second copy of the text in `initial`
    // to be kept up.
    ui::DataRecord data{std::move(initial)};
    // Returning here leaves `out` untouched, which callers rely on for cancel.
    if (!runDialog(std::move(d), data)) return false;
    out = fieldText(data, 0);
    return true;
}

}  // namespace

// The controls give the record fields 0 to 3: method, processing, types, columns. A radio group
// stores the position of its item, so "Normal Compression" is 3; check boxes store one bit per
// item, the first being 0x0001. Reordering the items would change the meaning of stored settings.
std::unique_ptr<ui::Dialog> makePreferencesDialog() {
    auto d = std::make_unique<ui::Dialog>(ui::Rect(10, 4, 70, 20), "Preferences");
    auto* method = add<ui::RadioButtons>(
        *d, ui::Rect(3, 3, 30, 8),
        std::vector<std::string>{"*NO* Compression", "Stupid Compression", "Little Compression",
                                 "Normal Compression", "Mama Meia Compression"});
    addLabel(*d, ui::Rect(2, 2, 22, 3), "Compression Method", method);
    auto* processing = add<ui::CheckBoxes>(
        *d, ui::Rect(3, 10, 32, 12),
        std::vector<std::string>{"~D~elete after archiving", "~Q~uery on overwrite"});
    addLabel(*d, ui::Rect(2, 9, 22, 10), "File processing", processing);
    auto* types = add<ui::CheckBoxes>(*d, ui::Rect(33, 3, 52, 4),
                                      std::vector<std::string>{"~H~idden/System"});
    addLabel(*d, ui::Rect(32, 2, 53, 3), "Type of files", types);
    auto* columns =
        add<ui::CheckBoxes>(*d, ui::Rect(33, 6, 55, 8),
                            std::vector<std::string>{"Director~y~ window", "~A~rchive window"});
    addLabel(*d, ui::Rect(32, 5, 52, 6), "Use two columns", columns);
    addOkCancel(*d, ui::Rect(15, 13, 25, 15), ui::Rect(30, 13, 40, 15));
    method->select();
    return d;
}

// Field 0 is the key, 0 to 6 in item order, and field 1 the direction, 0 ascending or 1
// descending. Date is thus key 5.
std::unique_ptr<ui::Dialog> makeSortDialog() {
    auto d = std::make_unique<ui::Dialog>(ui::Rect(10, 5, 70, 19), "Sort function");
    auto* key = add<ui::RadioButtons>(
        *d, ui::Rect(3, 3, 25, 10),
        std::vector<std::string>{"Not ~s~orted", "File ~n~ame", "File ~e~xtension",
                                 "~O~riginal size", "~C~ompressed size", "Da~t~e",
                                 "Compession ~r~atio "});
    addLabel(*d, ui::Rect(2, 2, 13, 3), "Sorted by", key);
    auto* order = add<ui::RadioButtons>(*d, ui::Rect(31, 3, 48, 5),
                                        std::vector<std::string>{"~A~scending", "~D~escending"});
    addLabel(*d, ui::Rect(30, 2, 46, 3), "Sorting method", order);
    addOkCancel(*d, ui::Rect(15, 11, 25, 13), ui::Rect(30, 11, 40, 13));
    key->select();
    return d;
}

std::unique_ptr<ui::Dialog> makePasswordDialog() {
    return singleFieldDialog("Please set Password", ui::Rect(3, 3, 17, 4), kPasswordInputMax,
                             ui::Rect(2, 2, 12, 3), "~P~assword", kPasswordMaskChar);
}

std::unique_ptr<ui::Dialog> makeFilemaskDialog() {
    return singleFieldDialog("Set Filemask", ui::Rect(3, 3, 17, 4), kFilemaskInputMax,
                             ui::Rect(2, 2, 12, 3), "~F~ilemask", 0);
}

std::unique_ptr<ui::Dialog> makeTargetDialog() {
    return singleFieldDialog("Where to put files", ui::Rect(3, 3, 33, 4), kTargetInputMax,
                             ui::Rect(2, 2, 20, 3), "~T~arget directory", 0);
}

PreferencesResult runPreferencesDialog(ShellState& st) {
    constexpr std::uint16_t kDeleteBit = 0x0001, kQueryBit = 0x0002;
    // With deletion off and the overwrite query on, the word is 0x0002, which ticks the second box
    // alone.
    std::uint16_t processing = static_cast<std::uint16_t>((st.deleteAfter ? kDeleteBit : 0) |
                                                          (st.queryOverwrite ? kQueryBit : 0));
    // Kept before the state is overwritten, for the comparison at the end.
    const std::uint16_t oldColumns = st.columns;
    ui::DataRecord data{static_cast<std::uint16_t>(st.method), processing, st.hiddenSystem,
                        st.columns};
    if (!runDialog(makePreferencesDialog(), data)) return PreferencesResult::Cancelled;
    std::uint16_t method = fieldWord(data, 0);
    // A number outside the known methods falls back to the default instead of reaching the state.
    st.method = method < kMethodCount ? method : kDefaultMethod;
    processing = fieldWord(data, 1);
    st.deleteAfter = processing & kDeleteBit;
    st.queryOverwrite = processing & kQueryBit;
    st.hiddenSystem = fieldWord(data, 2);
    // Derived from the flag just stored; without this the listing would go on using the old
    // attributes.
    st.listAttr = listAttrFor(st.hiddenSystem);
    st.columns = fieldWord(data, 3);
    // The whole word is compared: going from 0x0001 to 0x0003 reports ColumnsChanged, while
    // accepting 0x0001 again reports Stored.
    return st.columns != oldColumns ? PreferencesResult::ColumnsChanged : PreferencesResult::Stored;
}

bool runSortDialog(ShellState& st) {
    ui::DataRecord data{st.sortKey, st.sortOrder};
    if (!runDialog(makeSortDialog(), data)) return false;
    st.sortKey = fieldWord(data, 0);
    st.sortOrder = fieldWord(data, 1);
    return true;
}

bool runPasswordDialog(ShellState& st) {
    // Every copy of the password made on the way is wiped: the record given
    // to the dialog and taken back, the text typed and the old password.
    ui::DataRecord data{st.password};
    // The result is held rather than returned at once, so that the record is wiped after a cancel
    // too.
    const bool ok = runDialog(makePasswordDialog(), data);
    if (ok) {
        std::string typed = fieldText(data, 0);
        std::string next = passwordFromInput(typed);
        dos::wipe(typed);
        // Wiped before the assignment, which may move to a new buffer and release the old one with
        // its characters still in it.
        dos::wipe(st.password);
        st.password.assign(next);
        dos::wipe(next);
    }
    ui::wipeTexts(data);
    return ok;
}

bool runFilemaskDialog(ShellState& st) {
    std::string typed;
    if (!runSingleField(makeFilemaskDialog(), st.fileMask.substr(0, kFilemaskInputMax), typed))
        return false;
    st.fileMask = maskFromInput(typed);
    return true;
}

// `text` is both source and target. That works because substr makes its own copy before the dialog
// runs.
bool runTargetDialog(std::string& text) {
    return runSingleField(makeTargetDialog(), text.substr(0, kTargetInputMax), text);
}

}  // namespace shell
