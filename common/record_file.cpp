// Files of 80-byte records on the DOS layer.
#include "common/record_file.h"

#include <algorithm>

#include "platform/dos/dos.h"

namespace qub {

RecordBytes buildRecord(std::string_view text) {
    RecordBytes r{};
    std::size_t n = std::min(text.size(), kRecordTextMax);
    r[0] = static_cast<std::uint8_t>(n);
    std::copy_n(text.begin(), n, r.begin() + 1);
    return r;
}

std::string parseRecord(const std::uint8_t* record) {
    std::size_t n = std::min<std::size_t>(record[0], kRecordTextMax);
    return std::string(reinterpret_cast<const char*>(record + 1), n);
}

struct RecordFile::Impl {
    dos::File file;
    // The size last asked of the host: a record that ends within it is
    // there without asking again (a command reads its request's items one by
    // one); only at that end is the size taken anew, so growth is still seen.
    std::int64_t knownSize = -1;
};

RecordFile::RecordFile() : impl_(std::make_unique<Impl>()) {}
RecordFile::~RecordFile() {
    if (impl_->file.isOpen()) impl_->file.close();
}

bool RecordFile::isOpen() const {
    return impl_->file.isOpen();
}

int RecordFile::open(const std::string& dosPath, Mode mode) {
    if (impl_->file.isOpen()) impl_->file.close();
    impl_->knownSize = -1;
    switch (mode) {
        case Mode::Read:
            return impl_->file.open(dosPath, dos::OpenMode::Read);
        case Mode::ReadWrite:
            return impl_->file.open(dosPath, dos::OpenMode::ReadWrite);
        case Mode::Create:
            return impl_->file.create(dosPath, /*workFile=*/true);
    }
    return dos::kInvalidAccess;
}

int RecordFile::close() {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    impl_->knownSize = -1;
    return impl_->file.close();
}

int RecordFile::read(std::string& text) {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    RecordBytes r{};
    std::size_t got = 0;
    int err = impl_->file.read(r.data(), r.size(), got);
    if (err != 0) return err;
    if (got < r.size()) return kReadPastEnd;
    text = parseRecord(r.data());
    // A record may hold the password: its bytes do not stay on the stack.
    dos::wipeBytes(r.data(), r.size());
    return 0;
}

int RecordFile::write(std::string_view text) {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    RecordBytes r = buildRecord(text);
    std::size_t written = 0;
    int err = impl_->file.write(r.data(), r.size(), written);
    dos::wipeBytes(r.data(), r.size());
    impl_->knownSize = -1;
    if (err != 0) return err;
    // A short write of a typed record is a failed write, as DOS reports it.
    if (written < r.size()) return kDiskWriteError;
    return 0;
}

int RecordFile::seek(std::uint32_t index) {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    return impl_->file.seek(static_cast<std::int64_t>(index) * kRecordSize);
}

int RecordFile::count(std::uint32_t& records) {
    std::int64_t size = impl_->file.size();
    if (size < 0) return dos::kInvalidHandle;
    records = static_cast<std::uint32_t>(size / static_cast<std::int64_t>(kRecordSize));
    return 0;
}

bool RecordFile::eof() {
    const std::int64_t end = impl_->file.position() + static_cast<std::int64_t>(kRecordSize);
    if (impl_->knownSize >= 0 && impl_->file.position() >= 0 && end <= impl_->knownSize)
        return false;
    impl_->knownSize = impl_->file.size();
    return impl_->knownSize < 0 || end > impl_->knownSize;
}

}  // namespace qub
