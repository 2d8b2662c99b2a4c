// Shell state defaults and the request and configuration records.
#include "shell/shell_state.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "common/request_file.h"
#include "platform/dos/dos.h"

namespace shell {
namespace {

// A number of the request that does not fit a 16-bit word of the state
// reads as 0, as one that does not parse.
std::uint16_t word(int v) {
    return v >= 0 && v <= 0xFFFF ? static_cast<std::uint16_t>(v) : 0;
}

// A focus index comes back whole; a negative one (never written) reads as 0.
std::uint32_t index(int v) {
    return v >= 0 ? static_cast<std::uint32_t>(v) : 0;
}

constexpr std::size_t kNumFieldWidth = 5;

// The configuration's options record is the request's options record
// without the archive-window flag.
constexpr std::size_t kCfgOptionsLength = 5;

// Columns of the configuration file's first record.
constexpr std::size_t kCfgHiddenPos = 1, kCfgSortKeyPos = 6, kCfgSortOrderPos = 11,
                      kCfgColumnsPos = 16;

// Records of the request file (0-based indexes into the record list).
enum RequestRecord : std::size_t {
    kReqVerb = 0,
    kReqArchive,
    kReqTarget,
    kReqNumbers,
    kReqOptions,
    kReqPassword,
    kReqComment,
    kReqMask,
    kReqStateEnd
};

// Records of QUB.cfg.
enum ConfigRecord : std::size_t { kCfgNumbers = 0, kCfgOptions, kCfgPassword, kCfgMask, kCfgEnd };

std::string cut(std::string_view s, std::size_t n) {
    return std::string(s.substr(0, n));
}

std::string rightAligned(std::int64_t value, std::size_t width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*lld", static_cast<int>(width), static_cast<long long>(value));
    return buf;
}

}  // namespace

std::uint8_t listAttrFor(std::uint16_t hiddenSystem) {
    return (hiddenSystem & 1) ? kListWithHidden : kListNormal;
}

char methodLetter(int method) {
    return qub::methodLetter(method >= 0 && method < kMethodCount ? method : kDefaultMethod);
}

int methodFromLetter(char letter) {
    int m = qub::methodFromLetter(letter);
    return m < 0 ? kDefaultMethod : m;
}

std::uint16_t parseNumberField(std::string_view text, std::size_t pos, std::size_t width) {
    if (pos < 1 || pos > text.size()) return 0;
    std::string_view f = text.substr(pos - 1, width);
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    if (i == f.size()) return 0;
    std::uint32_t v = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9') return 0;
        v = v * 10 + static_cast<std::uint32_t>(f[i] - '0');
        if (v > 0xFFFF) return 0;
    }
    return static_cast<std::uint16_t>(v);
}

void setDefaults(ShellState& st, std::string_view startDir, std::string_view workDir,
                 std::string_view programDir, std::string_view currentDir) {
    st = ShellState{};
    st.startDir = cut(startDir, kPathMax);
    st.workDir = cut(workDir, kPathMax);
    st.programDir = cut(programDir, kPathMax);
    st.currentDir = cut(currentDir, kPathMax);
    st.targetDir = st.startDir;
    st.requestFile = qub::workFilePath(st.workDir, qub::kRequestFileName);
    st.tempArchive = qub::workFilePath(st.workDir, qub::kTempArchiveName);
    st.deleteList = qub::workFilePath(st.workDir, qub::kDeletionListName);
}

void restoreFromRequest(ShellState& st, const std::vector<std::string>& records) {
    auto has = [&](std::size_t r) { return records.size() > r; };
    st.restored = true;
    if (has(kReqVerb)) st.lastRequest = records[kReqVerb];
    if (has(kReqArchive)) st.archiveName = cut(records[kReqArchive], kPathMax);
    if (has(kReqTarget)) st.targetDir = cut(records[kReqTarget], kPathMax);
    if (has(kReqNumbers)) {
        qub::NumbersRecord n = qub::parseNumbersRecord(records[kReqNumbers]);
        st.hiddenSystem = word(n.fileTypeFlags);
        st.sortKey = word(n.sortKey);
        st.sortOrder = word(n.sortOrder);
        st.dirFocus = index(n.dirFocus);
        st.arcFocus = index(n.archiveFocus);
        st.columns = word(n.twoColumnFlags);
        st.listAttr = listAttrFor(st.hiddenSystem);
    }
    if (has(kReqOptions)) {
        qub::OptionsRecord o = qub::parseOptionsRecord(records[kReqOptions]);
        st.method = o.method;
        st.deleteAfter = o.deleteAfter;
        st.queryOverwrite = o.queryOverwrite;
        st.archiveOpen = o.archiveWindowOpen;
    }
    if (has(kReqPassword)) st.password = cut(records[kReqPassword], kPasswordMax);
    if (!st.password.empty()) dos::keepFromDumps();
    // The comment file is for the next archive made or extended: once the
    // engine has run a request that stores it, it is not stored again by
    // every later one (an edited comment would be replaced by the file, and
    // a moved file would make every add fail).
    if (has(kReqComment) && !(has(kReqVerb) && storesCommentFile(records[kReqVerb])))
        st.commentFile = records[kReqComment];
    // An empty mask would hide every file; it means the default, as it does
    // when the user clears the Filemask dialog.
    if (has(kReqMask)) st.fileMask = maskFromInput(records[kReqMask]);
}

bool storesCommentFile(std::string_view verb) {
    for (std::string_view v : {"add", "freshen", "update", "MVA", "SEA"})
        if (verb == v) return true;
    return false;
}

std::string numbersRecord(const ShellState& st, std::uint32_t dirFocus, std::uint32_t arcFocus) {
    qub::NumbersRecord n;
    n.count = st.selCount;
    n.bytes = st.selBytes < 0 ? 0 : static_cast<std::uint64_t>(st.selBytes);
    n.fileTypeFlags = st.hiddenSystem;
    n.sortKey = st.sortKey;
    n.sortOrder = st.sortOrder;
    n.dirFocus = static_cast<int>(std::min<std::uint32_t>(dirFocus, INT32_MAX));
    n.archiveFocus = static_cast<int>(std::min<std::uint32_t>(arcFocus, INT32_MAX));
    n.twoColumnFlags = st.columns;
    return qub::buildNumbersRecord(n);
}

std::string optionsRecord(const ShellState& st, bool archiveWindowOpen) {
    qub::OptionsRecord o;
    o.method = st.method;
    o.deleteAfter = st.deleteAfter;
    o.queryOverwrite = st.queryOverwrite;
    o.archiveWindowOpen = archiveWindowOpen;
    return qub::buildOptionsRecord(o);
}

std::vector<std::string> stateRecords(const ShellState& st, const WindowSnapshot& windows) {
    return {
        st.archiveName,
        st.targetDir,
        numbersRecord(st, windows.dirFocus, windows.archiveWindowOpen ? windows.arcFocus : 0),
        optionsRecord(st, windows.archiveWindowOpen),
        st.password,
        st.commentFile,
        st.fileMask,
    };
}

std::vector<std::string> configRecords(const ShellState& st) {
    std::string numbers;
    for (std::uint16_t v : {st.hiddenSystem, st.sortKey, st.sortOrder, st.columns})
        numbers += rightAligned(v, kNumFieldWidth);
    std::string options = optionsRecord(st, false).substr(0, kCfgOptionsLength);
    // The password stays out of the file: record 3 is always written empty.
    return {numbers, options, std::string(), st.fileMask};
}

void applyConfig(ShellState& st, const std::vector<std::string>& records) {
    auto has = [&](std::size_t r) { return records.size() > r; };
    if (has(kCfgNumbers)) {
        const std::string& r = records[kCfgNumbers];
        st.hiddenSystem = parseNumberField(r, kCfgHiddenPos, kNumFieldWidth);
        st.sortKey = parseNumberField(r, kCfgSortKeyPos, kNumFieldWidth);
        st.sortOrder = parseNumberField(r, kCfgSortOrderPos, kNumFieldWidth);
        st.columns = parseNumberField(r, kCfgColumnsPos, kNumFieldWidth);
        st.listAttr = listAttrFor(st.hiddenSystem);
    }
    if (has(kCfgOptions)) {
        qub::OptionsRecord o = qub::parseOptionsRecord(
            std::string_view(records[kCfgOptions]).substr(0, kCfgOptionsLength));
        st.method = o.method;
        st.deleteAfter = o.deleteAfter;
        st.queryOverwrite = o.queryOverwrite;
    }
    if (has(kCfgPassword) && !records[kCfgPassword].empty())
        st.password = cut(records[kCfgPassword], kPasswordMax);
    if (!st.password.empty()) dos::keepFromDumps();
    if (has(kCfgMask)) st.fileMask = maskFromInput(records[kCfgMask]);
}

std::string passwordFromInput(std::string_view text) {
    if (text.empty() || text[0] == ' ') return std::string();
    // The shell now holds a password: keep it out of core dumps.
    dos::keepFromDumps();
    return cut(text, kPasswordMax);
}

std::string maskFromInput(std::string_view text) {
    if (text.empty() || text[0] == ' ') return kDefaultMask;
    return cut(text, kPathMax);
}

}  // namespace shell
