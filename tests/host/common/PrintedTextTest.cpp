/*
 * Runs printedText over a table of inputs and compares each result byte for byte with the expected
 * text, covering ASCII controls, UTF-8 and stray high bytes.
 */
#include <gtest/gtest.h>

#include "PrintedText.h"

namespace {

struct PrintedCase {
    const char* what;
    // std::string, not const char*, so that the NUL row, built with the s suffix, keeps the bytes
    // after its \0.
    std::string text, shown;
};

// What a terminal would act on is shown as \xNN; every letter, of UTF-8 or
// of another encoding, stays as it was.
TEST(PrintedText, ShowsWhatATerminalWouldActOn)
{
    using namespace std::string_literals;
    // Literals are split where a hex digit follows an escape: "\x9b31m" unsplit would read 9b31 as
    // one escape. In the cut-short row e2 stays, as a Latin-1 letter would, while 82 falls in the
    // C1 range 80 to 9f and is escaped.
    const PrintedCase cases[] = {
        {"plain", "in/a b.wav -> out/a b.wav: 1.00 s", "in/a b.wav -> out/a b.wav: 1.00 s"},
        {"newline and tab", "new\nline\ttab\r", "new\\x0aline\\x09tab\\x0d"},
        {"escape sequence", "\x1b[31mred\x1b]0;title\x07", "\\x1b[31mred\\x1b]0;title\\x07"},
        {"NUL and DEL", "a\0b\x7f"s, "a\\x00b\\x7f"},
        {"a backslash stays", "C:\\music\\x41.wav", "C:\\music\\x41.wav"},
        {"UTF-8 letters", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"UTF-8 no-break space",
         "a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},
        {"C1 controls in UTF-8",
         "\xc2\x9b"
         "31m \xc2\x85",
         "\\xc2\\x9b31m \\xc2\\x85"},
        {"C1 controls as bytes",
         "\x9b"
         "31m\x84",
         "\\x9b31m\\x84"},
        {"Latin-1 letters", "caf\xe9 na\xefve", "caf\xe9 na\xefve"},
        {"a sequence cut short", "\xe2\x82", "\xe2\\x82"},
        {"a continuation missing",
         "\xc3"
         "A",
         "\xc3"
         "A"},
    };
    for (const PrintedCase& test : cases)
        EXPECT_EQ(sfxhost::common::printedText(test.text), test.shown) << test.what;
}

} // namespace
