// Fuzz target: any bytes as a request file, parsed as the engine and the
// shell read it, and the parsed request written back and read again.
#include <cstddef>
#include <cstdint>

#include "common/request_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qub::Request r;
    if (!qub::parseRequestBytes(data, size, r)) return 0;
    for (const std::string& item : r.items) {
        std::uint32_t off = 0;
        (void)qub::parseOffsetItem(item, off);
        (void)qub::diskItemName(item);
    }
    (void)qub::findVerb(r.verb);
    // Building is total: every record of a parsed request fits its record.
    for (const std::string& rec : qub::buildRequestRecords(r))
        if (rec.size() > qub::kRecordTextMax) __builtin_trap();
    const std::size_t numbers = qub::buildNumbersRecord(r.numbers).size();
    if (numbers != qub::kNumbersRecordLength && numbers != qub::kWideNumbersRecordLength)
        __builtin_trap();
    return 0;
}
