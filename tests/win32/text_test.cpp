#include "platform/win32/code_page.h"

#include <gtest/gtest.h>

using platform::AnsiToWide;
using platform::WideToAnsi;

TEST(Text, FileNamesRoundTripWithoutLoss) {
    for (const std::wstring name : {L"photo.jpg", L"Ärger/été/日本語.JPG", L"emoji \U0001F600.png",
                                    L"", L"tab\tand\nnewline"})
        EXPECT_EQ(AnsiToWide(WideToAnsi(name)), name);
    EXPECT_EQ(WideToAnsi(L"\u00e9"), "\xC3\xA9");
}

TEST(Text, UnrepresentableWideCharactersBecomeQuestionMarks) {
    std::wstring lone_surrogate = L"a";
    lone_surrogate += static_cast<wchar_t>(0xD800);
    lone_surrogate += static_cast<wchar_t>(0x110000);
    EXPECT_EQ(WideToAnsi(lone_surrogate), "a??");
}

TEST(Text, InvalidUtf8BytesAreWindows1252) {
    struct Case {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"caf\xE9", L"caf\u00e9"},                         // Latin-1 byte, not UTF-8
        {"\x80 \x99 \x9F", L"\u20ac \u2122 \u0178"},       // the 0x80..0x9F block
        {"\xC3\xA9\xC3", L"\u00e9\u00c3"},                 // a sequence cut at the end
        {"\xC0\xAF", L"\u00c0\u00af"},                     // an overlong form
        {"\xED\xA0\x80", L"\u00ed\u00a0\u20ac"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\u00f4\u0090\u20ac\u20ac"}, // above U+10FFFF
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnsiToWide(c.bytes), c.wide) << c.bytes;
}

// Every byte of a name survives: bytes outside UTF-8 travel as U+DC80 + byte and come back.
TEST(Names, EveryByteSurvivesTheRoundTrip) {
    struct Case {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"photo.jpg", L"photo.jpg"},
        {"\xC3\xA9t\xC3\xA9.jpg", L"\u00e9t\u00e9.jpg"},   // UTF-8 stays as it is
        {"caf\xE9.jpg", L"caf\xDCE9.jpg"},                 // a Latin-1 byte
        {"\x80\xFF", L"\xDC80\xDCFF"},                     // the ends of the escaped range
        {"\xC3\xA9\xC3", L"\u00e9\xDCC3"},                 // a sequence cut at the end
        {"\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::NameToWide(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(platform::WideToName(c.wide), c.bytes) << c.bytes;
        EXPECT_EQ(WideToAnsi(c.wide), c.bytes) << c.bytes;
    }
}

// A wide name with no exact form names no file: nothing, where WideToAnsi would give '?'.
TEST(Names, NamesWithNoExactFormAreRefused) {
    const std::wstring refused[] = {
        std::wstring(L"x") + wchar_t(0xD800) + L".jpg", // a lone high surrogate
        std::wstring(L"x") + wchar_t(0xDFFF),           // a lone low surrogate past the escapes
        std::wstring(L"x") + wchar_t(0xDC41),           // an escape of an ASCII byte
        std::wstring(L"\xDCC3\xDCA9"),                  // escaped bytes that read back as "é"
        std::wstring(L"x") + wchar_t(0x110000),
    };
    for (const std::wstring& name : refused)
        EXPECT_EQ(platform::WideToName(name), std::nullopt) << WideToAnsi(name);
}
