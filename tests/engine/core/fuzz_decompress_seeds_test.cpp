// The seed corpus of the decompressor's fuzz target: every seed is a sound
// entry, restored in full by both decoders alike, so the fuzzer starts from
// inputs that reach the whole decoder (stored, fixed-code, coded and text
// blocks, two blocks, three volumes).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/core/fuzz_decompress_input.h"

namespace core::testing {
namespace {

const std::string kSeeds = std::string(QUB_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_decompress";

std::vector<std::string> seedNames() {
    std::vector<std::string> names;
    DIR* d = opendir(kSeeds.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FuzzSeeds, EverySeedIsASoundEntryThatBothDecodersRestore) {
    const std::vector<std::string> names = seedNames();
    ASSERT_FALSE(names.empty()) << kSeeds;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::ifstream in(kSeeds + "/" + name, std::ios::binary);
        const Bytes seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const FuzzOutcome o = runFuzzInput(seed.data(), seed.size());
        ASSERT_TRUE(o.used);
        EXPECT_EQ(o.fast.result, DecompressResult::Done);
        EXPECT_EQ(o.fast.output.size(), o.size);
        EXPECT_EQ(o.fast.output, o.tree.output);
        EXPECT_EQ(o.fast.checksum, o.tree.checksum);
        EXPECT_EQ(o.bounded.output, o.fast.output);
        EXPECT_EQ(o.bounded.checksum, o.fast.checksum);
    }
}

}  // namespace
}  // namespace core::testing
