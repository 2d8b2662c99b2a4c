// The archive listing line of one entry, as the archive window shows it,
// `qub l` prints it and the printouts and sorts read its fixed columns, and
// the compression ratio as every listing and the progress screen write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/archive_format.h"

namespace qub {

// Columns of a listing line, 0-based offsets and widths. A size of 10
// digits takes the blank before its column (the compressed size one of its
// two), so the line keeps its columns; the ratio is wider than 5 only from
// 10.000 on and then moves every later column right, which readers of the
// line follow.
constexpr std::size_t kArcNameCol = 2, kArcNameWidth = 8;
constexpr std::size_t kArcExtCol = 11, kArcExtWidth = 3;
constexpr std::size_t kArcSizeCol = 15, kArcSizeWidth = 9;
constexpr std::size_t kArcCompressedWidth = 9;
constexpr std::size_t kArcRatioWidth = 5;
constexpr std::size_t kArcDateWidth = 8;
constexpr std::size_t kArcTimeWidth = 8;
constexpr std::size_t kArcAttrWidth = 4;
constexpr std::size_t kArcFlagsWidth = 3;
constexpr std::size_t kArcOffsetWidth = 9;
constexpr std::size_t kArcLineLength = 83;

// The number right-aligned in `width` characters (wider when it has more
// digits): the number columns of the line, and sort keys compared as text.
std::string rightField(std::uint64_t v, std::size_t width);

// Stored bytes / uncompressed bytes with three decimals, "0.000" for an
// empty file.
std::string ratioText(std::uint64_t uncompressed, std::uint64_t stored);

// The line of one entry; `compressed` is the entry length less its header,
// path and comment.
std::string listingLine(const EntryHeader& h, std::uint64_t compressed, std::uint64_t offset);

}  // namespace qub
