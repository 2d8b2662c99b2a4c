// Where an archive's entry may be written: stored paths and names made safe
// for extraction, so that no entry can reach outside the target directory.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// A byte that DOS does not allow in a name: / : * ? " < > | and the control
// bytes (a backslash only separates components and is handled by the path).
bool unsafeNameByte(unsigned char c);

// Name or extension characters with every unsafe byte (and a backslash) as
// "_". A name that is only points ("." or "..") becomes underscores.
std::string safeNamePart(std::string_view part, bool isName);

// The stored directory path as it may be used below a target directory: a
// leading drive and the root removed, empty, "." and ".." components
// dropped, unsafe bytes as "_". Each kept component ends in a backslash
// ("SUB\DEEP\"); empty when nothing is left.
std::string safeStoredPath(std::string_view stored);

}  // namespace engine
