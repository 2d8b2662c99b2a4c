// Fuzzes the text the viewer and the editor take from files: any bytes
// must split into viewer lines of at most 255 characters, load into the
// editor and come back out byte for byte, survive a run of editing keys
// drawn from the input without a split UTF-8 character, and undo back to
// the bytes loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/screen/keys.h"
#include "platform/ui/editor.h"
#include "platform/ui/file_viewer.h"
#include "platform/ui/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes choose the keys, the rest is the file.
    std::size_t nKeys = size > 0 ? data[0] % 32 : 0;
    std::size_t skip = std::min(size, 1 + nKeys);
    std::string_view text(reinterpret_cast<const char*>(data) + skip, size - skip);

    for (const std::string& l : ui::viewerLines(text))
        if (l.size() > ui::kViewerLineMax) std::abort();

    // Each input starts with an empty clipboard: what one input copied would
    // otherwise be pasted, and grow, in the next, and no input could be
    // replayed on its own.
    ui::clearClipboard();
    ui::Editor e(ui::Rect(0, 0, 78, 21), nullptr, nullptr, nullptr);
    e.setText(text);
    if (e.text() != text) std::abort();
    bool utf8 = e.utf8();
    static const std::uint16_t pool[] = {
        keys::kLeft,         keys::kRight,       keys::kUp,          keys::kDown,
        keys::kHome,         keys::kEnd,         keys::kPgUp,        keys::kPgDn,
        keys::kCtrlHome,     keys::kCtrlEnd,     keys::kCtrlLeft,    keys::kCtrlRight,
        keys::kDel,          keys::kBackspace,   keys::kEnter,       keys::kIns,
        keys::kTab,          keys::kShiftDel,    keys::kCtrlIns,     keys::kShiftIns,
        keys::kCtrlDel,      keys::ctrl('Y'),    keys::forChar('a'), keys::forChar(0x82),
        keys::forChar(0xC4), keys::forChar(' '),
    };
    for (std::size_t i = 1; i < skip; ++i) {
        ui::Event ev = ui::Event::makeKey(pool[data[i] % std::size(pool)]);
        ev.shifts = (data[i] & 0x80) ? 0x02 : 0;
        e.handleEvent(ev);
        if (utf8 && !ui::validUtf8Prefix(e.text())) std::abort();
    }
    while (e.undo()) {
    }
    if (e.text() != text) std::abort();
    return 0;
}
