// UTF-8 text to code page 437 bytes, and the password rule shared by the
// front ends.
#include "common/cp437_text.h"

#include <gtest/gtest.h>

namespace {

// A text a front end takes, whether the rule takes it, and the bytes made.
struct TakenText {
    std::string text;
    bool ok;
    std::string bytes;
};

// Checks one rule (passwordBytes, commentBytes) on a case, leaving its
// bytes in `out`.
template <typename Rule>
void checkTaken(Rule rule, const TakenText& c, std::string& out) {
    std::string error;
    EXPECT_EQ(rule(c.text, out, error), c.ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
    EXPECT_EQ(error.empty(), c.ok) << c.text << error;
}

TEST(Cp437Text, ConvertsUtf8AndNamesWhatItCannot) {
    struct Case {
        std::string utf8;
        qub::TextResult result;
        std::string bytes;
        char32_t unmapped;
    };
    const Case cases[] = {
        {"plain ASCII\r\n\t", qub::TextResult::Ok, "plain ASCII\r\n\t", 0},
        {"Caf\u00e9 \u00c7\u2591\u00a0", qub::TextResult::Ok, "Caf\x82 \x80\xB0\xFF", 0},
        {"\u263a", qub::TextResult::Ok, "\x01", 0},  // the glyph of byte 01h
        {"ab\u20ac", qub::TextResult::Unmapped, "ab", 0x20AC},
        {"ab\x82", qub::TextResult::NotUtf8, "ab", 0},
        {"\xC0\xA1", qub::TextResult::NotUtf8, "", 0},      // overlong
        {"\xED\xA0\x80", qub::TextResult::NotUtf8, "", 0},  // a surrogate
        {"\xE2\x82", qub::TextResult::NotUtf8, "", 0},      // cut short
    };
    for (const Case& c : cases) {
        std::string out;
        char32_t unmapped = 0;
        EXPECT_EQ(qub::utf8ToCp437(c.utf8, out, unmapped), c.result) << c.utf8;
        EXPECT_EQ(out, c.bytes) << c.utf8;
        EXPECT_EQ(unmapped, c.unmapped) << c.utf8;
    }
}

TEST(Cp437Text, PasswordsArePrintableCodePage437TextOfAtMost12Characters) {
    const TakenText cases[] = {
        {"", true, ""},
        {"Secret", true, "Secret"},
        {"ab\u00e9", true, "ab\x82"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true,
         std::string(12, '\x82')},
        {"twelve chars!", false, ""},
        {"tab\there", false, ""},
        {"\u263a", false, ""},  // byte 01h: no key the shell's field could take
        {"euro\u20ac", false, ""},
    };
    for (const TakenText& c : cases) {
        std::string out;
        checkTaken(qub::passwordBytes, c, out);
    }
}

// A comment as qub c shows it comes back as the bytes it was shown from:
// glyphs of control bytes included, lines ending in CR LF.
TEST(Cp437Text, CommentsAreStoredAsCodePage437WithCrLfLines) {
    const TakenText cases[] = {
        {"", true, ""},
        {"one\ntwo\n", true, "one\r\ntwo\r\n"},
        {"kept\r\nas is", true, "kept\r\nas is"},
        {"\nfirst", true, "\r\nfirst"},
        {"Caf\u00e9 \u2190[2J\t\u263a", true, "Caf\x82 \x1b[2J\t\x01"},
        {"euro\u20ac", false, ""},
        {"bad\xff", false, ""},
    };
    for (const TakenText& c : cases) {
        std::string out, back, error;
        checkTaken(qub::commentBytes, c, out);
        if (c.ok) {
            EXPECT_TRUE(qub::commentBytes(qub::cp437ForTerminal(out), back, error)) << c.text;
            EXPECT_EQ(back, c.bytes) << c.text;
        }
    }
}

}  // namespace
