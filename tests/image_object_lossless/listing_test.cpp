// Splitting the kit's tag listing into trace lines.
#include "image_object/exif_listing.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

using namespace std::string_view_literals;

namespace {

// The expected lines are wide strings, so a case checks the splitting and the text conversion
// together.
struct ListingCase {
    const char* what;
    // Built from sv literals so that an embedded zero byte counts: "A\nB\0C\nD"sv has 7 bytes,
    // where a plain C string would stop after 3.
    std::string_view block; // the reported length is the view's size
    std::vector<std::wstring> lines;
};

// In the last case 0xE9 would open a three-byte UTF-8 sequence, but the 't' after it is no
// continuation byte, so the text is read as Windows-1252, where 0x80 is the euro sign.
const ListingCase kCases[] = {
    {"line feeds only separate", "A\nB\n\nC"sv, {L"A", L"B", L"C"}},
    {"leading and trailing line feeds", "\n\nA\n"sv, {L"A"}},
    {"carriage returns stay", "A\r\nB\r\n"sv, {L"A\r", L"B\r"}},
    {"a lone carriage return is a line", "\r\n"sv, {L"\r"}},
    {"nothing but line feeds", "\n\n\n"sv, {}},
    {"empty", ""sv, {}},
    {"a zero byte ends the listing", "A\nB\0C\nD"sv, {L"A", L"B"}},
    {"the length ends the listing",
     "Exif Make 0x010f Canon\nExif Model"sv,
     {L"Exif Make 0x010f Canon", L"Exif Model"}},
    {"UTF-8 text", "caf\xC3\xA9"sv, {L"caf\u00e9"}},
    {"bytes that are not UTF-8 are Windows-1252", "\xE9t\xE9 \x80"sv, {L"\u00e9t\u00e9 \u20ac"}},
};

} // namespace

TEST(TagListing, SplitsAtLineFeeds) {
    for (const ListingCase& c : kCases) {
        // A new capture for each case keeps the lines of earlier cases out of the comparison.
        TraceCapture trace;
        orvo::TraceTagListing(c.block.data(), c.block.size());
        EXPECT_EQ(trace.lines(), c.lines) << c.what;
    }
}

TEST(TagListing, StopsAtTheReportedLength) {
    // Reported shorter than the bytes that are there: the rest is not listed.
    const char text[] = "A\nBCD\nE";
    TraceCapture trace;
    // Four bytes are "A\nBC", so the cut falls inside "BCD" and the part before it is still listed
    // as a line.
    orvo::TraceTagListing(text, 4);
    EXPECT_EQ(trace.lines(), (std::vector<std::wstring>{L"A", L"BC"}));
}

TEST(TagListing, NoBlockListsNothing) {
    TraceCapture trace;
    // The length is deliberately not zero: the null pointer alone has to stop the listing.
    orvo::TraceTagListing(nullptr, 12);
    EXPECT_TRUE(trace.lines().empty());
}

TEST(TagListing, NeverReadsPastTheBlock) {
    // The listing ends exactly where readable memory ends, with no zero byte: any read beyond
    // the reported length faults.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Two adjoining pages in one mapping, so that the second can become a guard right behind the
    // first.
    void* mapping =
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* base = static_cast<char*>(mapping);
    ASSERT_EQ(::mprotect(base + page, page, PROT_NONE), 0);
    const std::string_view listing = "Exif Make 0x010f Nikon\r\nExif Model 0x0110 D70"sv;
    // Puts the listing's last byte at base + page - 1; the byte after it lies in the protected
    // page. String literals could not show an overrun, as a readable zero byte follows them.
    char* block = base + page - listing.size();
    std::memcpy(block, listing.data(), listing.size());

    TraceCapture trace;
    orvo::TraceTagListing(block, listing.size());
    EXPECT_EQ(trace.lines(),
              (std::vector<std::wstring>{L"Exif Make 0x010f Nikon\r", L"Exif Model 0x0110 D70"}));
    ::munmap(mapping, 2 * page);
}

// The listing's lines as tags: group, name, tag number and the rest of the line as the value.
TEST(TagListing, LinesBecomeTags) {
    // Four of the eight lines are dropped: a third word that is no number, no space after the
    // number, digits that are not hexadecimal, and 0x10000, which does not fit 16 bits.
    const std::string_view listing = "Image Make 0x010f Orvo Camera Works\n"
                                     "Photo UserComment 0x9286 \n"
                                     "Nikon3 0x00a7 0x00a7 12 34\n"
                                     "no tag number here\n"
                                     "Image Model 0x0110\n"
                                     "Image Bad 0xZZ1 x\n"
                                     "Image Big 0x10000 x\n"
                                     "GPSInfo GPSVersionID 0x0000 2.2.0.0"sv;
    const std::vector<COVExifTag> tags = orvo::ParseTagListing(listing.data(), listing.size());
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].Group, L"Image");
    EXPECT_EQ(tags[0].Name, L"Make");
    EXPECT_EQ(tags[0].Tag, 0x010f);
    EXPECT_EQ(tags[0].Value, L"Orvo Camera Works");
    // The space after 0x9286 is what keeps this line, with an empty value; the Model line without
    // one is dropped.
    EXPECT_EQ(tags[1].Name, L"UserComment");
    EXPECT_EQ(tags[1].Value, L"");
    EXPECT_EQ(tags[2].Group, L"Nikon3");
    // The name here is itself "0x00a7", so the number has to be taken by its position as third
    // word, not as the first word that looks like one.
    EXPECT_EQ(tags[2].Tag, 0x00a7);
    EXPECT_EQ(tags[2].Value, L"12 34");
    // Zero is a valid tag number and does not mean that parsing failed.
    EXPECT_EQ(tags[3].Tag, 0);
    EXPECT_EQ(tags[3].Value, L"2.2.0.0");
    EXPECT_TRUE(orvo::ParseTagListing(nullptr, 10).empty());
}
