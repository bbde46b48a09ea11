// The EXIF tag list through exiv2: the make and model lines exiftool finds in real photos, the
// list's form (one tag per line, cut lines, the length before the zero), files of other formats,
// and files without EXIF.
#include "kit_test_util.h"

#include "platform/win32/global_memory.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace kit_test {
namespace {

using KitExifListTest = KitTest;

// One small picture with EXIF per format (tests/data/README.md).
const std::filesystem::path kExifFormats =
    std::filesystem::path(ORVO_TEST_DATA_DIR) / "exif_formats";

// The tag list of a file, or the last error when there is none.
struct TagList {
    std::string text;
    uint32_t error = 0;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool Has(const std::string& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // A line of the tag, in whatever group the file put it, with this value.
    bool HasTag(const std::string& tag, const std::string& value) const {
        const std::string tail = " " + tag + " " + value;
        for (const std::string& line : Lines())
            if (line.size() >= tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    }
};

TagList ListTags(HISSRC source, uint32_t max_line = 255) {
    TagList list;
    HISEXIF exif = _IS3EXIFInitialize(source, 0, 2);
    list.error = _IS3GetLastError();
    _IS3CloseSource(source);
    if (exif == nullptr)
        return list;
    HGLOBAL block = nullptr;
    uint32_t length = 0;
    EXPECT_NE(_IS3EXIFGetTagList(exif, &block, &length, max_line), 0);
    EXPECT_NE(block, nullptr);
    if (block != nullptr) {
        const char* text = static_cast<const char*>(block);
        EXPECT_EQ(text[length], '\0') << "the length counts the bytes before the zero";
        EXPECT_EQ(std::strlen(text), length);
        list.text.assign(text, length);
        GlobalFree(block);
    }
    EXPECT_NE(_IS3EXIFRelease(exif), 0);
    return list;
}

TagList ListTags(const std::filesystem::path& path, uint32_t max_line = 255) {
    return ListTags(_IS3OpenFileSource(path.c_str()), max_line);
}

TEST_F(KitExifListTest, RealPhotosListTheMakeAndModelExiftoolFinds) {
    const std::filesystem::path corpus = std::filesystem::path(ORVO_SHARED_DIR) / "corpus";
    std::ifstream manifest(corpus / "manifest.tsv");
    if (!manifest)
        GTEST_SKIP() << "the shared photo corpus is absent";
    std::string row;
    std::getline(manifest, row); // header
    size_t checked = 0;
    while (std::getline(manifest, row)) {
        std::vector<std::string> f;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() < 7 || f[0].rfind("real/", 0) != 0 || f[5].empty() || f[6].empty())
            continue;
        SCOPED_TRACE(f[0]);
        const TagList list = ListTags(corpus / f[0]);
        ASSERT_EQ(list.error, 0u) << _IS3GetErrorText(list.error);
        // Some cameras store them in the EXIF sub-directory, where exiv2 names no tag.
        EXPECT_TRUE(list.HasTag("0x010f", f[5])) << list.text.substr(0, 400);
        EXPECT_TRUE(list.HasTag("0x0110", f[6])) << list.text.substr(0, 400);
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

TEST_F(KitExifListTest, EveryFormatExiv2ReadsListsItsTags) {
    for (const char* file : {"exif.jpg", "exif.tif", "exif.png", "exif.webp", "exif.heic"}) {
        SCOPED_TRACE(file);
        const TagList list = ListTags(kExifFormats / file);
        ASSERT_EQ(list.error, 0u) << _IS3GetErrorText(list.error);
        EXPECT_TRUE(list.Has("Image Make 0x010f TestMaker")) << list.text;
        EXPECT_TRUE(list.Has("Image Model 0x0110 Test Model 1")) << list.text;
        // Values as a person reads them.
        EXPECT_TRUE(list.Has("Photo ExposureTime 0x829a 1/250 s")) << list.text;
        EXPECT_TRUE(list.Has("Photo FNumber 0x829d F2.8")) << list.text;
    }
}

// The block of each format starts with a TIFF header in the byte order of the file's own block,
// IFD0 right after it, and holds the make's text.
TEST_F(KitExifListTest, EveryFormatGivesItsTagsAsOneBlock) {
    for (const char* file : {"exif.jpg", "exif.tif", "exif.png", "exif.webp", "exif.heic"}) {
        SCOPED_TRACE(file);
        HISSRC source = _IS3OpenFileSource((kExifFormats / file).c_str());
        HISEXIF exif = _IS3EXIFInitialize(source, 0, 2);
        _IS3CloseSource(source);
        ASSERT_NE(exif, nullptr);
        HGLOBAL block = nullptr;
        uint32_t length = 0;
        ASSERT_NE(_IS3EXIFGetBlock(exif, &block, &length), 0) << _IS3GetLastErrorMessage();
        const std::string bytes(static_cast<const char*>(block), length);
        const bool little = bytes.compare(0, 8, std::string("II*\0\x08\0\0\0", 8)) == 0;
        EXPECT_TRUE(little || bytes.compare(0, 8, std::string("MM\0*\0\0\0\x08", 8)) == 0);
        EXPECT_NE(bytes.find("TestMaker"), std::string::npos);
        EXPECT_EQ(GlobalFree(block), nullptr);
        EXPECT_EQ(_IS3EXIFGetBlock(exif, nullptr, &length), 0);
        EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
        EXPECT_NE(_IS3EXIFRelease(exif), 0);
    }
}

TEST_F(KitExifListTest, LinesAreCutAndHoldNoLineBreaks) {
    // A comment with line breaks and a long description, written by exiftool.
    std::filesystem::copy_file(kExifFormats / "exif.jpg", dir / "long.jpg");
    if (!RunCommand("exiftool -q -overwrite_original '-ImageDescription=first\nsecond' "
                    "-Artist=" +
                    std::string(400, 'a') + " " + (dir / "long.jpg").string()))
        GTEST_SKIP() << "exiftool is not installed";
    const TagList list = ListTags(dir / "long.jpg", 60);
    ASSERT_EQ(list.error, 0u);
    EXPECT_TRUE(list.Has("Image ImageDescription 0x010e first second")) << list.text;
    EXPECT_TRUE(list.Has(("Image Artist 0x013b " + std::string(400, 'a')).substr(0, 60)))
        << list.text;
    for (const std::string& line : list.Lines())
        EXPECT_LE(line.size(), 60u) << line;
}

TEST_F(KitExifListTest, FilesWithoutExifOrNotPicturesGiveNoHandle) {
    const Picture p = Gradient(16, 16);
    HISDEST dest = _IS3OpenFileDest((dir / "plain.jpg").c_str(), 0);
    ASSERT_NE(_IS3WriteJPG(dest, p.rgb.data(), 16, 16, 80, 24, nullptr, 0), 0);
    ASSERT_NE(_IS3CloseDest(dest), 0);
    EXPECT_EQ(ListTags(dir / "plain.jpg").error, uint32_t{IS3_ERR_NO_EXIF});
    WriteFile(dir / "text.txt", std::vector<uint8_t>(300, 'x'));
    EXPECT_EQ(ListTags(dir / "text.txt").error, uint32_t{IS3_ERR_UNKNOWN_FORMAT});
    const uint8_t empty = 0;
    EXPECT_EQ(ListTags(_IS3OpenMemorySource(&empty, 0)).error, uint32_t{IS3_ERR_UNKNOWN_FORMAT});
    // The handle outlives its source and is released once.
    HISSRC source = _IS3OpenFileSource((kExifFormats / "exif.jpg").c_str());
    HISEXIF exif = _IS3EXIFInitialize(source, 0, 2);
    _IS3CloseSource(source);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(_IS3EXIFGetTagList(exif, nullptr, nullptr, 255), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
    EXPECT_NE(_IS3EXIFRelease(exif), 0);
}

} // namespace
} // namespace kit_test
