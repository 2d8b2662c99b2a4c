// The pieces the shell's dialogs are built from and run with: inserting a
// control, the "~O~k" and "Cancel" pair, reading a field of the data record,
// running a dialog on the application, and the information and error boxes
// with their one OK button.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/archive_format.h"
#include "platform/dos/dos.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace shell {

// Texts of boxes that the directory side and the archive side both show.
constexpr std::string_view kDeleteSelectedText = "      Delete Selected file(s)";
constexpr std::string_view kTargetNotFoundText = "  Target directory not found";

// Inserts a new control into the dialog and returns it.
template <class T, class... Args>
T* add(ui::Dialog& d, Args&&... args) {
    return d.insert(std::make_unique<T>(std::forward<Args>(args)...));
}

// "~O~k" (the default button) and "Cancel" side by side.
inline void addOkCancel(ui::Dialog& d, const ui::Rect& ok, const ui::Rect& cancel) {
    add<ui::Button>(d, ok, "~O~k", ui::kCmOK, ui::kBfDefault);
    add<ui::Button>(d, cancel, "Cancel", ui::kCmCancel, ui::kBfNormal);
}

// Field i of a data record as text, empty when it is missing or a number.
inline std::string fieldText(const ui::DataRecord& rec, std::size_t i) {
    if (i < rec.size())
        if (const auto* v = std::get_if<std::string>(&rec[i])) return *v;
    return std::string();
}

// Field i of a data record as a number, 0 when it is missing or text.
inline std::uint16_t fieldWord(const ui::DataRecord& rec, std::size_t i) {
    if (i < rec.size())
        if (const auto* v = std::get_if<std::uint16_t>(&rec[i])) return *v;
    return 0;
}

// Runs a dialog on the running application with `data`; false on cancel or
// without an application.
inline bool runDialog(std::unique_ptr<ui::Dialog> d, ui::DataRecord& data) {
    ui::Application* app = ui::application();
    if (!app) return false;
    return app->executeDialog(std::move(d), &data) != ui::kCmCancel;
}

// A message in the information box, and one in the error box.
inline void information(std::string_view text) {
    ui::messageBox(text, ui::kMfInformation | ui::kMfOKButton);
}
inline void error(std::string_view text) {
    ui::messageBox(text, ui::kMfError | ui::kMfOKButton);
}

// NAME.EXT of a DOS path.
inline std::string shortName(std::string_view path) {
    dos::PathParts parts = dos::splitPath(path);
    return parts.name + parts.ext;
}
// The name of a path as the boxes show it: NAME.EXT in its 12-character field.
inline std::string messageName(std::string_view path) {
    return qub::nameField12(shortName(path));
}

}  // namespace shell
