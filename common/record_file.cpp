// Files of 80-byte records on the DOS layer.
#include "common/record_file.h"

#include <algorithm>

#include "platform/dos/dos.h"

namespace qub {

// Stores texts as fixed-size records, a length byte followed by the characters and zero fill, and
// reads them back one by one. Reads are served from a block fetched ahead, yet the file position
// is moved after each record as if it alone had been read, so reads, writes, seeks and the end
// test share one position. Writes drop that block and the remembered size, since both may no
// longer match the file. Buffers that held record bytes are wiped, and text beyond the record's
// capacity is cut without an error.
RecordBytes buildRecord(std::string_view text) {
    RecordBytes r{};
    std::size_t n = std::min(text.size(), kRecordTextMax);
    r[0] = static_cast<std::uint8_t>(n);
    std::copy_n(text.begin(), n, r.begin() + 1);
    return r;
}

// The length byte is capped, so a damaged one cannot make the copy run past the record; `record`
// must point to a whole record.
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
    // Records read ahead of the position (a command reads its items in
    // order): the bytes from file offset `aheadAt`. Wiped when dropped, as
    // a record may hold the password.
    std::vector<std::uint8_t> ahead;
    std::int64_t aheadAt = -1;
    // The wipe has to come before clear(), which sets the size to 0 and would leave nothing to
    // wipe.
    void dropAhead() {
        dos::wipeBytes(ahead.data(), ahead.size());
        ahead.clear();
        aheadAt = -1;
    }
    ~Impl() { dropAhead(); }
};

namespace {

// A read fetches up to 64 * 80 = 5120 bytes; writeAll gathers 16 times as many, 81920 bytes,
// before it writes.
constexpr std::size_t kRecordsAhead = 64;

}  // namespace

RecordFile::RecordFile() : impl_(std::make_unique<Impl>()) {}
RecordFile::~RecordFile() {
    if (impl_->file.isOpen()) impl_->file.close();
}

bool RecordFile::isOpen() const {
    return impl_->file.isOpen();
}

int RecordFile::open(const std::string& dosPath, Mode mode) {
    if (impl_->file.isOpen()) impl_->file.close();
    // Size and read-ahead belong to the file open before and must not answer for the new one.
    impl_->knownSize = -1;
    impl_->dropAhead();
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
    impl_->dropAhead();
    return impl_->file.close();
}

int RecordFile::read(std::string& text) {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    Impl& m = *impl_;
    const std::int64_t at = m.file.position();
    // The whole record must lie in the block. With 5120 bytes held from offset 0, the record at
    // 5040 is served from memory and the one at 5120 causes a new read. Since the position
    // decides, seek() need not drop the block.
    const bool buffered = m.aheadAt >= 0 && at >= m.aheadAt &&
                          at + static_cast<std::int64_t>(kRecordSize) <=
                              m.aheadAt + static_cast<std::int64_t>(m.ahead.size());
    if (!buffered) {
        m.dropAhead();
        m.ahead.resize(kRecordSize * kRecordsAhead);
        std::size_t got = 0;
        int err = m.file.read(m.ahead.data(), m.ahead.size(), got);
        if (err != 0) {
            m.dropAhead();
            return err;
        }
        m.ahead.resize(got);
        m.aheadAt = at;
        if (got < kRecordSize) {
            // A partial record at the end is stepped over and reported as past the end; `text`
            // stays unchanged.
            m.file.seek(at + static_cast<std::int64_t>(got));
            return kReadPastEnd;
        }
    }
    text = parseRecord(m.ahead.data() + (at - m.aheadAt));
    // Filling the block left the host position far ahead, so it is set to just after this record,
    // where the next read or write belongs.
    return m.file.seek(at + static_cast<std::int64_t>(kRecordSize));
}

int RecordFile::write(std::string_view text) {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    RecordBytes r = buildRecord(text);
    std::size_t written = 0;
    impl_->dropAhead();
    int err = impl_->file.write(r.data(), r.size(), written);
    dos::wipeBytes(r.data(), r.size());
    impl_->knownSize = -1;
    if (err != 0) return err;
    // A short write of a typed record is a failed write, as DOS reports it.
    if (written < r.size()) return kDiskWriteError;
    return 0;
}

int RecordFile::writeAll(const std::vector<std::string>& texts) {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    impl_->dropAhead();
    impl_->knownSize = -1;
    std::vector<std::uint8_t> bytes;
    // The reserve covers the largest batch, so the vector never reallocates and leaves an unwiped
    // copy of a record behind.
    bytes.reserve(std::min(texts.size(), kRecordsAhead * 16) * kRecordSize);
    auto flush = [&]() -> int {
        std::size_t written = 0;
        int err = impl_->file.write(bytes.data(), bytes.size(), written);
        const bool whole = written == bytes.size();
        // Wiped before the error is looked at, so a failed write leaves no record bytes in memory
        // either.
        dos::wipeBytes(bytes.data(), bytes.size());
        bytes.clear();
        if (err != 0) return err;
        return whole ? 0 : kDiskWriteError;
    };
    for (const std::string& text : texts) {
        RecordBytes r = buildRecord(text);
        bytes.insert(bytes.end(), r.begin(), r.end());
        dos::wipeBytes(r.data(), r.size());
        if (bytes.size() >= kRecordsAhead * 16 * kRecordSize) {
            if (int err = flush(); err != 0) return err;
        }
    }
    return bytes.empty() ? 0 : flush();
}

int RecordFile::seek(std::uint32_t index) {
    if (!impl_->file.isOpen()) return dos::kInvalidHandle;
    // `index` counts from 0 and is widened before multiplying, so a large one does not overflow 32
    // bits.
    return impl_->file.seek(static_cast<std::int64_t>(index) * kRecordSize);
}

int RecordFile::count(std::uint32_t& records) {
    std::int64_t size = impl_->file.size();
    if (size < 0) return dos::kInvalidHandle;
    // A partial record at the end is not counted: 200 bytes give 2.
    records = static_cast<std::uint32_t>(size / static_cast<std::int64_t>(kRecordSize));
    return 0;
}

// True as soon as no whole record is left: at position 160 of 200 bytes the next would end at 240.
// A size that cannot be read also counts as the end, so a reading loop stops.
bool RecordFile::eof() {
    const std::int64_t end = impl_->file.position() + static_cast<std::int64_t>(kRecordSize);
    if (impl_->knownSize >= 0 && impl_->file.position() >= 0 && end <= impl_->knownSize)
        return false;
    impl_->knownSize = impl_->file.size();
    return impl_->knownSize < 0 || end > impl_->knownSize;
}

}  // namespace qub
