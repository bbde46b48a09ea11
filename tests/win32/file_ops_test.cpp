/*
 * Runs the platform layer's delete, rename, replace and exists calls on real files. The fixture
 * makes a folder for each test and removes it afterwards; its helpers write and read whole files
 * there, so a test can compare contents as well as existence. Paths are passed as wide strings,
 * and several tests convert them back to bytes to check messages or file modes.
 */
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class FileOps : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("orvo_fileops_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::wstring Write(const std::string& name, const std::string& content) {
        // The stream is a temporary, closed at the end of this statement, so the content is in the
        // file before the path is handed out.
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return (dir_ / name).wstring();
    }
    // A file that cannot be opened reads as an empty string, so a comparison with non-empty
    // content also shows that the file is there.
    static std::string Read(const std::wstring& path) {
        std::ifstream in(fs::path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

} // namespace

TEST_F(FileOps, DeleteRenameExists) {
    const std::wstring a = Write("a.jpg", "A");
    const std::wstring b = (dir_ / "b.jpg").wstring();
    EXPECT_TRUE(platform::FileExists(a));
    platform::RenameFile(a, b);
    EXPECT_FALSE(platform::FileExists(a));
    EXPECT_EQ(Read(b), "A");
    platform::DeleteFile(b);
    EXPECT_FALSE(platform::FileExists(b));
}

TEST_F(FileOps, FailuresNameTheFileAndTheReason) {
    // The accented letter makes the name more than plain ASCII, so the message has the right name
    // only if the conversion from wide characters gives back the same bytes.
    const std::wstring missing = platform::AnsiToWide((dir_ / "gone \u00e9.jpg").string());
    try {
        platform::DeleteFile(missing);
        FAIL();
    } catch (const platform::IOError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(platform::WideToAnsi(missing)), std::string::npos) << message;
        EXPECT_NE(message.find("No such file"), std::string::npos) << message;
    }
    EXPECT_THROW(platform::RenameFile(missing, missing + L"2"), platform::IOError);
}

TEST_F(FileOps, ReplaceKeepsTheTargetsModeAndReplacesItWhole) {
    const std::wstring target = Write("photo.jpg", "old");
    const std::wstring replacement = Write("photo.jpg.mid", "new contents");
    ::chmod(platform::WideToAnsi(target).c_str(), 0640);
    platform::ReplaceFile(replacement, target);
    EXPECT_EQ(Read(target), "new contents");
    EXPECT_FALSE(platform::FileExists(replacement));
    // The mode has to come from the old target, not from the file that takes its place. The mask
    // 07777 drops the file type bits that stat puts in the same field.
    struct stat st;
    ASSERT_EQ(::stat(platform::WideToAnsi(target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileOps, ReplaceFailureLeavesTheTarget) {
    const std::wstring target = Write("photo.jpg", "old");
    EXPECT_THROW(platform::ReplaceFile((dir_ / "missing").wstring(), target), platform::IOError);
    EXPECT_EQ(Read(target), "old");
}

// A name with a lone surrogate names no file: it is refused, and a file named with '?' in its
// place is left alone.
TEST_F(FileOps, NamesWithNoExactFormAreRefused) {
    // A lossy conversion would typically turn the surrogate into '?', and the calls below would
    // then hit this file.
    const std::wstring look_alike = Write("x?.jpg", "keep");
    const std::wstring lone =
        platform::NameToWide(dir_.string()) + L"/x" + wchar_t(0xD800) + L".jpg";
    // The question gets a plain false, while the calls that would change something raise an error.
    EXPECT_FALSE(platform::FileExists(lone));
    EXPECT_THROW(platform::DeleteFile(lone), platform::IOError);
    EXPECT_THROW(platform::RenameFile(look_alike, lone), platform::IOError);
    EXPECT_EQ(Read(look_alike), "keep");
}
