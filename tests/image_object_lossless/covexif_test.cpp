// The EXIF tag listing of COVExif, through the real kit.
#include "image_object/COVExif.h"
#include "jpeg_fixture.h"
#include "platform/win32/code_page.h"
#include "platform/win32/global_memory.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Shows the handle that the object holds.
class ProbedExif : public COVExif {
public:
    void* handle() const { return m_Exif; }
};

std::wstring Wide(const fs::path& path) {
    return platform::AnsiToWide(path.string());
}

bool AnyLineHas(const std::vector<std::wstring>& lines, const std::string& text) {
    const std::wstring wanted = platform::AnsiToWide(text);
    return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
        return line.find(wanted) != std::wstring::npos;
    });
}

class ExifListing : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::WriteFile(with_exif_,
                           fixture::WithApp1(fixture::MakeJpeg(32, 16), fixture::ExifPayload()));
        fixture::WriteFile(without_exif_, fixture::MakeJpeg(32, 16));
    }

    fixture::KitScope kit_;
    fixture::TempFolder folder_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    fs::path with_exif_ = folder_.path() / "with exif.jpg";
    fs::path without_exif_ = folder_.path() / "without.jpg";
    fs::path missing_ = folder_.path() / "missing.jpg";
};

} // namespace

TEST_F(ExifListing, ListsTheTagsOfAFileMadeHere) {
    const size_t blocks = GlobalLiveBlocks();
    {
        ProbedExif exif;
        TraceCapture trace;
        EXPECT_TRUE(exif.ParseFile(Wide(with_exif_)));
        EXPECT_TRUE(AnyLineHas(trace.lines(), "Orvo")) << "the Make tag";
        for (const std::wstring& line : trace.lines())
            EXPECT_EQ(line.find(L'\n'), std::wstring::npos);
        exif.Close();
    }
    EXPECT_EQ(GlobalLiveBlocks(), blocks) << "the listing block is released";
}

TEST_F(ExifListing, NoExifAndNoFileGiveFalseAndNoLine) {
    ProbedExif exif;
    TraceCapture trace;
    EXPECT_FALSE(exif.ParseFile(Wide(without_exif_)));
    EXPECT_EQ(exif.handle(), nullptr);
    EXPECT_FALSE(exif.ParseFile(Wide(missing_)));
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(ExifListing, HandleRules) {
    const size_t blocks = GlobalLiveBlocks();
    {
        ProbedExif exif;
        exif.Close(); // before any ParseFile: nothing to release
        EXPECT_EQ(exif.handle(), nullptr);

        TraceCapture trace;
        ASSERT_TRUE(exif.ParseFile(Wide(with_exif_)));
        void* const first = exif.handle();
        EXPECT_NE(first, nullptr);
        // A file that cannot be opened leaves the handle of the earlier call in place.
        EXPECT_FALSE(exif.ParseFile(Wide(missing_)));
        EXPECT_EQ(exif.handle(), first);
        // The second handle replaces the first, which the call releases.
        ASSERT_TRUE(exif.ParseFile(Wide(with_exif_)));
        EXPECT_NE(exif.handle(), nullptr);
        exif.Close();
        EXPECT_EQ(exif.handle(), nullptr);
        exif.Close(); // twice in a row: nothing more
        EXPECT_EQ(exif.handle(), nullptr);

        // A file without EXIF data releases the handle held before it and holds none.
        ASSERT_TRUE(exif.ParseFile(Wide(with_exif_)));
        EXPECT_FALSE(exif.ParseFile(Wide(without_exif_)));
        EXPECT_EQ(exif.handle(), nullptr);
        // The kit stays initialised after Close: the object can list again.
        EXPECT_TRUE(exif.ParseFile(Wide(with_exif_)));
        exif.Close();
    }
    // Listing blocks are counted here; a handle left unreleased shows in the sanitizer build's
    // leak check.
    EXPECT_EQ(GlobalLiveBlocks(), blocks) << "every listing block was released";
}

// The tags as data: the lines ParseFile lists, and nothing on the trace, whose listeners are
// the whole process's.
TEST_F(ExifListing, ReadTagsGivesTheListingAsData) {
    const size_t blocks = GlobalLiveBlocks();
    std::vector<std::wstring> listed;
    {
        ProbedExif exif;
        TraceCapture trace;
        ASSERT_TRUE(exif.ParseFile(Wide(with_exif_)));
        listed = trace.lines();
    }
    ProbedExif exif;
    std::vector<COVExifTag> tags;
    {
        TraceCapture trace;
        ASSERT_TRUE(exif.ReadTags(Wide(with_exif_), tags));
        EXPECT_TRUE(trace.lines().empty());
    }
    EXPECT_EQ(exif.handle(), nullptr);
    ASSERT_EQ(tags.size(), listed.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        wchar_t number[8];
        std::swprintf(number, 8, L"0x%04x", tags[i].Tag);
        EXPECT_EQ(tags[i].Group + L" " + tags[i].Name + L" " + number + L" " + tags[i].Value,
                  listed[i]);
    }
    const auto make = std::find_if(tags.begin(), tags.end(),
                                   [](const COVExifTag& t) { return t.Name == L"Make"; });
    ASSERT_NE(make, tags.end());
    EXPECT_EQ(make->Tag, 0x010f);
    EXPECT_EQ(make->Group, L"Image");

    EXPECT_FALSE(exif.ReadTags(Wide(without_exif_), tags));
    EXPECT_TRUE(tags.empty());
    EXPECT_FALSE(exif.ReadTags(Wide(missing_), tags));
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
}

// A handle moves with its object, and an object destroyed without Close releases it (the
// sanitizer build's leak check sees a handle left behind).
TEST_F(ExifListing, ObjectsMoveAndReleaseTheirHandle) {
    std::vector<ProbedExif> objects;
    for (int i = 0; i < 3; ++i) {
        objects.emplace_back();
        ASSERT_TRUE(objects.back().ParseFile(Wide(with_exif_)));
    }
    void* const handle = objects[0].handle();
    ProbedExif moved(std::move(objects[0]));
    EXPECT_EQ(moved.handle(), handle);
    EXPECT_EQ(objects[0].handle(), nullptr);
    objects[1] = std::move(moved);
    EXPECT_EQ(objects[1].handle(), handle);
    EXPECT_EQ(moved.handle(), nullptr);
    EXPECT_TRUE(moved.ParseFile(Wide(with_exif_))) << "the object moved from works on";
}

TEST(ExifListingCorpus, RealPhotosListTheirMakeAndModel) {
    const fs::path corpus = fs::path(ORVO_SHARED_DIR) / "corpus";
    std::ifstream manifest(corpus / "manifest.tsv");
    if (!manifest)
        GTEST_SKIP() << "the shared photo corpus is not at " << corpus;
    std::string row;
    std::getline(manifest, row); // column names
    size_t photos = 0;
    const fixture::KitScope kit;
    ProbedExif exif;
    while (std::getline(manifest, row)) {
        // path, bytes, repository, path in it, licence, make, model, byte order, sha1
        std::vector<std::string> cells;
        std::stringstream split(row);
        for (std::string cell; std::getline(split, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() < 8 || cells[0].rfind("real/", 0) != 0)
            continue;
        const std::string &make = cells[5], &model = cells[6];
        TraceCapture trace;
        const bool listed = exif.ParseFile(Wide(corpus / cells[0]));
        if (cells[7].empty()) {
            EXPECT_FALSE(listed) << cells[0] << " has no EXIF data";
            EXPECT_TRUE(trace.lines().empty()) << cells[0];
            continue;
        }
        if (make.empty() || model.empty())
            continue;
        ++photos;
        EXPECT_TRUE(listed) << cells[0];
        EXPECT_TRUE(AnyLineHas(trace.lines(), make)) << cells[0] << ": " << make;
        EXPECT_TRUE(AnyLineHas(trace.lines(), model)) << cells[0] << ": " << model;
        exif.Close();
    }
    EXPECT_GT(photos, 100u);
}
