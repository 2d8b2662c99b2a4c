// The engine's side of the compression core: source, archive and output
// files on the DOS layer, progress calls on the engine's Progress, and the
// fatal exits of the disk and error unit.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/core.h"
#include "engine/engine_state.h"
#include "platform/dos/dos.h"

namespace engine {

class EngineHost : public core::CoreHost {
  public:
    explicit EngineHost(EngineState& state) : s_(state) {}

    // The file the core reads or writes as "the archive": the output while
    // compressing, the archive while decoding.
    void setArchive(dos::File* file) { archive_ = file; }
    // The file that a fatal exit or an end signal erases because it is
    // incomplete (the archive being written, or an extraction's temporary
    // file); an open file, or null.
    void setWriting(dos::File* file, std::string dosPath);
    // The file being written, erased by its host path; nothing when none.
    void eraseWriting();
    void setOutput(dos::File* file) { output_ = file; }

    // A source opened ahead by the command (to find out an unreadable file
    // before anything of its entry is written); openSource takes it over.
    void handOverSource(dos::File&& file, const core::SourceInfo& info);

    // Closes and erases the file being written, then ends the overlay through
    // the I/O error exit.
    [[noreturn]] void fatal(int dosCode);
    // What an archive's writes held back (gatherArchiveWrites) goes out now,
    // a failure met as a failed write is: the I/O error exit, or "Disk Full".
    void flushArchive(dos::File& file);

    int openSource(const std::string& name, core::SourceInfo& info) override;
    long readSource(std::uint8_t* buf, long count) override;
    int seekSourceBack(long count) override;
    bool sourceAtEnd() override;
    long readSourceAt(std::int64_t pos, std::uint8_t* buf, long count, bool quiet) override;
    std::int64_t sourceSize() override;
    void closeSource() override;

    long long archiveSeekEnd() override;
    long long archivePosition() override;
    int archiveSeek(long long position) override;
    long archiveWrite(const std::uint8_t* buf, long count) override;
    long archiveRead(std::uint8_t* buf, long count) override;
    void closeArchive() override;
    int createVolume(const std::string& name) override;
    int openVolume(const std::string& name) override;
    bool volumeExists(const std::string& name) override;
    long long freeSpace() override;

    long writeOutput(const std::uint8_t* buf, long count) override;
    bool outputMayGather() override;

    void beginFileLine(const std::string& name) override;
    void endFileLine(std::uint32_t uncompressed, std::uint32_t stored) override;
    void fileDone() override;
    bool percentBar(std::uint32_t bytes) override;

    void beginPrompt() override;
    bool prompt(const std::string& text) override;
    void endPrompt() override;

    void errorBox(const std::string& text) override;
    void ioError(int dosCode) override;
    void diskFull() override;

  private:
    EngineState& s_;
    dos::File* archive_ = nullptr;
    dos::File* output_ = nullptr;
    dos::File* writing_ = nullptr;
    std::string writingPath_;
    dos::File source_;
    bool pending_ = false;  // source_ was handed over and not yet taken
    core::SourceInfo pendingInfo_;
    dos::File volume_;  // a volume opened or created by the core
    // An archive write was cut short at the largest size an archive may
    // have (not a full disk).
    bool sizeLimitReached_ = false;
};

// The message when an archive would pass its largest size.
std::string archiveLimitText();

// An archive written as one file (never a volume of a set) with more than
// one thread allowed: its writes gather into large host writes where that
// changes nowhere a write would fail (dos::File::gatherWrites, with room to
// spare on its drive). With one thread they go out one by one, as the
// sequential engine writes them.
void gatherArchiveWrites(dos::File& file, int threads);

// Opens a source file for reading and reads what its entry header needs.
// 0 or the DOS error code.
int openSourceFile(const std::string& name, dos::File& file, core::SourceInfo& info,
                   std::int64_t& fullSize);
// True when a source is read to its size as it stands now (a file that
// grows meanwhile is read on), or its size cannot be had.
bool sourceAtEndOf(dos::File& source);
// Up to count bytes of source from pos: the count read, or a negative DOS
// code. Quiet: from any thread, asking nothing, the position left as it is
// (File::readAt); otherwise the DOS read from pos, failures met as there.
long readFileAt(dos::File& source, std::int64_t pos, std::uint8_t* buf, long count, bool quiet);

}  // namespace engine
