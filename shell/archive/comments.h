// Archive and file comments in the shell: copying a comment out of the
// archive into the scratch file "Comment.&&&" of the work directory,
// showing it in a viewer or an editor window in close-only mode, writing an
// edited comment back through the temporary archive when the editor is
// closed, and naming the comment file of the next request ("From file").
//
// The archive comment belongs to the directory window (the focused
// archive), a file comment to the archive window (the first entry with the
// focused line's name). At most one comment window is open at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/shell_app.h"

namespace ui {
class Window;
}

namespace shell {

class ArchiveWindow;

constexpr std::string_view kWritingCommentText = "Writing Comment";

// What a copy-out found, for the windows and the printout.
struct CommentSource {
    bool fileComment = false;  // false: the archive comment
    std::string archivePath;   // DOS path of the archive
    std::string entryName;     // NAME.EXT of the entry (file comment)
    std::uint32_t entryOffset = 0;
    bool entryFound = false;  // an entry of that name was found
    // The archive of a self-extracting file: read, never rewritten (its
    // stub would not survive the archive's rebuild).
    bool readOnly = false;
};

// The title of a comment window: "Comment of " and the archive's name and
// extension, or the entry's NAME.EXT for a file comment.
std::string commentTitle(const CommentSource& src);

class CommentSide {
  public:
    void install(ShellApp& app);

    // The scratch file's DOS path.
    std::string scratchPath() const;

    // Copies the archive comment of the focused directory line (an archive,
    // or a self-extracting file as the archive window reads it) into the
    // scratch file. False with the message shown (not an archive, a newer
    // version, damage); the scratch file is then not left behind.
    bool copyOutArchiveComment(CommentSource& out);
    // Copies the file comment of the focused line of the archive window
    // (the first entry of that name that is not skipped) into the scratch
    // file; an archive without such an entry leaves it empty.
    bool copyOutFileComment(ArchiveWindow& w, CommentSource& out);

    void view(bool inArchiveWindow);
    void edit(bool inArchiveWindow);
    void commentFromFile();
    // Esc: closes the open comment window, writing back after editing;
    // false when none is open.
    bool closeCommentWindow();

  private:
    void openWindow(bool editor, bool inArchiveWindow);
    void writeBack();
    // Reads up to 8191 bytes of the scratch file; false on a DOS error (the
    // I/O error box then ends the shell).
    std::string readScratch();
    // Writes the comment as the whole scratch file; a DOS error or a full
    // disk ends the shell through the disk unit's exits.
    void writeScratch(const std::string& comment);
    void removeScratch();

    ShellApp* app_ = nullptr;
    ui::Window* window_ = nullptr;
    bool editing_ = false;
    CommentSource source_;
};

}  // namespace shell
