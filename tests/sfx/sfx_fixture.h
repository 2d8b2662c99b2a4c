// Small archives built byte by byte (stored blocks), a scratch directory
// that becomes the current directory, and a console that answers from a
// script: what the self-extractor's tests share.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/sibling_files.h"
#include "sfx/self_extractor.h"
#include "tests/common/temp_dir.h"

namespace sfxtest {

// Builds archives in memory and runs the extractor over them in a throwaway directory. Items
// describe the entries, buildArchive turns them into bytes, and extractImage writes those behind a
// prefix and starts the extraction with a ScriptConsole that supplies answers and keeps the
// output. Scratch sets the process-wide current directory, into which files are extracted, so it
// must be alive before extractImage is called and while results are read by relative name.
struct Item {
    Item(std::string n, std::string e, std::string p, std::string d, std::string pw = "")
        : name(std::move(n)),
          ext(std::move(e)),
          path(std::move(p)),
          data(std::move(d)),
          password(std::move(pw)) {}

    std::string name, ext, path;  // as stored: "A", "TXT", "SUB\\"
    std::string data;
    std::string password;    // keys the checksum when not empty
    std::uint8_t flags = 0;  // extra entry flags
    bool breakChecksum = false;
};

inline void put16(std::string& b, unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
// Low word first, and put16 puts the low byte first: 12345678h is stored as 78 56 34 12.
inline void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// An archive of stored blocks: header (file count, no comment unless
// given), then one entry per item.
inline std::string buildArchive(const std::vector<Item>& items, const std::string& comment = "") {
    // The explicit length keeps the final NUL, at which a plain literal would end.
    std::string b = std::string("\xAD\x36\x22\x00", 4);
    put16(b, static_cast<unsigned>(items.size()));
    put32(b, 0);
    put16(b, static_cast<unsigned>(comment.size()));
    b += comment;
    for (const Item& it : items) {
        std::string blocks;
        for (std::size_t at = 0; at < it.data.size(); at += 32000) {
            const std::string part = it.data.substr(at, 32000);
            // Each block is a zero byte, a 16-bit length and the raw bytes. Empty data never
            // enters the loop and gets no block.
            blocks += '\0';
            put16(blocks, static_cast<unsigned>(part.size()));
            blocks += part;
        }
        // The checksum is four XOR lanes, with byte i going into lane i % 4: "abc" gives 61h, 62h,
        // 63h, 0.
        std::uint8_t lanes[4] = {};
        for (std::size_t i = 0; i < it.data.size(); ++i)
            lanes[i % 4] ^= static_cast<std::uint8_t>(it.data[i]);
        std::uint8_t flags = it.flags;
        // The password is folded into the same lanes, starting again at lane 0, and the data
        // itself stays plain. A wrong password therefore shows up only as a checksum mismatch.
        if (!it.password.empty()) {
            flags |= 4;
            for (std::size_t i = 0; i < it.password.size(); ++i)
                lanes[i % 4] ^= static_cast<std::uint8_t>(it.password[i]);
        }
        if (it.breakChecksum) lanes[0] ^= 1;
        std::string h = "\x94\x1C";
        // The length covers the whole entry, with 35 for the fixed header fields from the tag to
        // the final 16-bit zero. Nine data bytes in "SUB\\" give 35 + 4 + 12 = 51.
        put32(h, static_cast<std::uint32_t>(35 + it.path.size() + blocks.size()));
        put32(h, static_cast<std::uint32_t>(it.data.size()));
        // DOS packed date and time: years since 1980, month, day, hour, minute and two-second
        // units, so 44 is 2024 and 10 is 20 seconds.
        put32(h, (44u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 10u);
        h += '\x20';
        h += static_cast<char>(flags);
        h += '\0';
        for (std::uint8_t l : lanes) h += static_cast<char>(l);
        // Fields are fixed at 8 and 3 bytes: longer text is cut, shorter text padded with NULs.
        std::string name = it.name.substr(0, 8), ext = it.ext.substr(0, 3);
        name.resize(8, '\0');
        ext.resize(3, '\0');
        h += name + ext;
        h += static_cast<char>(it.path.size());
        put16(h, 0);
        b += h + it.path + blocks;
    }
    return b;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string; use exists() to tell the two apart.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat does not follow links, so a dangling link counts as existing.
inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The hidden temporary files in a directory, sorted.
inline std::vector<std::string> hiddenSiblings(const std::string& dir = ".") {
    // A directory that cannot be opened gives an empty list, the same as one without such files.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* e = ::readdir(d))
            if (dos::sibling::isSiblingName(e->d_name)) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch directory: `run` below it is the current directory while the
// object lives; `outside` is a sibling that extraction must never touch.
class Scratch {
  public:
    Scratch() {
        root = qubtest::makeTempDir("qub-sfx-");
        if (root.empty()) throw std::runtime_error("cannot make a temporary directory");
        run = root + "/run";
        outside = root + "/outside";
        ::mkdir(run.c_str(), 0755);
        ::mkdir(outside.c_str(), 0755);
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
        if (::chdir(run.c_str()) != 0) throw std::runtime_error("chdir");
    }
    ~Scratch() {
        // Leaves the directory before its tree is removed, so the process is not left in a deleted
        // one. A failure is ignored, since a destructor must not throw.
        if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
        }
        qubtest::removeTree(root);
    }
    // A copy would remove the same tree a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string root, run, outside;

  private:
    std::string previous_;
};

// Answers questions from a script and records every line.
class ScriptConsole : public sfx::Console {
  public:
    bool terminal = true;
    std::deque<sfx::ReplaceAnswer> answers;
    std::deque<std::string> passwords;
    std::vector<std::string> lines, asked;
    int passwordQuestions = 0;

    bool interactive() const override { return terminal; }
    sfx::ReplaceAnswer askReplace(const std::string& name) override {
        asked.push_back(name);
        // An exhausted script answers Quit, so an unexpected question ends the run and still shows
        // up in `asked`.
        if (answers.empty()) return sfx::ReplaceAnswer::Quit;
        sfx::ReplaceAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool askPassword(std::string& password) override {
        // Counted before the script is consulted, so an unanswered question counts too.
        ++passwordQuestions;
        if (passwords.empty()) return false;
        password = passwords.front();
        passwords.pop_front();
        return true;
    }
    void line(const std::string& text) override { lines.push_back(text); }
    bool interrupted() override { return false; }

    std::string all() const {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }
};

// Extracts an archive image (placed after `prefix` bytes of other content)
// with the console; returns the exit code.
inline int extractImage(const Scratch& scratch, const std::string& archive, ScriptConsole& console,
                        sfx::Options options = {}, sfx::Summary* summary = nullptr,
                        const std::string& prefix = "stub") {
    // The image lies beside `run`, not in it, so it cannot collide with an extracted file.
    const std::string file = scratch.root + "/image.exe";
    writeFile(file, prefix + archive);
    int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("open image");
    sfx::Summary local;
    // The archive offset is the prefix length, 4 for "stub". The descriptor stays the caller's to
    // close.
    int rc = sfx::extractArchive(fd, static_cast<std::int64_t>(prefix.size()), options, console,
                                 summary != nullptr ? *summary : local);
    ::close(fd);
    return rc;
}

}  // namespace sfxtest
