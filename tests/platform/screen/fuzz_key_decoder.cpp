// Fuzz target: any bytes from a terminal, in pieces and with pauses, must
// decode without a fault, and every event must be a key or a mouse event
// on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/screen/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto kind = (data[0] & 1) ? screen::TermKind::LinuxConsole : screen::TermKind::Xterm;
    screen::KeyDecoder d(kind);
    long long now = 0;
    std::size_t i = 1;
    while (i < size) {
        // The low bits of a control byte choose the piece length and the pause.
        std::size_t len = 1 + data[i] % 16;
        now += (data[i] >> 4) * 40;
        ++i;
        if (len > size - i) len = size - i;
        d.feed(std::string_view(reinterpret_cast<const char*>(data + i), len), now);
        i += len;
        screen::InputEvent ev;
        while (d.next(ev, now)) {
            if (ev.type == screen::InputEvent::Type::Mouse &&
                (ev.col < 0 || ev.row < 0 || ev.col >= screen::kColumns || ev.row >= screen::kRows))
                std::abort();
            if (ev.type == screen::InputEvent::Type::None) std::abort();
        }
    }
    screen::InputEvent ev;
    while (d.next(ev, now + screen::KeyDecoder::kEscPauseMs)) {
    }
    if (!d.empty()) std::abort();  // after the pause nothing stays held
    return 0;
}
