// CoreHost on the DOS layer and the engine's progress display.
#include "engine/engine_host.h"

#include "common/disk_error.h"
#include "engine/break_signals.h"
#include "engine/progress.h"

namespace engine {

namespace {

// The free space an extracted file's drive must have for its output to be
// written 64 KiB at a time: with far more room than is ever held back, a
// disk that fills up is met at the block it was met at before.
constexpr std::int64_t kRoomForGatheredOutput = 64 << 20;

}  // namespace

// The calling code still has to send out what is held back: flushArchive does so and turns a late
// failure into a fatal exit.
void gatherArchiveWrites(dos::File& file, int threads) {
    if (threads > 1) file.gatherWrites(kRoomForGatheredOutput);
}

int openSourceFile(const std::string& name, dos::File& file, core::SourceInfo& info,
                   std::int64_t& fullSize) {
    // If the open fails, info and fullSize are not touched, so they may be read only after a
    // return of 0.
    int rc = file.open(name, dos::OpenMode::Read);
    if (rc != 0) return rc;
    // Size, time and attributes of the file opened, not of whatever stands
    // under its name a moment later.
    std::uint32_t time = 0;
    std::uint8_t attr = 0;
    rc = file.status(fullSize, time, attr);
    // The file is closed here, so a nonzero return from this step leaves no open handle with the
    // caller.
    if (rc != 0) {
        file.close();
        return rc;
    }
    // The header field has 32 bits, so a larger size wraps: 4294967301 bytes give an info.size of
    // 5. fullSize keeps the true value for a caller that must tell such files apart.
    info.size = static_cast<std::uint32_t>(fullSize);
    info.dateTime = time;
    info.attr = attr;
    return 0;
}

// The file must already be open and info already filled, because the next openSource returns them
// without opening anything.
void EngineHost::handOverSource(dos::File&& file, const core::SourceInfo& info) {
    source_ = std::move(file);
    pendingInfo_ = info;
    pending_ = true;
}

// Only the pointer is kept, so the file must outlive its registration. It must also be open by
// now, since its host path is handed to removeOnSignal only in that case.
void EngineHost::setWriting(dos::File* file, std::string dosPath) {
    writing_ = file;
    writingPath_ = std::move(dosPath);
    removeOnSignal(file != nullptr && file->isOpen() ? file->hostPath() : std::string());
}

void EngineHost::eraseWriting() {
    if (writing_ == nullptr) return;
    // The path is copied while the file is still open, because the erase comes after the close.
    std::string host = writing_->hostPath();
    // Bytes held back would only be written to be erased.
    writing_->dropHeldWrites();
    if (writing_->isOpen()) writing_->close();
    removeOnSignal({});
    if (!host.empty()) dos::eraseHost(host);
    // With the pointer cleared, a second call returns at once, so the fatal exits can each call
    // this without checking.
    writing_ = nullptr;
    writingPath_.clear();
}

std::string archiveLimitText() {
    return "An archive holds at most 2147483647 bytes (2 GiB): not written";
}

// Erasing comes first because the exit does not return. dosCode is the positive code; ioError
// brings either sign to that form.
void EngineHost::fatal(int dosCode) {
    eraseWriting();
    qub::ioErrorExit(dosCode, s_.criticalCancelled);
}

void EngineHost::flushArchive(dos::File& file) {
    bool whole = true;
    const int rc = file.flush(whole);
    // fatal does not return, so the check below runs only when the flush gave no error code but
    // could not put out everything.
    if (rc != 0) fatal(rc);
    if (!whole) diskFull();
}

int EngineHost::openSource(const std::string& name, core::SourceInfo& info) {
    // The name is not compared with the file handed over. The flag is good for one call, and the
    // next openSource opens by name again.
    if (pending_) {
        pending_ = false;
        info = pendingInfo_;
        return 0;
    }
    std::int64_t size = 0;
    int rc = openSourceFile(name, source_, info, size);
    return rc == 0 ? 0 : -rc;
}

// Results share one channel: zero or more is a byte count, below zero is a negated DOS code. A
// short read is therefore a smaller count and no error.
long EngineHost::readSource(std::uint8_t* buf, long count) {
    std::size_t got = 0;
    int rc = source_.read(buf, static_cast<std::size_t>(count), got);
    return rc == 0 ? static_cast<long>(got) : -rc;
}

int EngineHost::seekSourceBack(long count) {
    // The step is relative to the current position: at 4096 a count of 512 seeks to 3584.
    int rc = source_.seek(source_.position() - count);
    return rc == 0 ? 0 : -rc;
}

bool sourceAtEndOf(dos::File& source) {
    const std::int64_t size = source.size();
    return size < 0 || source.position() >= size;
}

bool EngineHost::sourceAtEnd() {
    return sourceAtEndOf(source_);
}

long readFileAt(dos::File& source, std::int64_t pos, std::uint8_t* buf, long count, bool quiet) {
    std::size_t got = 0;
    int rc = 0;
    if (quiet) {
        rc = source.readAt(pos, buf, static_cast<std::size_t>(count), got);
    } else {
        // Through the DOS read, which meets a failure as readSource does.
        rc = source.seek(pos);
        // After a failed seek nothing is read, and the seek's own code is returned.
        if (rc == 0) rc = source.read(buf, static_cast<std::size_t>(count), got);
    }
    return rc == 0 ? static_cast<long>(got) : -rc;
}

long EngineHost::readSourceAt(std::int64_t pos, std::uint8_t* buf, long count, bool quiet) {
    return readFileAt(source_, pos, buf, count, quiet);
}

std::int64_t EngineHost::sourceSize() {
    return source_.size();
}

void EngineHost::closeSource() {
    // Without this, a source handed over but closed before being opened would make the next
    // openSource report success on a closed file.
    pending_ = false;
    source_.close();
}

long long EngineHost::archiveSeekEnd() {
    if (archive_ == nullptr) return -dos::kInvalidHandle;
    std::int64_t size = archive_->size();
    if (size < 0) return -dos::lastError();
    int rc = archive_->seek(size);
    return rc == 0 ? size : -rc;
}

long long EngineHost::archivePosition() {
    return archive_ == nullptr ? -dos::kInvalidHandle : archive_->position();
}

int EngineHost::archiveSeek(long long position) {
    if (archive_ == nullptr) return -dos::kInvalidHandle;
    int rc = archive_->seek(position);
    return rc == 0 ? 0 : -rc;
}

long EngineHost::archiveWrite(const std::uint8_t* buf, long count) {
    if (archive_ == nullptr) return -dos::kInvalidHandle;
    // An archive never grows past the largest size a signed 32-bit offset
    // reaches; such a write is reported short, as on a full disk.
    std::int64_t room = 2147483647LL - archive_->position();
    // With the position at 2147483000 and a count of 4096, room is 647: 647 bytes are written and
    // returned. A count of exactly 647 fits and does not set the flag.
    std::size_t n = static_cast<std::size_t>(count);
    if (room < static_cast<std::int64_t>(n)) {
        n = room > 0 ? static_cast<std::size_t>(room) : 0;
        sizeLimitReached_ = true;
    }
    std::size_t written = 0;
    // At the limit n is 0, so the file is not called and the result is 0, a short write and not an
    // error code.
    int rc = n == 0 ? 0 : archive_->write(buf, n, written);
    return rc == 0 ? static_cast<long>(written) : -rc;
}

long EngineHost::archiveRead(std::uint8_t* buf, long count) {
    if (archive_ == nullptr) return -dos::kInvalidHandle;
    std::size_t got = 0;
    int rc = archive_->read(buf, static_cast<std::size_t>(count), got);
    return rc == 0 ? static_cast<long>(got) : -rc;
}

void EngineHost::closeArchive() {
    if (archive_ != nullptr) archive_->close();
}

int EngineHost::createVolume(const std::string& name) {
    int rc = volume_.create(name);
    // The archive calls move to the volume only on success; after a failure they still go to the
    // previous file.
    if (rc == 0) archive_ = &volume_;
    return rc == 0 ? 0 : -rc;
}

int EngineHost::openVolume(const std::string& name) {
    int rc = volume_.open(name, dos::OpenMode::Read);
    if (rc == 0) archive_ = &volume_;
    return rc == 0 ? 0 : -rc;
}

bool EngineHost::volumeExists(const std::string& name) {
    dos::SearchRec rec;
    // Any nonzero code counts as absent, not only a missing file.
    return dos::findFirst(name, dos::kReadOnly | dos::kArchive, rec) == 0;
}

long long EngineHost::freeSpace() {
    // A set volume size stands in for the free space, and the drive is not asked.
    if (s_.volumeSize > 0) return s_.volumeSize;
    std::int64_t free = dos::diskFree(dos::splitPath(s_.archivePath).dir);
    return free < 0 ? -dos::kInvalidDrive : free;
}

long EngineHost::writeOutput(const std::uint8_t* buf, long count) {
    if (output_ == nullptr) return -dos::kInvalidHandle;
    std::size_t written = 0;
    int rc = output_->write(buf, static_cast<std::size_t>(count), written);
    return rc == 0 ? static_cast<long>(written) : -rc;
}

bool EngineHost::outputMayGather() {
    return output_ != nullptr && output_->writesMayGather(kRoomForGatheredOutput);
}

void EngineHost::beginFileLine(const std::string& name) {
    s_.progress->beginFileLine(name);
}

void EngineHost::endFileLine(std::uint32_t uncompressed, std::uint32_t stored) {
    s_.progress->endFileLine(uncompressed, stored);
}

void EngineHost::fileDone() {
    s_.progress->fileDone();
}

bool EngineHost::percentBar(std::uint32_t bytes) {
    return s_.progress->percentBar(bytes);
}

void EngineHost::beginPrompt() {
    s_.progress->beginPrompt();
}

bool EngineHost::prompt(const std::string& text) {
    return s_.progress->prompt(text);
}

void EngineHost::endPrompt() {
    s_.progress->endPrompt();
}

void EngineHost::errorBox(const std::string& text) {
    s_.progress->errorBox(text);
}

void EngineHost::ioError(int dosCode) {
    // Host calls return negated codes, so both -5 and 5 end as fatal(5).
    fatal(dosCode < 0 ? -dosCode : dosCode);
}

void EngineHost::diskFull() {
    eraseWriting();
    // The largest archive is not a full disk: it gets its own words.
    if (sizeLimitReached_) qub::fatalBox(archiveLimitText());
    qub::diskFull(nullptr, {});
}

}  // namespace engine
