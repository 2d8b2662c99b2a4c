// Where an archive's entry may be written: stored paths and names mapped to
// what the DOS layer takes, so that no entry can reach outside the target
// directory and no name alone stops an extraction.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Why an entry is not extracted, each after "Not extracted: " on the
// entry's line (the engine's and the self-extractor's).
constexpr std::string_view kNotExtractedText = "Not extracted: ";
constexpr std::string_view kNoNameText = "the entry has no name";
constexpr std::string_view kPathTooLongText = "path longer than 79 characters";
constexpr std::string_view kThroughLinkText = "the path leads through a link";
constexpr std::string_view kFileInPathText = "a file stands where its directory goes";
constexpr std::string_view kDirectoryThereText = "a directory of that name exists";
constexpr std::string_view kSpecialFileThereText = "a link or special file of that name exists";
constexpr std::string_view kArchiveItselfReason = "the archive itself";
constexpr std::string_view kWorkDirectoryReason = "inside the work directory of QUB";

// A name or extension field of an entry as DOS takes it: every byte DOS
// refuses in a name becomes "_" (a point too, since the fields hold none; a
// blank, + , ; = [ ], bytes above 7Fh, control bytes, / : * ? " < > | \).
// Empty only when the field is: such an entry has no name to be written
// under.
std::string dosNameField(std::string_view field);

// One component of a stored path as DOS takes it: refused bytes as "_", a
// point only as the one between a name and its extension (the first point
// after another byte; a trailing one goes), the name cut to 8 and the
// extension to 3 characters as DOS cuts them. Never empty for a non-empty
// component.
std::string dosPathComponent(std::string_view part);

// The stored directory path as it may be used below a target directory: a
// leading drive and the root removed, empty, "." and ".." components
// dropped, every other one through dosPathComponent and ending in a
// backslash ("SUB\DEEP\"); empty when nothing is left.
std::string safeStoredPath(std::string_view stored);

}  // namespace engine
