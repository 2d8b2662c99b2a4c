// Test support: an application driven by a scripted input queue, drawing
// into the screen's cell buffer, and helpers to read the screen back.
#pragma once

#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"
#include "platform/ui/application.h"

namespace uitest {

inline screen::InputEvent key(std::uint16_t code) {
    screen::InputEvent e;
    e.type = screen::InputEvent::Type::Key;
    e.key = code;
    return e;
}

inline screen::InputEvent click(int col, int row, bool doubleClick = false) {
    screen::InputEvent e;
    e.type = screen::InputEvent::Type::Mouse;
    e.col = col;
    e.row = row;
    e.press = true;
    e.doubleClick = doubleClick;
    return e;
}

// A plain character key as the keyboard sends it (scan code 0 is fine for
// the views, which look at the character).
inline std::uint16_t ch(char c) {
    return static_cast<std::uint8_t>(c);
}

class Script {
  public:
    std::deque<screen::InputEvent> queue;

    Script& keys(std::initializer_list<std::uint16_t> codes) {
        for (auto c : codes) queue.push_back(key(c));
        return *this;
    }
    Script& text(std::string_view s) {
        for (char c : s) queue.push_back(key(ch(c)));
        return *this;
    }
    Script& add(const screen::InputEvent& e) {
        queue.push_back(e);
        return *this;
    }
    ui::Application::InputSource source() {
        return [this]() -> std::optional<screen::InputEvent> {
            if (queue.empty()) return std::nullopt;
            screen::InputEvent e = queue.front();
            queue.pop_front();
            return e;
        };
    }
};

// One row of the screen as UTF-8 (the dump's line without its '\n').
inline std::string screenRow(int row) {
    std::string dump = screen::dumpText();
    std::size_t pos = 0;
    for (int r = 0; r < row; ++r) pos = dump.find('\n', pos) + 1;
    std::size_t end = dump.find('\n', pos);
    return dump.substr(pos, end - pos);
}

// Columns col1 up to col2 (exclusive) of a row of the UTF-8 dump.
inline std::string dumpCells(int row, int col1, int col2) {
    std::string line = screenRow(row), out;
    int col = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n = 1;
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        if (col >= col1 && col < col2) out += line.substr(i, n);
        i += n;
        ++col;
    }
    return out;
}

// The CP437 bytes of a screen row from col1 up to col2 (exclusive).
inline std::string cells(int row, int col1, int col2) {
    std::string s;
    for (int c = col1; c < col2; ++c) s += static_cast<char>(screen::cell(c, row).ch);
    return s;
}

// The enabled commands as at start (every command but the window commands,
// which a focused window enables), for tests that change the set.
inline void resetCommands() {
    ui::CommandSet s = ui::CommandSet::all();
    s.disableCmd(
        ui::CommandSet::of(ui::kCmZoom, ui::kCmClose, ui::kCmResize, ui::kCmNext, ui::kCmPrev));
    ui::setCommands(s);
}

}  // namespace uitest
