// Headless mode: keys from the script in QUB_KEYS (names, or @FILE), one
// queue for the whole run. The position of the next key is kept in a file
// beside the DOS session (or FILE.pos for a script file when there is no
// session), read again before every key and written after it, so that the
// launcher, the shell and the engine, which run one after the other, take
// their keys in turn from one script.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/screen/backend.h"
#include "platform/screen/key_names.h"

namespace screen::detail {
namespace {

struct Script {
    std::vector<ScriptStep> steps;
    std::string file;      // the script file of QUB_KEYS=@FILE
    std::size_t next = 0;  // position when no position file can be kept
    bool warned = false;
};

Script& script() {
    static Script s;
    return s;
}

std::string positionFile() {
    std::string session = dos::sessionFile();
    // Nothing is kept beside a session that has already ended.
    if (!session.empty()) return ::access(session.c_str(), F_OK) == 0 ? session + ".keys" : "";
    if (!script().file.empty()) return script().file + ".pos";
    return {};
}

bool readWholeFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::size_t readPosition() {
    Script& s = script();
    std::string path = positionFile();
    if (path.empty()) return s.next;
    std::string text;
    if (!readWholeFile(path, text)) return s.next;
    std::size_t pos = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        pos = pos * 10 + static_cast<std::size_t>(c - '0');
        if (pos > s.steps.size()) return s.steps.size();
    }
    return pos;
}

void writePosition(std::size_t pos) {
    Script& s = script();
    s.next = pos;
    std::string path = positionFile();
    if (path.empty()) return;
    std::string text = std::to_string(pos) + "\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ok = ::close(fd) == 0 && ok;
    }
    if (!ok && !s.warned) {
        s.warned = true;
        std::fprintf(stderr, "QUB: cannot keep the key script position in %s: %s\n", path.c_str(),
                     std::strerror(errno));
    }
}

void perform(const ScriptStep& step) {
    if (step.kind == ScriptStep::Kind::SwapDisk) {
        dos::changeDisk(step.drive);
    } else if (step.kind == ScriptStep::Kind::Unprotect) {
        dos::unprotectDrive(step.drive);
    }
}

InputEvent eventOf(const ScriptStep& step) {
    if (step.kind == ScriptStep::Kind::Mouse) return step.mouse;
    InputEvent ev;
    ev.type = InputEvent::Type::Key;
    ev.key = step.key;
    ev.shifts = step.shifts;
    return ev;
}

// Goes through the script from the saved position, carrying out the steps
// that are no input, up to the next key or mouse step, which becomes `ev`.
// With `busyOnly` (a poll) it stops at the first step not meant for a busy
// program. False when no input step came.
bool nextScriptEvent(InputEvent& ev, bool busyOnly) {
    const Script& s = script();
    std::size_t pos = readPosition();
    while (pos < s.steps.size() && (!busyOnly || s.steps[pos].busy)) {
        const ScriptStep& step = s.steps[pos++];
        writePosition(pos);
        if (step.kind == ScriptStep::Kind::Key || step.kind == ScriptStep::Kind::Mouse) {
            ev = eventOf(step);
            return true;
        }
        perform(step);
    }
    return false;
}

}  // namespace

bool headlessStart(std::string& error) {
    Script& s = script();
    s = Script{};
    const char* env = std::getenv("QUB_KEYS");
    std::string text = env ? env : "";
    if (!text.empty() && text[0] == '@') {
        s.file = text.substr(1);
        text.clear();
        if (!readWholeFile(s.file, text)) {
            error = "QUB_KEYS: cannot read the key script " + s.file + ": " + std::strerror(errno);
            return false;
        }
    }
    std::string why;
    if (!parseKeyScript(text, s.steps, why)) {
        error = "QUB_KEYS: " + why;
        return false;
    }
    return true;
}

bool headlessPoll(InputEvent& ev) {
    return nextScriptEvent(ev, true);
}

bool headlessWait(InputEvent& ev) {
    return nextScriptEvent(ev, false);
}

void headlessForget() {
    std::string path = positionFile();
    if (!path.empty()) ::unlink(path.c_str());
    script().next = 0;
}

}  // namespace screen::detail
