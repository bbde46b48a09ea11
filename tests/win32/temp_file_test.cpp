/*
 * Exercises temporary files made in the same folder as a target: their naming, their removal when
 * the owner goes, and the errors when they cannot be made. The fixture gives a test its own real
 * folder, and the tests judge results by what is then on disk. The last test covers following
 * symbolic links to the final name.
 */
#include "platform/win32/errors.h"
#include "platform/win32/temp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs that share the system's temporary folder apart.
        dir_ = fs::temp_directory_path() /
               ("orvo_tempfile_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    size_t FileCount() const {
        // Counts direct entries only; the empty braces stand for the end iterator.
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

TEST_F(TempFileTest, NewNamesBesideTheTargetRemovedUnlessReleased) {
    const std::string target = (dir_ / "holiday.png").string();
    std::set<std::string> names;
    {
        // Keeping all 50 owners alive makes every new name compete with the earlier ones. The
        // vector also relocates owners as it grows, so the count of 50 below shows that a
        // moved-from owner does not delete its file.
        std::vector<platform::TempFile> files;
        for (int i = 0; i < 50; ++i) {
            files.push_back(platform::TempFile::CreateBeside(target));
            ASSERT_GE(files.back().fd(), 0);
            const fs::path made = files.back().path();
            EXPECT_EQ(made.parent_path(), dir_);
            EXPECT_TRUE(made.filename().string().starts_with("holiday.png.orvo-"));
            EXPECT_TRUE(platform::IsTempFileName(made.filename().string()));
            names.insert(made.string());
        }
        EXPECT_EQ(names.size(), 50u);
        EXPECT_EQ(FileCount(), 50u);
    }
    EXPECT_EQ(FileCount(), 0u) << "each is removed with its owner";

    platform::TempFile kept = platform::TempFile::CreateBeside(target);
    const std::string name = kept.path();
    // The file is closed, then renamed over the target, and only then released, so the owner keeps
    // charge of the name until the rename is done.
    ASSERT_TRUE(kept.Close());
    fs::rename(name, target);
    kept.Release();
    { platform::TempFile gone = std::move(kept); }
    EXPECT_TRUE(fs::exists(target)) << "a released file's name is not removed";
}

TEST_F(TempFileTest, NamesFitTheFolderLimit) {
    // 255 bytes of a UTF-8 name: the cut leaves no half character.
    std::string name;
    // Stops at 250 bytes, 125 two-byte characters; ".jpg" makes 254. That is a legal name by
    // itself, but the 26-byte suffix would bring it to 280, so the name has to be cut.
    while (name.size() + 2 <= 251)
        name += "\xC3\xA9";
    name += ".jpg";
    const platform::TempFile file = platform::TempFile::CreateBeside((dir_ / name).string());
    const std::string made = fs::path(file.path()).filename().string();
    EXPECT_LE(made.size(), 255u);
    EXPECT_TRUE(platform::IsTempFileName(made));
    // 26 is the length of ".orvo-", 16 hex digits and ".tmp".
    const std::string prefix = made.substr(0, made.size() - 26);
    // At most 229 bytes remain for the prefix, an odd number, so a plain byte cut would split a
    // character; an even length shows that it did not.
    EXPECT_EQ(prefix.size() % 2, 0u) << made;
}

TEST_F(TempFileTest, FailuresNameTheFolder) {
    try {
        platform::TempFile::CreateBeside((dir_ / "missing" / "x.jpg").string());
        FAIL();
    } catch (const platform::IOError& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

TEST(TempFileName, RecognisedOnlyInItsOwnForm) {
    EXPECT_TRUE(platform::IsTempFileName("a.jpg.orvo-0123456789abcdef.tmp"));
    // In turn: no suffix, another suffix, 15 digits, capital digits, 17 characters, nothing before
    // the suffix, and another form.
    for (const char* other :
         {"a.jpg", "a.jpg.mid", "a.jpg.orvo-0123456789abcde.tmp", "a.jpg.orvo-0123456789ABCDEF.tmp",
          "a.jpg.orvo-0123456789abcdefg.tmp", ".orvo-0123456789abcdef.tmp", "a.jpg.tmp-123"})
        EXPECT_FALSE(platform::IsTempFileName(other)) << other;
}

TEST_F(TempFileTest, LinkTargetFollowsTheChain) {
    fs::create_directory(dir_ / "sub");
    // One link is relative and the next absolute. The relative one counts from the folder holding
    // the link, and the final name "c" need not exist.
    fs::create_symlink("sub/b", dir_ / "a");
    fs::create_symlink((dir_ / "sub" / "c").string(), dir_ / "sub" / "b");
    const std::string a = (dir_ / "a").string();
    EXPECT_EQ(platform::LinkTarget(a), (dir_ / "sub" / "c").string());
    EXPECT_EQ(platform::LinkTarget((dir_ / "plain").string()), (dir_ / "plain").string());
    // A link to itself has no end, so following it must give up with an error.
    fs::create_symlink("loop", dir_ / "loop");
    EXPECT_THROW(platform::LinkTarget((dir_ / "loop").string()), platform::IOError);
}

} // namespace
