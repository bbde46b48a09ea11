// Whatever happens during a lossless turn (the process killed at any system call, a call that
// fails, a full disk), the photo's name holds a complete JPEG: the old one or the turned one.
#include "image_object/COVImage.h"
#include "jpeg_fixture.h"
#include "platform/imaging_kit/isource.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "syscall_harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

namespace {

// Exit codes of a child that turned the photo.
constexpr int kReturned = 0, kPlatformError = 1, kOtherError = 2, kKitLeftUp = 3;

// RotateLossless's quarter turn of the stored picture, and the turn as a viewer shows the photo
// (here stored with orientation 6: a half turn, the tag set to 1); both go the same way to the
// disk.
enum class Call { Stored, AsShown };

class TurnFaults : public ::testing::TestWithParam<Call> {
protected:
    void SetUp() override {
        original_ = fixture::WithApp1(fixture::MakeJpeg(256, 192), fixture::ExifPayload());
        Reset();
        ASSERT_EQ(TurnHere(), kReturned);
        turned_ = ReadFile(photo_);
        ASSERT_NE(turned_, original_);
    }

    static std::wstring Wide(const fs::path& path) { return platform::NameToWide(path.string()); }

    // The folder as it is before a trial: the photo, with its own permission bits, and nothing
    // else.
    void Reset() {
        fs::remove_all(work_);
        fs::create_directories(work_);
        WriteFile(photo_, original_);
        ::chmod(photo_.c_str(), 0640);
    }

    // Turns the photo in the calling (child) process; `message` receives a raised error's text.
    // The call that reports instead of raising says why in the same way: kPlatformError for a
    // refusal of a file operation, kReturned for a photo it left as it was otherwise.
    int TurnHere(const fs::path& message = {}) {
        try {
            if (GetParam() == Call::Stored) {
                COVImage::RotateLossless(Wide(photo_), true);
                return kReturned;
            }
            const COVImage::LosslessTurnResult r =
                COVImage::TurnLossless(Wide(photo_), COVImage::LosslessTurn::Right, false);
            if (r.Result != COVImage::LosslessTurnResult::Outcome::Refused)
                return kReturned;
            if (!message.empty())
                WriteFile(message, platform::WideToAnsi(r.Why));
            return r.Why.find(L"cannot replace") != std::wstring::npos ? kPlatformError : kReturned;
        } catch (const platform::Error& e) {
            if (!message.empty())
                WriteFile(message, e.what());
            return kPlatformError;
        } catch (...) {
            return kOtherError;
        }
    }

    static std::string Label() {
        return GetParam() == Call::Stored ? "RotateLossless, " : "TurnLossless, ";
    }

    struct Tally {
        size_t trials = 0, corrupt = 0, missing = 0, old_photo = 0, new_photo = 0;
        void Count(const fs::path& photo, const std::string& before, const std::string& after) {
            ++trials;
            if (!fs::exists(photo))
                ++missing;
            else if (const std::string now = ReadFile(photo); now == before)
                ++old_photo;
            else if (now == after)
                ++new_photo;
            else
                ++corrupt;
        }
        void Print(const char* sweep) const {
            std::cout << sweep << ": trials=" << trials << " corrupt=" << corrupt
                      << " missing=" << missing << " (old " << old_photo << ", turned " << new_photo
                      << ")" << std::endl;
        }
    };

    // The system calls of one undisturbed turn, or a skip when processes cannot be traced here.
    std::vector<long> CallsOfATurn() {
        Reset();
        const harness::TracedRun run = harness::RunTraced([this] { return TurnHere(); });
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exit_code, kReturned);
        EXPECT_TRUE(ReadFile(photo_) == turned_) << "the photo is turned";
        return run.calls;
    }

    fixture::KitScope kit_;
    fixture::TempFolder folder_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    fs::path work_ = folder_.path() / "photos";
    fs::path photo_ = work_ / "IMG_0001.JPG";
    std::string original_, turned_;
};

#define TRACE_OR_SKIP(statement)                                                                   \
    try {                                                                                          \
        statement;                                                                                 \
    } catch (const std::runtime_error& e) {                                                        \
        GTEST_SKIP() << "processes cannot be traced here: " << e.what();                           \
    }

} // namespace

TEST_P(TurnFaults, KilledAtEverySystemCall) {
    std::vector<long> calls;
    TRACE_OR_SKIP(calls = CallsOfATurn());
    ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), harness::IsRename))
        << "the turn replaces the photo by a rename";

    Tally tally;
    size_t killed = 0;
    for (size_t at = 1; at <= calls.size(); ++at) {
        Reset();
        const harness::TracedRun run =
            harness::RunTraced([this] { return TurnHere(); }, harness::Fault::Kill, at);
        killed += run.killed;
        tally.Count(photo_, original_, turned_);
    }
    tally.Print((Label() + "killed at each system call").c_str());
    EXPECT_EQ(killed, calls.size()) << "every call of the turn was a kill point";
    EXPECT_EQ(tally.corrupt, 0u);
    EXPECT_EQ(tally.missing, 0u);
    EXPECT_GT(tally.old_photo, 0u);
    EXPECT_GT(tally.new_photo, 0u);
}

TEST_P(TurnFaults, EveryFileSystemCallFailing) {
    std::vector<long> calls;
    TRACE_OR_SKIP(calls = CallsOfATurn());
    Tally tally;
    for (size_t at = 1; at <= calls.size(); ++at) {
        if (!harness::IsFileCall(calls[at - 1]))
            continue;
        Reset();
        const harness::TracedRun run =
            harness::RunTraced([this] { return TurnHere(); }, harness::Fault::Fail, at, EIO);
        EXPECT_TRUE(run.exited && (run.exit_code == kReturned || run.exit_code == kPlatformError))
            << "call " << at << " (number " << calls[at - 1] << ") failing: exit code "
            << run.exit_code;
        tally.Count(photo_, original_, turned_);
    }
    tally.Print((Label() + "each file system call failing").c_str());
    EXPECT_EQ(tally.corrupt, 0u);
    EXPECT_EQ(tally.missing, 0u);
}

TEST_P(TurnFaults, AFailingReplaceRaisesAndKeepsThePhoto) {
    std::vector<long> calls;
    TRACE_OR_SKIP(calls = CallsOfATurn());
    // The last rename of the turn is the one that puts the turned file in the photo's place.
    const auto last = std::find_if(calls.rbegin(), calls.rend(), harness::IsRename);
    ASSERT_NE(last, calls.rend());
    const size_t at = static_cast<size_t>(calls.rend() - last);

    Reset();
    const fs::path message = folder_.path() / "message";
    const harness::TracedRun run =
        harness::RunTraced([&] { return TurnHere(message); }, harness::Fault::Fail, at, EACCES);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, kPlatformError);
    const std::string text = ReadFile(message);
    EXPECT_NE(text.find(photo_.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_TRUE(ReadFile(photo_) == original_) << "the photo is as it was";
    EXPECT_EQ(fixture::FolderNames(work_), std::vector<std::string>{"IMG_0001.JPG"})
        << "the turned copy is removed";
}

TEST_P(TurnFaults, FileSizeLimitDuringTheTemporaryWrite) {
    // A write beyond RLIMIT_FSIZE fails with EFBIG (SIGXFSZ ignored), as a full disk fails it.
    Tally tally;
    const size_t size = turned_.size();
    std::vector<size_t> limits = {0, 1, 2, 100, size - 1, size};
    for (size_t limit = 512; limit < size; limit += size / 24)
        limits.push_back(limit);
    for (const size_t limit : limits) {
        Reset();
        const int code = harness::RunInChild(
            [limit] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit rl{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &rl);
            },
            [this] { return TurnHere(); });
        EXPECT_EQ(code, kReturned) << "limit " << limit;
        tally.Count(photo_, original_, turned_);
        EXPECT_TRUE(ReadFile(photo_) == (limit < size ? original_ : turned_)) << "limit " << limit;
        EXPECT_EQ(fixture::FolderNames(work_), std::vector<std::string>{"IMG_0001.JPG"})
            << "limit " << limit;
    }
    tally.Print((Label() + "file size limit").c_str());
    EXPECT_EQ(tally.corrupt, 0u);
    EXPECT_EQ(tally.missing, 0u);
}

TEST_P(TurnFaults, FullDisk) {
    // A small tmpfs in a mount namespace of the child's own, filled up to `free_pages` pages.
    // Results of the child: the photo old or turned, and nothing else in the folder but the filler.
    enum { kOld = 0, kTurned = 1, kCorrupt = 2, kLeftover = 3, kRaised = 4, kCannotMount = 77 };
    constexpr size_t kPage = 4096;
    const size_t pages_needed = (turned_.size() + kPage - 1) / kPage;
    Tally tally;
    for (size_t free_pages = 0; free_pages <= pages_needed + 1; ++free_pages) {
        fs::remove_all(work_);
        fs::create_directories(work_);
        const int code = harness::RunInChild(
            [] {},
            [&]() -> int {
                if (::unshare(CLONE_NEWNS) != 0 ||
                    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("tmpfs", work_.c_str(), "tmpfs", 0, "size=1m") != 0)
                    return kCannotMount;
                WriteFile(photo_, original_);
                const fs::path filler = work_ / "filler";
                const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const std::string page(kPage, 'x');
                while (::write(fd, page.data(), kPage) == static_cast<ssize_t>(kPage)) {
                }
                const off_t full = ::lseek(fd, 0, SEEK_END);
                ::ftruncate(fd, full - static_cast<off_t>(free_pages * kPage));
                ::close(fd);
                if (TurnHere() != kReturned)
                    return kRaised;
                if (fixture::FolderNames(work_) !=
                    std::vector<std::string>{"IMG_0001.JPG", "filler"})
                    return kLeftover;
                const std::string now = ReadFile(photo_);
                return now == original_ ? kOld : now == turned_ ? kTurned : kCorrupt;
            });
        if (code == kCannotMount)
            GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN, which this process lacks";
        ++tally.trials;
        tally.old_photo += code == kOld;
        tally.new_photo += code == kTurned;
        tally.corrupt += code == kCorrupt;
        EXPECT_TRUE(code == kOld || code == kTurned) << free_pages << " free pages: " << code;
    }
    tally.Print((Label() + "full disk").c_str());
    EXPECT_EQ(tally.corrupt, 0u);
    EXPECT_GT(tally.old_photo, 0u);
    EXPECT_GT(tally.new_photo, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothTurns, TurnFaults, ::testing::Values(Call::Stored, Call::AsShown),
                         [](const auto& test) {
                             return test.param == Call::Stored ? std::string("Stored")
                                                               : std::string("AsShown");
                         });
