// Turns as a viewer shows the photo (COVImage::TurnLossless): the orientation followed and set
// to 1, trims counted or refused, and files kept as users keep them: read-only photos, links,
// hard links, long names, two turns at once.
#include "image_object/COVImage.h"
#include "jpeg_fixture.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using fixture::Decode;
using fixture::ReadFile;
using fixture::WriteFile;
using Turn = COVImage::LosslessTurn;
using Outcome = COVImage::LosslessTurnResult::Outcome;

namespace {

class TurnAsShown : public ::testing::Test {
protected:
    // 64 x 48, stored with orientation 6 (shown after a quarter turn right).
    void SetUp() override { WriteFile(photo_, original_); }

    static COVImage::LosslessTurnResult TurnFile(const fs::path& file, Turn turn,
                                                 bool perfect = false) {
        return COVImage::TurnLossless(platform::NameToWide(file.string()), turn, perfect);
    }

    // The stored orientation of a turned file, read through the extended call (0: none).
    static uint32_t OrientationOf(const fs::path& file) {
        return TurnFile(file, Turn::Upright).Orientation;
    }

    fixture::KitScope kit_;
    fixture::TempFolder folder_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    fs::path photo_ = folder_.path() / "IMG_0001.JPG";
    std::string original_ = fixture::WithApp1(fixture::MakeJpeg(64, 48), fixture::ExifPayload());
};

} // namespace

// Orientation 6 and each turn: the stored picture turned by what the tag and the turn give
// together, the tag then 1; a photo already upright is left untouched.
TEST_F(TurnAsShown, TheTagAndTheTurnCombine) {
    COVImage::RotateLossless(platform::NameToWide(photo_.string()), true);
    const fixture::Picture right = Decode(ReadFile(photo_)); // stored picture turned once
    COVImage::RotateLossless(platform::NameToWide(photo_.string()), true);
    const fixture::Picture half = Decode(ReadFile(photo_));
    const struct {
        Turn turn;
        fixture::Picture expected;
    } cases[] = {{Turn::Upright, right}, {Turn::Right, half}, {Turn::Left, Decode(original_)}};
    for (const auto& c : cases) {
        WriteFile(photo_, original_);
        const COVImage::LosslessTurnResult r = TurnFile(photo_, c.turn);
        ASSERT_EQ(r.Result, Outcome::Turned) << platform::WideToAnsi(r.Why);
        EXPECT_EQ(r.Orientation, 6u);
        EXPECT_EQ(Decode(ReadFile(photo_)), c.expected);
        const std::string turned = ReadFile(photo_);
        EXPECT_EQ(OrientationOf(photo_), 1u);
        EXPECT_EQ(TurnFile(photo_, Turn::Upright).Result, Outcome::AlreadyUpright);
        EXPECT_TRUE(ReadFile(photo_) == turned) << "an upright photo is left as it was";
    }
}

TEST_F(TurnAsShown, PartialBlocksAreCountedOrRefused) {
    const std::string odd = fixture::MakeJpeg(61, 45); // no tag; 4:2:0 blocks of 16 x 16
    WriteFile(photo_, odd);
    COVImage::LosslessTurnResult r = TurnFile(photo_, Turn::Right, true);
    EXPECT_EQ(r.Result, Outcome::Refused);
    EXPECT_NE(platform::WideToAnsi(r.Why).find("13 rows"), std::string::npos)
        << platform::WideToAnsi(r.Why);
    EXPECT_TRUE(ReadFile(photo_) == odd);
    r = TurnFile(photo_, Turn::Right);
    EXPECT_EQ(r.Result, Outcome::Turned);
    EXPECT_EQ(r.TrimmedColumns, 0u);
    EXPECT_EQ(r.TrimmedRows, 13u);
    EXPECT_EQ(Decode(ReadFile(photo_)).width, 32u);
}

// Read-only photos are refused and left as they were (RotateLossless raises the reason); a photo
// with other hard links is turned under the name given; a symbolic link stays a link and its
// target is turned.
TEST_F(TurnAsShown, FilesAsUsersKeepThem) {
    ::chmod(photo_.c_str(), 0444);
    COVImage::LosslessTurnResult r = TurnFile(photo_, Turn::Right);
    EXPECT_EQ(r.Result, Outcome::Refused);
    EXPECT_NE(platform::WideToAnsi(r.Why).find("read-only"), std::string::npos);
    EXPECT_THROW(COVImage::RotateLossless(platform::NameToWide(photo_.string()), true),
                 platform::IOError);
    EXPECT_TRUE(ReadFile(photo_) == original_);
    ::chmod(photo_.c_str(), 0644);

    // Both calls turn the name given; the other names keep the photo as it was.
    const fs::path other = folder_.path() / "other name.jpg";
    fs::create_hard_link(photo_, other);
    r = TurnFile(photo_, Turn::Right);
    EXPECT_EQ(r.Result, Outcome::Turned) << platform::WideToAnsi(r.Why);
    EXPECT_EQ(r.OtherNames, 1u);
    EXPECT_FALSE(ReadFile(photo_) == original_);
    EXPECT_TRUE(ReadFile(other) == original_);
    fs::remove(photo_);
    fs::copy_file(other, photo_);
    const fs::path third = folder_.path() / "third name.jpg";
    fs::create_hard_link(photo_, third);
    COVImage::RotateLossless(platform::NameToWide(photo_.string()), true);
    EXPECT_FALSE(ReadFile(photo_) == original_);
    EXPECT_TRUE(ReadFile(third) == original_);
    EXPECT_EQ(fs::hard_link_count(photo_), 1u);
    fs::remove(photo_);
    fs::rename(third, photo_);
    fs::remove(other);

    fs::create_directory(folder_.path() / "links");
    const fs::path link = folder_.path() / "links" / "link.jpg";
    fs::create_symlink("../IMG_0001.JPG", link);
    r = TurnFile(link, Turn::Upright);
    EXPECT_EQ(r.Result, Outcome::Turned) << platform::WideToAnsi(r.Why);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Decode(ReadFile(photo_)).width, 48u);
    EXPECT_EQ(fixture::FolderNames(folder_.path()),
              (std::vector<std::string>{"IMG_0001.JPG", "links"}));
    EXPECT_EQ(fixture::FolderNames(folder_.path() / "links"), std::vector<std::string>{"link.jpg"});
}

TEST_F(TurnAsShown, NamesUpToTheLimitAndReasonsForTheRest) {
    for (const size_t length : {235u, 245u, 251u, 255u}) {
        const fs::path photo = folder_.path() / (std::string(length - 4, 'p') + ".jpg");
        WriteFile(photo, original_);
        const COVImage::LosslessTurnResult r = TurnFile(photo, Turn::Right);
        EXPECT_EQ(r.Result, Outcome::Turned) << length << ": " << platform::WideToAnsi(r.Why);
        fs::remove(photo);
    }
    const fs::path latin1 = folder_.path() / "caf\xE9.jpg";
    WriteFile(latin1, original_);
    EXPECT_EQ(TurnFile(latin1, Turn::Right).Result, Outcome::Turned);
    fs::remove(latin1);

    WriteFile(photo_, "not a picture");
    const struct {
        std::wstring name;
        const char* reason;
    } refusals[] = {
        {platform::NameToWide(photo_.string()), "not a JPEG file"},
        {platform::NameToWide((folder_.path() / "missing.jpg").string()), "No such file"},
        {platform::NameToWide(folder_.path().string()) + L"/x" + wchar_t(0xD800) + L".jpg",
         "no exact form"},
    };
    for (const auto& c : refusals) {
        const COVImage::LosslessTurnResult r = COVImage::TurnLossless(c.name, Turn::Right, false);
        EXPECT_EQ(r.Result, Outcome::Refused);
        EXPECT_NE(platform::WideToAnsi(r.Why).find(c.reason), std::string::npos)
            << platform::WideToAnsi(r.Why);
    }
    EXPECT_EQ(fixture::FolderNames(folder_.path()), std::vector<std::string>{"IMG_0001.JPG"});
}

// Two threads, or two processes, turning one photo: every turn is made, one after the other.
TEST_F(TurnAsShown, TwoThreadsTurnOnePhotoOneAfterTheOther) {
    const std::string plain = fixture::MakeJpeg(64, 48);
    WriteFile(photo_, plain);
    constexpr int kTurnsEach = 25;
    int failures[2] = {0, 0};
    auto turns = [&](int thread) {
        for (int i = 0; i < kTurnsEach; ++i)
            failures[thread] += TurnFile(photo_, Turn::Right).Result != Outcome::Turned;
    };
    std::thread a(turns, 0), b(turns, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    // 50 quarter turns: a half turn.
    const fs::path twice = folder_.path() / "twice.jpg";
    WriteFile(twice, plain);
    TurnFile(twice, Turn::Right);
    TurnFile(twice, Turn::Right);
    EXPECT_EQ(Decode(ReadFile(photo_)), Decode(ReadFile(twice)));
    fs::remove(twice);
    EXPECT_EQ(fixture::FolderNames(folder_.path()), std::vector<std::string>{"IMG_0001.JPG"});

    // Ten turns in a child process and ten here: twenty quarter turns, the picture as it was.
    WriteFile(photo_, plain);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 0;
        for (int i = 0; i < 10; ++i)
            failed += TurnFile(photo_, Turn::Right).Result != Outcome::Turned;
        ::_exit(failed);
    }
    int here = 0;
    for (int i = 0; i < 10; ++i)
        here += TurnFile(photo_, Turn::Right).Result != Outcome::Turned;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(here, 0);
    EXPECT_EQ(Decode(ReadFile(photo_)), Decode(plain));
}
