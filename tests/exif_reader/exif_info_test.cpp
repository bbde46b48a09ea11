// ExifInfo::ParseFile end to end on files made in code: which fields it fills and how it
// writes numbers as text.
#include "decode_support.h"
#include "exif_reader/ExifInfo.h"
#include "exif_reader/summary_text.h"
#include "platform/win32/code_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace jpeg_builder;
using exif_test::TempFile;

// Puts before ahead of the Exif section and after behind it, so a test can place a comment on
// either side of the block. The frame header is fixed at height 30 and width 40, and
// MakeAndFrameSize relies on those two numbers.
Bytes Jpeg(const Bytes& exifPayload, const Bytes& before = {}, const Bytes& after = {}) {
    return Cat({Soi(), before, App1(exifPayload), after, Sof(30, 40), Sos(), Eoi()});
}

// The file object has to stay in scope until ParseFile returns. A failed parse is reported but
// does not stop the test, so the caller still gets a summary to compare, with whatever that call
// left in it.
ExifInfo Summary(const Bytes& file) {
    const TempFile f(file);
    ExifInfo info;
    EXPECT_TRUE(info.ParseFile(f.Name()));
    return info;
}

// Builds a little-endian block from directory entries alone. Tests that need the other byte order,
// or sections around the block, go through Jpeg instead.
ExifInfo Summary(std::vector<Entry> ifd0, std::vector<Entry> exif = {}) {
    return Summary(Jpeg(ExifPayload(Order::Little, std::move(ifd0), std::move(exif))));
}

TEST(ParseFile, FillsEveryFieldFromARealisticBlock) {
    // The rationals are divided before they are written: 28/10 becomes 2.8, and 50/1 becomes 50
    // with no decimal point. The camera text comes from 0x0110, not from the maker's text in
    // 0x010F.
    const ExifInfo e =
        Summary({Ascii(0x010F, "Maker"), Ascii(0x0110, "Model X"), Short(0x0112, 6),
                 Ascii(0x010E, "A description")},
                {Rational(0x829A, 1, 250), Rational(0x829D, 28, 10), Short(0x8827, 100),
                 Ascii(0x9003, "2019:12:31 23:59:58"), Short(0x9209, 1), Rational(0x920A, 50, 1)});
    EXPECT_EQ(e.m_Arpature, L"2.8");
    EXPECT_EQ(e.m_ShutterSpeed, L"1/250");
    EXPECT_EQ(e.m_Camera, L"Model X");
    EXPECT_EQ(e.m_flash, L"Yes");
    EXPECT_EQ(e.m_FocalLength, L"50");
    EXPECT_EQ(e.m_IsoSpeed, L"100");
    EXPECT_EQ(e.m_Orientation, 6);
    EXPECT_EQ(e.m_date, L"2019:12:31 23:59:58");
    EXPECT_EQ(e.m_Comments, L"A description");
}

// Hosts keep summaries in containers: a summary moves with its fields and its last failure.
TEST(ParseFile, SummariesMove) {
    // A vector that grows moves its elements only if the move cannot throw; otherwise it copies
    // those that can be copied.
    static_assert(std::is_nothrow_move_constructible_v<ExifInfo> &&
                  std::is_nothrow_move_assignable_v<ExifInfo>);
    std::vector<ExifInfo> summaries;
    // Nothing is reserved, so the vector has to reallocate as it grows and earlier summaries are
    // moved to new storage with their texts.
    for (int i = 0; i < 5; ++i)
        summaries.push_back(Summary({Ascii(0x0110, "Model " + std::to_string(i))}, {}));
    ExifInfo failed;
    EXPECT_FALSE(failed.ParseFile(L"/no/such/photo.jpg"));
    summaries.push_back(std::move(failed));
    EXPECT_EQ(summaries[4].m_Camera, L"Model 4");
    EXPECT_EQ(summaries[5].GetLastFailure(), ExifInfo::Failure::System);
    EXPECT_FALSE(summaries[5].GetLastSystemError().empty());
}

TEST(ParseFile, JpegWithACommentAndNoExif) {
    // The file stops right after the scan header, with no end-of-image marker, and still parses.
    const ExifInfo e = Summary(Cat({Soi(), App0Jfif(), Com("Holiday"), Sof(8, 8), Sos()}));
    EXPECT_EQ(e.m_Comments, L"Holiday");
    // A file that parses without any Exif data says "No" here. Only a failed parse leaves this
    // field empty, as FailuresLeaveEveryFieldEmptyAndSayWhy checks.
    EXPECT_EQ(e.m_flash, L"No");
    for (const std::wstring* s : {&e.m_Arpature, &e.m_ShutterSpeed, &e.m_Camera, &e.m_FocalLength,
                                  &e.m_IsoSpeed, &e.m_date})
        EXPECT_EQ(*s, L"");
    EXPECT_EQ(e.m_Orientation, 0);
}

TEST(ParseFile, CommentOrderAgainstTheExifBlock) {
    const Bytes plain = ExifPayload(Order::Big, {Ascii(0x0110, "M")});
    const Bytes described = ExifPayload(Order::Big, {Ascii(0x010E, "from the tag")});
    // Reading an Exif block drops an earlier comment even when the block has no description of its
    // own, so the result is empty rather than "before".
    EXPECT_EQ(Summary(Jpeg(plain, Com("before"))).m_Comments, L"");
    EXPECT_EQ(Summary(Jpeg(described, Com("before"))).m_Comments, L"from the tag");
    // The section read last wins: a comment behind the block replaces the description taken from
    // the tag.
    EXPECT_EQ(Summary(Jpeg(described, {}, Com("after"))).m_Comments, L"after");
}

TEST(ParseFile, RejectedBlockKeepsWhatItStoredBeforeTheFault) {
    // The entry order matters. The last entry points to offset 999999, far outside the block, so
    // the camera and ISO entries have been stored by the time it is rejected. The parse as a whole
    // still succeeds, which Summary checks.
    const Bytes payload =
        ExifPayload(Order::Little, {Ascii(0x0110, "Kept"), Short(0x8827, 2), Long(0x8769, 999999)});
    const ExifInfo e = Summary(Jpeg(payload));
    EXPECT_EQ(e.m_Camera, L"Kept");
    // A stored 2 is written as 400, while the 100 in the first test stays 100. With camera reading
    // switched on, 25 and 32 are also kept as they stand.
    EXPECT_EQ(e.m_IsoSpeed, L"400");
    EXPECT_EQ(e.m_flash, L"No");
}

TEST(ParseFile, OrientationOnlyInRange) {
    // 8 is the highest value accepted. 9 gives 0, the same result as a file with no orientation at
    // all.
    EXPECT_EQ(Summary({Short(0x0112, 8)}).m_Orientation, 8);
    EXPECT_EQ(Summary({Short(0x0112, 9)}).m_Orientation, 0);
}

TEST(ParseFile, TextsFromUtf8AndSingleBytes) {
    // C3 A9 is the two-byte UTF-8 form of U+00E9, so the two bytes become one character.
    EXPECT_EQ(Summary({Ascii(0x0110, "Caf\xC3\xA9")}).m_Camera, L"Caf\u00E9");
    // A byte outside any UTF-8 sequence is its Windows-1252 character.
    EXPECT_EQ(Summary({Ascii(0x0110, "Caf\xE9 \x80")}).m_Camera, L"Caf\u00E9 \u20AC");
}

// Each failure empties every field and says why: the system's reason, or the reader's message.
TEST(ParseFile, FailuresLeaveEveryFieldEmptyAndSayWhy) {
    // Sets camera, orientation and aperture, so that the emptied fields checked below really had
    // something to lose.
    const TempFile good(Jpeg(ExifPayload(Order::Big, {Ascii(0x0110, "First"), Short(0x0112, 3)},
                                         {Rational(0x829D, 4, 1)})));
    const TempFile png(Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0});
    const TempFile empty(Bytes{});
    // There is no scan header, so the scanner runs out of sections while still looking for the
    // next marker.
    const TempFile noScan(Cat({Soi(), App1(ExifPayload(Order::Big, {Ascii(0x0110, "M")}))}));
    // The end-of-image marker comes ahead of the scan header, so the file ends before any image
    // data is announced.
    const TempFile endOfImage(Cat({Soi(), Section(0xD9, Text("ab")), Sos()}));
    using F = ExifInfo::Failure;
    // In each case just one of the two texts is filled: system for Failure::System, reader for the
    // other failures.
    struct Case {
        std::wstring file;
        F failure;
        const wchar_t* system;
        const wchar_t* reader;
    };
    const Case cases[] = {
        {png.Name(), F::NotJpeg, L"",
         L"not a JPEG file (it does not start with a JPEG start-of-image marker)"},
        {empty.Name(), F::NotJpeg, L"", L"the file is empty"},
        {noScan.Name(), F::Damaged, L"", L"invalid marker"},
        {endOfImage.Name(), F::Damaged, L"", L"No image in jpeg!"},
        {L"/nonexistent/photo.jpg", F::System, L"No such file or directory", L""},
        {std::filesystem::temp_directory_path().wstring(), F::System, L"Is a directory", L""},
    };
    for (const Case& c : cases) {
        ExifInfo e;
        // The same object is filled first and then made to fail, so values left over from the good
        // file would show up. Both checks are fatal because the rest means nothing without them.
        ASSERT_TRUE(e.ParseFile(good.Name()));
        ASSERT_EQ(e.m_Camera, L"First");
        // Without this, the end-of-image case would print its notice into the test output.
        e.SetMessageStream(nullptr);
        EXPECT_FALSE(e.ParseFile(c.file));
        EXPECT_EQ(e.m_Camera, L"");
        EXPECT_EQ(e.m_Arpature, L"");
        // Empty, not "No": a failure must not look like a picture taken without flash.
        EXPECT_EQ(e.m_flash, L"");
        EXPECT_EQ(e.m_Orientation, 0);
        EXPECT_EQ(e.GetLastFailure(), c.failure);
        EXPECT_EQ(e.GetLastSystemError(), c.system);
        EXPECT_EQ(e.GetLastReaderError(), c.reader);
        ASSERT_TRUE(e.ParseFile(good.Name())) << "a success clears the reason";
        EXPECT_EQ(e.GetLastFailure(), F::None);
        // The joined text is empty only if both messages are.
        EXPECT_EQ(e.GetLastSystemError() + e.GetLastReaderError(), L"");
    }
}

// The scanner's two notices go to standard output unless the host chooses another stream or
// none; the choice lasts across calls.
TEST(ParseFile, NoticesGoWhereTheHostSays) {
    // Seven fill bytes before the next marker are too many by default, so this file fails with the
    // first notice. The other file fails with the second.
    const TempFile fill(Cat({Soi(), Bytes(7, 0xFF), Sos()}));
    const TempFile endOfImage(Cat({Soi(), Section(0xD9, Text("ab")), Sos()}));
    ExifInfo e;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(e.ParseFile(fill.Name()));
    // Pushes out text still held in the stdio buffer before the captured output is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "too many padding unsigned chars\n");

    // The test owns this stream. It is still open after two parses, so the text can be read back
    // here and the stream closed by the test.
    FILE* chosen = std::tmpfile();
    ASSERT_NE(chosen, nullptr);
    e.SetMessageStream(chosen);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(e.ParseFile(fill.Name()));
    EXPECT_FALSE(e.ParseFile(endOfImage.Name()));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::rewind(chosen);
    char text[128] = {};
    // The first notice is 32 characters with its newline and the second 18, which makes 50.
    // Reading one byte less than the zeroed buffer holds keeps the text terminated.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, chosen), 50u);
    EXPECT_STREQ(text, "too many padding unsigned chars\nNo image in jpeg!\n");
    std::fclose(chosen);

    // Has to come before the next parse, because e still holds the stream that was just closed.
    e.SetMessageStream(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(e.ParseFile(endOfImage.Name()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Silencing the notice does not lose the reason; it can still be asked for.
    EXPECT_EQ(e.GetLastReaderError(), L"No image in jpeg!");
}

// Off by default; on, kept across calls: phones' ISO speeds, many fill bytes and sections, an
// entry of type 13 in IFD0, as the corpus's phones and cameras write them.
TEST(ParseFile, ReadAsCamerasWrite) {
    // Combines eight fill bytes, a type 13 entry ahead of the camera entry, and an ISO speed of
    // 32. The default reading refuses the file, since seven fill bytes are already too many.
    const TempFile phone(Cat(
        {Soi(), Bytes(8, 0xFF),
         App1(ExifPayload(Order::Big, {Raw(0xC6FF, 13, 1, {0, 0, 0, 8}), Ascii(0x0110, "Phone")},
                          {Short(0x8827, 32)})),
         Sof(30, 40), Sos()}));
    ExifInfo e;
    EXPECT_FALSE(e.GetReadAsCamerasWrite());
    e.SetMessageStream(nullptr);
    EXPECT_FALSE(e.ParseFile(phone.Name()));
    e.SetReadAsCamerasWrite(true);
    // The second pass shows that a parse resets the fields but not the setting.
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(e.ParseFile(phone.Name()));
        EXPECT_TRUE(e.GetReadAsCamerasWrite());
        EXPECT_EQ(e.m_Camera, L"Phone");
        EXPECT_EQ(e.m_IsoSpeed, L"32");
    }
}

TEST(ParseFile, MakeAndFrameSize) {
    const ExifInfo e = Summary({Ascii(0x010F, "Maker"), Ascii(0x0110, "M")});
    EXPECT_EQ(e.m_Make, L"Maker");
    EXPECT_EQ(e.m_Width, 40);
    EXPECT_EQ(e.m_Height, 30);
}

// A block found in a file of another kind: the same fields, no frame size, and the block's own
// faults as the reader's message.
TEST(ParseExifBlock, SameSummaryFromTheBlockAlone) {
    const Bytes payload = ExifPayload(
        Order::Big, {Ascii(0x010F, "Maker"), Ascii(0x0110, "Model X"), Short(0x0112, 8)},
        {Rational(0x829A, 1, 60), Short(0x8827, 25)});
    // Skips the six-byte Exif header of a JPEG section, so the block starts at its byte order
    // mark.
    const Bytes block(payload.begin() + 6, payload.end());
    ExifInfo e;
    e.SetReadAsCamerasWrite(true);
    ASSERT_TRUE(e.ParseExifBlock(block.data(), block.size()));
    EXPECT_EQ(e.m_Camera, L"Model X");
    EXPECT_EQ(e.m_Make, L"Maker");
    EXPECT_EQ(e.m_Orientation, 8);
    EXPECT_EQ(e.m_ShutterSpeed, L"1/60");
    EXPECT_EQ(e.m_IsoSpeed, L"25");
    EXPECT_EQ(e.m_flash, L"No");
    EXPECT_EQ(e.m_Width, 0);
    EXPECT_EQ(e.GetLastFailure(), ExifInfo::Failure::None);

    // A TIFF header holds 42 after the byte order mark. With 43 the block is refused at its start,
    // and the fields filled by the call above must be emptied.
    const Bytes bad = {'I', 'I', 43, 0, 8, 0, 0, 0};
    EXPECT_FALSE(e.ParseExifBlock(bad.data(), bad.size()));
    EXPECT_EQ(e.m_Camera, L"");
    EXPECT_EQ(e.GetLastFailure(), ExifInfo::Failure::Damaged);
    EXPECT_EQ(e.GetLastReaderError(), L"Invalid Exif start (1)");
    EXPECT_FALSE(e.ParseExifBlock(nullptr, 0));
}

// Names in UTF-8 and in a single-byte code page open under their own bytes; a name with a lone
// surrogate opens nothing, not even a file whose name has '?' in its place.
TEST(ParseFile, FileNamesBeyondAscii) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/";
    // The first name is valid UTF-8. The second has a lone E9 byte, which is not. The third is a
    // decoy for the surrogate test below.
    const std::string names[] = {"exif_\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.jpg", "exif_caf\xE9.jpg",
                                 "exif_x?.jpg"};
    for (const std::string& name : names) {
        const Bytes file = Jpeg(ExifPayload(Order::Big, {Ascii(0x0110, name)}));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is parsed.
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
    }
    ExifInfo e;
    for (const std::string& name : {names[0], names[1]}) {
        EXPECT_TRUE(e.ParseFile(platform::NameToWide(folder + name))) << name;
        // Each file carries its own name as the camera text, so a match proves that the right file
        // was opened.
        EXPECT_EQ(e.m_Camera, platform::AnsiToWide(name));
    }
    // If the surrogate were turned into '?', this name would open the decoy and the parse would
    // succeed.
    const std::wstring lone = platform::NameToWide(folder) + L"exif_x" + wchar_t(0xD800) + L".jpg";
    EXPECT_FALSE(e.ParseFile(lone));
    EXPECT_EQ(e.GetLastFailure(), ExifInfo::Failure::System);
    for (const std::string& name : names)
        std::filesystem::remove(folder + name);
}

// ---- Numbers as text ----

std::wstring ApertureText(float value) {
    // Stores the value as a FLOAT rather than a rational, so no division changes it before it is
    // written.
    return Summary({}, {Float(0x829D, value)}).m_Arpature;
}

TEST(NumberText, SevenSignificantDigitsAndExponentOnlyAtTheEnds) {
    const float inf = std::numeric_limits<float>::infinity();
    // 1.0000001f needs an eighth digit and is cut to 1. 9999999 just fits in seven digits, while
    // 10000000 needs eight and takes an exponent. At the low end the exponent starts below 0.0001.
    const std::pair<float, const wchar_t*> cases[] = {
        {5.6f, L"5.6"},           {5.656854f, L"5.656854"}, {50.0f, L"50"},
        {1.0000001f, L"1"},       {0.0001f, L"0.0001"},     {0.00009999f, L"9.999E-05"},
        {9999999.0f, L"9999999"}, {10000000.0f, L"1E+07"},  {123456789.0f, L"1.234568E+08"},
        {1e-30f, L"1E-30"},       {-2.5f, L"-2.5"},         {std::nanf(""), L"NaN"},
        {inf, L"Infinity"},       {-inf, L"-Infinity"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ApertureText(value), text) << value;
}

// A FLOAT is read in its block's byte order, as every other number.
TEST(NumberText, AFloatFollowsItsBlocksByteOrder) {
    for (const Order order : {Order::Little, Order::Big})
        EXPECT_EQ(Summary(Jpeg(ExifPayload(order, {}, {Float(0x829D, 5.6f)}))).m_Arpature, L"5.6");
}

// The rule is printf's "%.7G" in the C locale. Compared over a sweep of bit patterns of both
// signs and every magnitude, and over the floats on either side of each power of ten of the
// range written without an exponent, where the first digit moves and rounding carries.
TEST(NumberText, AgreesWithPrintfAcrossTheFloats) {
    std::vector<float> values;
    // The counter is 64 bits wide because a 32-bit one would wrap and never reach the limit. The
    // odd step keeps the low bits changing and gives about a million values.
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 4099) {
        float v;
        const auto b = static_cast<uint32_t>(bits);
        std::memcpy(&v, &b, sizeof v);
        values.push_back(v);
    }
    // Repeated multiplication may drift slightly from the exact power of ten; a thousand
    // neighbours on each side leave room for that.
    for (float power = 0.0001f; power < 1e8f; power *= 10) {
        float below = power, above = power;
        for (int i = 0; i < 1000; ++i) {
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, 1e30f);
            values.insert(values.end(), {below, above, -below, -above});
        }
    }
    values.insert(values.end(), {1234567.5f, 0.5f, 2.5f, 0.00015f, 99999.996f, 9999999.0f});

    int mismatches = 0;
    for (float v : values) {
        // printf writes INF and NAN where Number writes Infinity and NaN, so these are left to the
        // table test above.
        if (!std::isfinite(v))
            continue;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.7G", double{v});
        // Calls the formatter directly, since building and parsing a file for each of these values
        // would be slow.
        const std::wstring text = summary_text::Number(v);
        // Every mismatch is counted, but only the first five are printed, so a broken rule does
        // not flood the log.
        if (text != platform::AnsiToWide(expected) && ++mismatches <= 5)
            ADD_FAILURE() << expected << " written as " << platform::WideToAnsi(text);
    }
    EXPECT_EQ(mismatches, 0);
}

// The global C++ locale's decimal separator and negative sign.
struct CommaPoint : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
};
struct MinusSign : std::ctype<wchar_t> {
    wchar_t do_widen(char c) const override {
        // Only the widening of a single character is changed; the overload for a range of
        // characters is not overridden.
        return c == '-' ? L'\u2212' : std::ctype<wchar_t>::do_widen(c);
    }
};

class GlobalLocale {
public:
    // std::locale::global returns the locale it replaces, and the destructor puts that back
    // however the test ends, so later tests are not affected.
    explicit GlobalLocale(const std::locale& l) : old_(std::locale::global(l)) {}
    ~GlobalLocale() { std::locale::global(old_); }

private:
    std::locale old_;
};

TEST(NumberText, UsesTheGlobalLocalesSeparatorAndSign) {
    // The locale objects take ownership of the two facets, so nothing here deletes them.
    const GlobalLocale scope(
        std::locale(std::locale(std::locale::classic(), new CommaPoint), new MinusSign));
    EXPECT_EQ(ApertureText(5.6f), L"5,6");
    // The replaced sign appears twice, before the number and in the exponent.
    EXPECT_EQ(ApertureText(-0.00001234f), L"\u22121,234E\u221205");
    EXPECT_EQ(ApertureText(-std::numeric_limits<float>::infinity()), L"\u2212Infinity");
    // The seconds form is printf's "%6.3f s", which the C++ locale does not change.
    EXPECT_EQ(Summary({}, {Float(0x829A, 2.0f)}).m_ShutterSpeed, L" 2.000 s");
}

TEST(ShutterSpeed, FractionUpToHalfASecondThenSeconds) {
    // The denominators match 1/t + 0.5 cut toward zero: 0.004 gives 250, 0.4f gives just under 3
    // and so 2, and -0.01 gives -99.5 and so -99. Above 0.5 the seconds are padded to six
    // characters, which is why 0.600 has a leading space and 30.000 has none.
    const std::pair<float, const wchar_t*> cases[] = {
        {0.004f, L"1/250"},
        {0.5f, L"1/2"},
        {0.6f, L" 0.600 s"},
        {2.0f, L" 2.000 s"},
        {30.0f, L"30.000 s"},
        {0.33333334f, L"1/3"},
        {0.0015625f, L"1/640"},
        {0.4f, L"1/2"},            // 0.4f lies just above 0.4
        {1e-12f, L"1/2147483647"}, // saturated
        {-0.01f, L"1/-99"},
        {std::nanf(""), L"1/0"},
        {std::numeric_limits<float>::infinity(), L"Infinity s"},
        {std::numeric_limits<float>::max(), L"340282346638528859811704183484516925440.000 s"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Summary({}, {Float(0x829A, value)}).m_ShutterSpeed, text) << value;
}

TEST(ShutterSpeed, FromRationalsAsCamerasStoreThem) {
    EXPECT_EQ(Summary({}, {Rational(0x829A, 1, 3)}).m_ShutterSpeed, L"1/3");
    // 2/5 gives the same text as 0.4f in the table above, 1/2 and not 1/3.
    EXPECT_EQ(Summary({}, {Rational(0x829A, 2, 5)}).m_ShutterSpeed, L"1/2");
    EXPECT_EQ(Summary({}, {Rational(0x829A, 10, 1)}).m_ShutterSpeed, L"10.000 s");
}

} // namespace
