// Fuzz target: any key script parses or is refused with a message, never a
// fault; mouse steps stay on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/screen/key_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<screen::ScriptStep> steps;
    std::string error;
    bool ok = screen::parseKeyScript(std::string_view(reinterpret_cast<const char*>(data), size),
                                     steps, error);
    if (!ok && error.empty()) std::abort();
    for (const auto& s : steps) {
        if (s.kind == screen::ScriptStep::Kind::Mouse &&
            (s.mouse.col >= screen::kColumns || s.mouse.row >= screen::kRows))
            std::abort();
    }
    return 0;
}
