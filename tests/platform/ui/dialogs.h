// Dialogs built as the shell builds them, for the tests.
#pragma once

#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace uitest {

// "Preferences": method radio buttons, file processing check boxes, the
// hidden/system check box, the two-column check boxes, Ok and Cancel.
inline std::unique_ptr<ui::Dialog> preferencesDialog() {
    using ui::Rect;
    auto d = std::make_unique<ui::Dialog>(Rect(10, 4, 70, 20), "Preferences");
    auto* method = d->make<ui::RadioButtons>(
        Rect(3, 3, 30, 8),
        std::vector<std::string>{"*NO* Compression", "Stupid Compression", "Little Compression",
                                 "Normal Compression", "Mama Meia Compression"});
    d->make<ui::Label>(Rect(2, 2, 22, 3), "Compression Method", method);
    auto* processing = d->make<ui::CheckBoxes>(
        Rect(3, 10, 32, 12),
        std::vector<std::string>{"~D~elete after archiving", "~Q~uery on overwrite"});
    d->make<ui::Label>(Rect(2, 9, 22, 10), "File processing", processing);
    auto* hidden =
        d->make<ui::CheckBoxes>(Rect(33, 3, 52, 4), std::vector<std::string>{"~H~idden/System"});
    d->make<ui::Label>(Rect(32, 2, 53, 3), "Type of files", hidden);
    auto* columns = d->make<ui::CheckBoxes>(
        Rect(33, 6, 55, 8), std::vector<std::string>{"Director~y~ window", "~A~rchive window"});
    d->make<ui::Label>(Rect(32, 5, 52, 6), "Use two columns", columns);
    d->make<ui::Button>(Rect(15, 13, 25, 15), "~O~k", ui::kCmOK, ui::kBfDefault);
    d->make<ui::Button>(Rect(30, 13, 40, 15), "Cancel", ui::kCmCancel, ui::kBfNormal);
    return d;
}

// A single-field dialog: title, one input line with its label, Ok, Cancel.
inline std::unique_ptr<ui::Dialog> fieldDialog(const char* title, int width, int maxLen,
                                               const char* label, int labelEnd,
                                               ui::InputLine** input = nullptr) {
    using ui::Rect;
    auto d = std::make_unique<ui::Dialog>(Rect(20, 8, 60, 16), title);
    auto* in = d->make<ui::InputLine>(Rect(3, 3, 3 + width, 4), maxLen);
    d->make<ui::Label>(Rect(2, 2, labelEnd, 3), label, in);
    d->make<ui::Button>(Rect(5, 5, 15, 7), "~O~k", ui::kCmOK, ui::kBfDefault);
    d->make<ui::Button>(Rect(20, 5, 30, 7), "Cancel", ui::kCmCancel, ui::kBfNormal);
    if (input) *input = in;
    return d;
}

}  // namespace uitest
