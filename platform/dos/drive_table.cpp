// The drive table: which host directory each drive letter stands for, the
// printer destination and the spelling of new host names. A bad line is
// reported with its file and line and skipped; nothing here is fatal.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/internal.h"

namespace dos {

using namespace detail;

namespace {

struct Token {
    // Text with the quote marks already removed; quoted and bare pieces that touch are joined, so
    // ab"c d"e is the one token abc de.
    std::string text;
    // True if any part was quoted. The parser uses it to keep a quoted word from being read as an
    // option or a drive letter.
    bool quoted = false;
};

// Splits one line into blank-separated tokens; `"..."` holds blanks and '#',
// an unquoted '#' starts a comment. Returns false for an unclosed quote.
bool tokenize(std::string_view line, std::vector<Token>& out) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Also reached when '#' ends a token, so C:#x yields C: and drops the rest.
        if (c == '#') return true;
        Token t;
        while (i < line.size()) {
            c = line[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '#') break;
            if (c == '"') {
                // The search stays within this line, so a quoted string cannot span two lines.
                std::size_t close = line.find('"', i + 1);
                if (close == std::string_view::npos) return false;
                t.text += line.substr(i + 1, close - i - 1);
                t.quoted = true;
                i = close + 1;
                continue;
            }
            t.text += c;
            ++i;
        }
        // An empty pair of quotes still gives a token, with empty text and quoted set.
        out.push_back(std::move(t));
    }
    return true;
}

std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// A directory of the table: absolute, or starting with "~" for the home
// directory. Returns an empty string when it is neither.
std::string hostDirOf(std::string_view text, std::string_view home) {
    std::string p;
    if (text == "~" || text.substr(0, 2) == "~/") {
        // substr(1) drops only the tilde, so "~/x" with home /h becomes /h//x before normalizing.
        p = std::string(home) + "/" + std::string(text.substr(1));
    } else if (!text.empty() && text[0] == '/') {
        p = std::string(text);
    } else {
        return {};
    }
    if (p.find('\0') != std::string::npos) return {};
    return lexicalNormalize(p);
}

// Text of a bad line in a message: control bytes shown as '?', cut short.
std::string shown(std::string_view s) {
    std::string r;
    // The byte is unsigned so that values from 0x80 up are not negative, which would make them
    // compare below 0x20 and turn into '?'.
    for (unsigned char c : s.substr(0, 60)) r += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    if (s.size() > 60) r += "...";
    return r;
}

}  // namespace

// A zero letter marks a free slot in the table.
bool DriveTable::anyDrive() const {
    for (const Drive& d : drives)
        if (d.letter) return true;
    return false;
}

// Slots are indexed by letter minus 'A', so C is 2 and D is 3. C stands for the home directory, or
// for the root when home is empty; D is always the root.
DriveTable defaultDriveTable(std::string_view home) {
    DriveTable t;
    t.drives[2].letter = 'C';
    t.drives[2].disks.push_back(lexicalNormalize(home.empty() ? "/" : home));
    t.drives[3].letter = 'D';
    t.drives[3].disks.push_back("/");
    return t;
}

DriveTable parseDriveTable(std::string_view text, std::string_view fileName,
                           std::string_view home) {
    DriveTable t;
    std::string file(fileName);
    int lineNo = 0;
    std::size_t at = 0;
    bool printerSet = false, namesSet = false;
    // The <= lets an empty text or a final newline give one last empty line, which has no tokens
    // and is skipped. The loop ends because at then becomes size + 1.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        auto bad = [&](const std::string& why) {
            t.messages.push_back(file + ":" + std::to_string(lineNo) + ": " + why);
        };
        std::vector<Token> tok;
        if (!tokenize(line, tok)) {
            bad("missing closing quote: " + shown(line));
            continue;
        }
        if (tok.empty()) continue;
        std::string key = lowerAscii(tok[0].text);
        if (key == "printer:") {
            if (tok.size() < 2) {
                bad("printer: needs a destination");
                continue;
            }
            if (printerSet) {
                bad("printer: given twice, this line is ignored");
                continue;
            }
            std::string dest;
            // Tokens are rejoined with one blank each, so a run of blanks survives only inside
            // quotes.
            for (std::size_t i = 1; i < tok.size(); ++i) {
                if (i > 1) dest += ' ';
                dest += tok[i].text;
            }
            if (dest[0] != '|' && (dest == "~" || dest.substr(0, 2) == "~/"))
                dest = std::string(home) + dest.substr(1);
            // A quoted empty destination is stored as empty, which printerDestination() treats as
            // not set.
            t.printer = dest;
            printerSet = true;
            continue;
        }
        if (key == "names:") {
            // Anything but exactly one value becomes the empty string and fails the test below.
            std::string v = tok.size() == 2 ? lowerAscii(tok[1].text) : "";
            if (v != "lower" && v != "asis") {
                bad("names: must be lower or asis");
                continue;
            }
            // Checked after the value, so a rejected line does not count as the first one.
            if (namesSet) {
                bad("names: given twice, this line is ignored");
                continue;
            }
            t.names = v == "lower" ? NameCase::Lower : NameCase::AsIs;
            namesSet = true;
            continue;
        }
        if (key.size() != 2 || key[1] != ':' || key[0] < 'a' || key[0] > 'z' || tok[0].quoted) {
            bad("unknown setting \"" + shown(tok[0].text) + "\"");
            continue;
        }
        char letter = static_cast<char>(key[0] - 'a' + 'A');
        // The drive is built aside and moved into the table only once the whole line has passed,
        // so a bad line leaves no half-filled slot.
        Drive d;
        d.letter = letter;
        std::string why;
        // Options and directories may come in any order; the first error ends the loop, so a line
        // yields at most one message.
        for (std::size_t i = 1; i < tok.size() && why.empty(); ++i) {
            const std::string& w = tok[i].text;
            std::string lw = lowerAscii(w);
            if (!tok[i].quoted && lw == "readonly") {
                d.readOnly = true;
            } else if (!tok[i].quoted && lw.rfind("capacity=", 0) == 0) {
                // lw has the same length as w, so 9, the length of "capacity=", is the right
                // offset in both.
                std::string num = w.substr(9);
                // At most 18 digits keeps the value below the long long limit of about 9.22e18, so
                // strtoll cannot overflow.
                bool digits = !num.empty() && num.size() <= 18;
                for (char c : num) digits = digits && c >= '0' && c <= '9';
                if (!digits) {
                    why = "capacity= needs a number of bytes: " + shown(w);
                } else {
                    d.capacity = std::strtoll(num.c_str(), nullptr, 10);
                }
            } else {
                std::string dir = hostDirOf(w, home);
                if (dir.empty())
                    why = "not an absolute directory: " + shown(w);
                else
                    d.disks.push_back(dir);
            }
        }
        if (why.empty() && d.disks.empty()) why = std::string(1, letter) + ": needs a directory";
        // The first valid line for a letter wins; an earlier line that was rejected leaves the
        // letter free.
        if (why.empty() && t.drives[letter - 'A'].letter)
            why = std::string(1, letter) + ": given twice, this line is ignored";
        if (!why.empty()) {
            bad(why);
            continue;
        }
        t.drives[letter - 'A'] = std::move(d);
    }
    return t;
}

// Refers to the live table, so drives added later by addHostDrive() show through it.
const DriveTable& driveTable() {
    return state().table;
}
const std::vector<std::string>& driveTableMessages() {
    return state().table.messages;
}
std::string driveTableFile() {
    return state().tableFile;
}
NameCase namesSetting() {
    return state().table.names;
}

// Gives hostDir the first free letter and returns it, or 0 when the path is not absolute, holds a
// NUL byte or no letter is left. "~" is not expanded here.
char addHostDrive(std::string_view hostDir) {
    if (hostDir.empty() || hostDir[0] != '/' || hostDir.find('\0') != std::string_view::npos)
        return 0;
    State& s = state();
    // C is tried last, and A and B are never handed out.
    for (char letter : std::string_view("DEFGHIJKLMNOPQRSTUVWXYZC")) {
        Drive& d = s.table.drives[letter - 'A'];
        if (d.letter) continue;
        d.letter = letter;
        d.disks.assign(1, lexicalNormalize(hostDir));
        // The new drive starts in its root directory with disk index 0, the one entry just
        // assigned.
        s.cwd[letter - 'A'] = "\\";
        s.disk[letter - 'A'] = 0;
        return letter;
    }
    return 0;
}

// A configured destination wins. Otherwise the result is "|lp" when PATH leads to an lp program,
// or else a text file in the home directory.
std::string printerDestination() {
    State& s = state();
    if (!s.table.printer.empty()) return s.table.printer;
    const char* path = std::getenv("PATH");
    // The fallback applies only when PATH is unset; a PATH that is set but empty finds nothing and
    // leads to the text file.
    std::string_view p = path ? path : "/usr/bin:/bin";
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find(':', i);
        if (j == std::string_view::npos) j = p.size();
        std::string dir(p.substr(i, j - i));
        // Empty PATH entries are skipped, so the current directory is not searched on their
        // account.
        if (!dir.empty()) {
            std::string lp = dir + "/lp";
            struct stat st;
            // stat follows symbolic links, so a link to an executable file counts; any one of the
            // three execute bits is enough.
            if (::stat(lp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111))
                return "|lp";
        }
        i = j + 1;
    }
    return s.home + "/qub-lpt1.txt";
}

}  // namespace dos
