// One object per thread: kit calls run in several threads at once, each with its own last
// error.
#include "kit_test_util.h"

#include <atomic>
#include <thread>

namespace kit_test {
namespace {

using KitThreadsTest = KitTest;

TEST_F(KitThreadsTest, ReadersAndTheTagListRunInSeveralThreadsAtOnce) {
    const auto seeds = std::filesystem::path(ORVO_SOURCE_DIR) / "fuzz/corpus";
    const std::vector<std::filesystem::path> files = {
        seeds / "fuzz_kit_read/baseline.jpg", seeds / "fuzz_kit_read/base-alpha.png",
        seeds / "fuzz_kit_read/tiled.tif",    seeds / "fuzz_kit_read/heic.heic",
        seeds / "fuzz_kit_read/lossy.webp",   seeds / "fuzz_kit_read/rgb.psd"};
    std::vector<Picture> expected;
    for (const auto& f : files)
        expected.push_back(DecodeFile(f));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const size_t i = static_cast<size_t>(t + round) % files.size();
                uint32_t error = 0;
                if (DecodeFile(files[i], &error).rgb != expected[i].rgb || error != 0)
                    ++failures;
                // A failing call in this thread sets this thread's error only.
                const uint8_t junk[4] = {1, 2, 3, 4};
                if (Decode(std::vector<uint8_t>(junk, junk + 4), &error).width != 0 ||
                    error != IS3_ERR_UNKNOWN_FORMAT)
                    ++failures;
                HISSRC source = _IS3OpenFileSource((seeds / "fuzz_kit_taglist/exif.jpg").c_str());
                HISEXIF exif = _IS3EXIFInitialize(source, 0, 2);
                _IS3CloseSource(source);
                HGLOBAL text = nullptr;
                uint32_t length = 0;
                if (exif == nullptr || !_IS3EXIFGetTagList(exif, &text, &length, 255) ||
                    length == 0)
                    ++failures;
                GlobalFree(text);
                _IS3EXIFRelease(exif);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace kit_test
