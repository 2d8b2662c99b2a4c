// Reading an entry header back out of an archive image in the core's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/archive_format.h"

namespace core::testing {

// The entry header at `at` of `image`; a default header (tag 7316, every
// field 0) when fewer than 35 bytes are there, so that a test that looks at
// the wrong place fails on its values instead of reading past the image.
inline qub::EntryHeader headerAt(const std::vector<std::uint8_t>& image, std::size_t at = 0) {
    qub::EntryHeader h;
    if (at <= image.size()) qub::parseEntryHeader(image.data() + at, image.size() - at, h);
    return h;
}

}  // namespace core::testing
