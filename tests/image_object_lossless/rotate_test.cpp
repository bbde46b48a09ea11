// Lossless quarter turns of a JPEG file in place, with the kit's real transform.
#include "image_object/COVImage.h"
#include "jpeg_fixture.h"
#include "platform/win32/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;
using fixture::Decode;
using fixture::ReadFile;
using fixture::WriteFile;

namespace {

// 64 x 48 fills whole coding units for every sampling the kit writes (at most 16 x 16).
constexpr uint32_t kWidth = 64, kHeight = 48;

// Each test starts with one 64 x 48 photo carrying an Exif section. photo_ is built from folder_,
// so it must stay declared after it. The name has a space and two letters outside ASCII, so each
// Turn also depends on the conversion to a wide name.
class LosslessTurn : public ::testing::Test {
protected:
    void SetUp() override {
        original_ = fixture::WithApp1(fixture::MakeJpeg(kWidth, kHeight), fixture::ExifPayload());
        WriteFile(photo_, original_);
    }

    void Turn(bool right) {
        COVImage::RotateLossless(platform::AnsiToWide(photo_.string()), right);
    }

    // Nothing but the photo: no ".mid" file, no temporary file of the kit.
    void ExpectOnlyThePhoto() {
        EXPECT_EQ(fixture::FolderNames(folder_.path()),
                  std::vector<std::string>{photo_.filename().string()});
    }

    fixture::KitScope kit_;
    fixture::TempFolder folder_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    fs::path photo_ = folder_.path() / "photo \u00e9t\u00e9.jpg";
    std::string original_;
};

} // namespace

// Decoded pictures are compared, not file bytes, so the JPEG may be coded differently after a turn
// as long as each pixel comes back.
TEST_F(LosslessTurn, FullCirclesGiveBackThePicture) {
    const fixture::Picture first = Decode(original_);
    ASSERT_EQ(first.width, kWidth);

    Turn(true);
    const fixture::Picture turned = Decode(ReadFile(photo_));
    // A quarter turn swaps the sides: 64 x 48 becomes 48 x 64.
    EXPECT_EQ(turned.width, kHeight);
    EXPECT_EQ(turned.height, kWidth);
    ExpectOnlyThePhoto();
    Turn(false);
    EXPECT_EQ(Decode(ReadFile(photo_)), first) << "right, then left";

    // Starts from the picture the right and left turns restored; 4 x 90 degrees is a full circle.
    for (int i = 0; i < 4; ++i)
        Turn(true);
    EXPECT_EQ(Decode(ReadFile(photo_)), first) << "four right turns";
    ExpectOnlyThePhoto();
}

TEST_F(LosslessTurn, MatchesJpegtran) {
    if (std::system("command -v jpegtran >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jpegtran is not installed";
    const fs::path source = folder_.path() / "original.jpg";
    const fs::path reference = folder_.path() / "reference.jpg";
    // jpegtran counts clockwise, so a left turn is its 270.
    for (const auto& [right, angle] : {std::pair{true, "90"}, std::pair{false, "270"}}) {
        // Turn changes the photo in place, so the second round would otherwise start from the
        // first round's result.
        WriteFile(photo_, original_);
        Turn(right);
        WriteFile(source, original_);
        // -trim drops partial edge blocks; at 64 x 48 there are none, so the full picture is
        // compared.
        const std::string command = "jpegtran -rotate " + std::string(angle) + " -trim -outfile " +
                                    reference.string() + " " + source.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const fixture::Picture expected = Decode(ReadFile(reference));
        ASSERT_EQ(expected.width, kHeight);
        EXPECT_EQ(Decode(ReadFile(photo_)), expected) << command;
        // Both helper files must go first, since the next check expects the photo alone in the
        // folder.
        fs::remove(source);
        fs::remove(reference);
        ExpectOnlyThePhoto();
    }
}

TEST_F(LosslessTurn, KeepsTheExifSectionAndThePermissions) {
    // Mode 0604 is unlikely to come about by chance: a new file under umask 022 would get 0644.
    ASSERT_EQ(::chmod(photo_.c_str(), 0604), 0);
    Turn(true);
    EXPECT_EQ(fixture::FirstApp1(ReadFile(photo_)), fixture::ExifPayload());
    struct stat st;
    ASSERT_EQ(::stat(photo_.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// The temporary file has a name no file had: a user's own "<photo>.mid" beside the photo is
// neither overwritten nor removed, by a turn or by a failed one.
TEST_F(LosslessTurn, AUsersFileBesideThePhotoIsNeverTouched) {
    const fs::path mine = photo_.string() + ".mid";
    WriteFile(mine, "the user's own file");
    Turn(true);
    EXPECT_EQ(Decode(ReadFile(photo_)).width, kHeight);
    // The first turn succeeded; this one takes the failing path with the same ".mid" file still in
    // place.
    WriteFile(photo_, "not a picture");
    Turn(true);
    EXPECT_EQ(ReadFile(mine), "the user's own file");
    EXPECT_EQ(fixture::FolderNames(folder_.path()),
              (std::vector<std::string>{photo_.filename().string(), mine.filename().string()}));
}

TEST_F(LosslessTurn, FilesItCannotTurnStayAsTheyWere) {
    const std::string jpeg = ReadFile(photo_);
    // FF DA is the JPEG start-of-scan marker. What precedes its first occurrence becomes the case
    // with headers but no picture data.
    const size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "not a picture at all\n"},
        {"a PNG signature", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"},
        {"headers without a scan", jpeg.substr(0, scan)},
        {"start of image only", "\xFF\xD8"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        WriteFile(photo_, c.bytes);
        EXPECT_NO_THROW(Turn(true)) << c.what;
        // Comparing inside EXPECT_TRUE keeps a failure from printing raw file bytes.
        EXPECT_TRUE(ReadFile(photo_) == c.bytes) << c.what;
        ExpectOnlyThePhoto();
    }

    // A missing photo must neither throw nor be created by the attempt.
    fs::remove(photo_);
    EXPECT_NO_THROW(Turn(false));
    EXPECT_TRUE(fixture::FolderNames(folder_.path()).empty()) << "a missing photo";
}

// Uses no fixture class, because the kit_ member of LosslessTurn would keep the kit up for the
// whole test.
TEST(LosslessTurnKit, IsShutDownAfterEveryCall) {
    const fixture::TempFolder folder("kit");
    const fs::path photo = folder.path() / "photo.jpg";
    {
        // The kit is up only while the JPEG is made; the scope ends before the first check.
        const fixture::KitScope kit;
        WriteFile(photo, fixture::MakeJpeg(kWidth, kHeight));
    }
    // Without this the later checks would prove nothing: each turn has to start from a kit that is
    // down.
    ASSERT_TRUE(fixture::KitIsDown());
    const std::wstring name = platform::AnsiToWide(photo.string());
    COVImage::RotateLossless(name, true);
    EXPECT_TRUE(fixture::KitIsDown()) << "after a turn";
    WriteFile(photo, "not a picture");
    COVImage::RotateLossless(name, true);
    EXPECT_TRUE(fixture::KitIsDown()) << "after a file it cannot turn";
}
