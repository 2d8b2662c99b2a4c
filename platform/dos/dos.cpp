// Placeholder bodies while the layer is written.
#include "platform/dos/dos.h"

namespace dos {

// Gives each service of the DOS layer a fixed answer without touching the host. Operations that
// return a DOS code report a failure, and queries mostly answer with an empty, false or default
// value. The answers fit together: no drive exists, no path maps and no file opens. In the
// launcher, the empty results of programPath and splitPath already end main with exit code 1,
// before a work directory or session is asked for.
int errnoToDos(int) {
    return kGeneralFailure;
}
int lastError() {
    return 0;
}
// The handler passed in is dropped and never called. The returned std::function is empty, so a
// caller must test it before calling it, or it throws std::bad_function_call.
CriticalErrorHandler setCriticalErrorHandler(CriticalErrorHandler) {
    return {};
}
int criticalToDos(int) {
    return kGeneralFailure;
}
bool DriveTable::anyDrive() const {
    return false;
}
DriveTable parseDriveTable(std::string_view, std::string_view, std::string_view) {
    return {};
}
DriveTable defaultDriveTable(std::string_view) {
    return {};
}
// The static table gives the returned reference an object that outlives the call. Its 26 slots
// keep letter 0, which marks them unmapped.
const DriveTable& driveTable() {
    static DriveTable t;
    return t;
}
const std::vector<std::string>& driveTableMessages() {
    static std::vector<std::string> m;
    return m;
}
std::string driveTableFile() {
    return {};
}
std::string printerDestination() {
    return {};
}
NameCase namesSetting() {
    return NameCase::Lower;
}
bool driveExists(char) {
    return false;
}
bool driveReadOnly(char) {
    return false;
}
std::string driveHostDir(char) {
    return {};
}
int driveDiskCount(char) {
    return 0;
}
int currentDisk(char) {
    return -1;
}
int changeDisk(char) {
    return -1;
}
void unprotectDrive(char) {}
std::string sessionFile() {
    return {};
}
// A nonzero result leaves gSession false in the launcher, so releaseRun skips endSession.
int createSession() {
    return kGeneralFailure;
}
void endSession() {}
void reloadSession() {}
void reinit() {}
PathParts splitPath(std::string_view) {
    return {};
}
std::string fExpand(std::string_view p) {
    return std::string(p);
}
bool validName(std::string_view) {
    return false;
}
bool validPattern(std::string_view) {
    return false;
}
bool wildMatch(std::string_view, std::string_view) {
    return false;
}
std::string aliasName(std::string_view, unsigned) {
    return {};
}
std::string baseDosName(std::string_view) {
    return {};
}
int dosNamesOf(std::string_view, std::vector<std::pair<std::string, std::string>>&) {
    return kPathNotFound;
}
// The output string is left as it was, so callers must check the code first; stampOf does, and
// returns a stamp with exists false.
int toHost(std::string_view, std::string&) {
    return kPathNotFound;
}
int toHostNew(std::string_view, std::string&) {
    return kPathNotFound;
}
int toDos(std::string_view, std::string&) {
    return kPathNotFound;
}
std::uint32_t packTime(const DateTime&) {
    return 0;
}
// The result takes the member defaults, so it reads 01/01/1980 00:00:00 and not month 0, day 0.
DateTime unpackTime(std::uint32_t) {
    return {};
}
std::uint32_t dosTimeFromHost(std::int64_t) {
    return 0;
}
std::int64_t hostTimeFromDos(std::uint32_t) {
    return 0;
}
DateTime now() {
    return {};
}
int fileId(std::string_view, FileId&) {
    return kFileNotFound;
}
bool sameFile(std::string_view, std::string_view) {
    return false;
}
File::~File() {}
File::File(File&&) noexcept {}
File& File::operator=(File&&) noexcept {
    return *this;
}
int File::create(std::string_view, bool) {
    return kAccessDenied;
}
int File::open(std::string_view, OpenMode) {
    return kFileNotFound;
}
int File::read(void*, std::size_t, std::size_t& got) {
    // Cleared before the failure is returned, so a caller never sees a stale byte count.
    got = 0;
    return kInvalidHandle;
}
int File::write(const void*, std::size_t, std::size_t& w) {
    w = 0;
    return kInvalidHandle;
}
int File::seek(std::int64_t) {
    return kInvalidHandle;
}
std::int64_t File::position() const {
    return pos_;
}
std::int64_t File::size() {
    return -1;
}
int File::truncate() {
    return kInvalidHandle;
}
int File::close() {
    return kInvalidHandle;
}
int File::getTime(std::uint32_t&) {
    return kInvalidHandle;
}
int File::setTime(std::uint32_t) {
    return kInvalidHandle;
}
int File::id(FileId&) {
    return kInvalidHandle;
}
int erase(std::string_view) {
    return kFileNotFound;
}
int renameFile(std::string_view, std::string_view) {
    return kFileNotFound;
}
int getAttr(std::string_view, std::uint8_t&) {
    return kFileNotFound;
}
int setAttr(std::string_view, std::uint8_t) {
    return kFileNotFound;
}
int getTime(std::string_view, std::uint32_t&) {
    return kFileNotFound;
}
int setTime(std::string_view, std::uint32_t) {
    return kFileNotFound;
}
bool fileExists(std::string_view) {
    return false;
}
bool dirExists(std::string_view) {
    return false;
}
int makeDir(std::string_view) {
    return kPathNotFound;
}
int removeDir(std::string_view) {
    return kPathNotFound;
}
int changeDir(std::string_view) {
    return kPathNotFound;
}
char currentDrive() {
    return 'C';
}
int setCurrentDrive(char) {
    return kInvalidDrive;
}
std::string currentDir(char) {
    return {};
}
std::int64_t diskFree(std::string_view) {
    return -1;
}
std::int64_t diskFree(char) {
    return -1;
}
// 2147483647 is 2^31 - 1, the largest signed 32-bit value.
std::int64_t largestFreeBlock() {
    return 2147483647;
}
int findFirst(std::string_view, std::uint8_t, SearchRec&) {
    return kNoMoreFiles;
}
int findNext(SearchRec&) {
    return kNoMoreFiles;
}
// runOverlay tests the returned code before the exit value, so code 2 leads to its error box and
// exit code 1.
int exec(std::string_view, const std::vector<std::string>&, int& e) {
    e = 0;
    return kFileNotFound;
}
std::string programHostPath() {
    return {};
}
std::string programPath() {
    return {};
}
WorkDir::~WorkDir() {}
// lockFd_ stays -1 on this failure, so active() is false and releaseRun does not call remove().
int WorkDir::create(char) {
    return kPathNotFound;
}
void WorkDir::remove() {}
// The result is a count, not a DOS code: 0 means that nothing was removed.
int removeStaleWorkDirs(char) {
    return 0;
}

}  // namespace dos
