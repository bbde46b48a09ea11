// One object per thread: kit calls run in several threads at once, each with its own last
// error.
#include "kit_test_util.h"

#include "support/kit_memory_dest.h"

#include <atomic>
#include <thread>

namespace kit_test {
namespace {

using KitThreadsTest = KitTest;

// Each picture is decoded once on the main thread as the reference; then six threads decode the
// same files again and compare, so interference shows as a differing pixel or a wrong error code.
TEST_F(KitThreadsTest, ReadersAndTheTagListRunInSeveralThreadsAtOnce) {
    // A picture in each format: the kit's writers make four, other encoders made the WebP and
    // HEIF files of tests/data.
    const Picture p = Gradient(17, 11);
    // The checks here are EXPECT because an ASSERT returns without a value, which a lambda
    // returning a path cannot do.
    const auto written = [&](const char* name, const auto& write) {
        const auto bytes = kit_support::WriteToMemory(write);
        EXPECT_TRUE(bytes.ok) << name;
        WriteFile(dir / name, bytes.bytes);
        return dir / name;
    };
    const auto data = std::filesystem::path(ORVO_TEST_DATA_DIR) / "exif_formats";
    const std::vector<std::filesystem::path> files = {
        written("photo.jpg",
                [&](HISDEST d) {
                    return _IS3WriteJPG(d, p.rgb.data(), p.width, p.height, 90, 24, nullptr, 0);
                }),
        written("photo.png",
                [&](HISDEST d) {
                    return _IS3WritePNG(d, p.rgb.data(), p.width, p.height, p.width * 3, 8, 0,
                                        nullptr, 2, 0.0, nullptr, 0);
                }),
        written("photo.tif",
                [&](HISDEST d) {
                    return _IS3WriteTIFF(d, p.rgb.data(), p.width, p.height, 24, nullptr, 5,
                                         nullptr, 0);
                }),
        written("photo.psd",
                [&](HISDEST d) {
                    return _IS3WritePSD(d, p.rgb.data(), p.width, p.height, 24, nullptr, 0);
                }),
        data / "exif.webp",
        data / "exif.heic"};
    std::vector<Picture> expected;
    for (const auto& f : files) {
        // The reference is the file's own decode, not p, since JPEG does not give back the exact
        // pixels.
        expected.push_back(DecodeFile(f));
        ASSERT_NE(expected.back().width, 0u) << f;
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is copied because the loop changes it; the rest is held by reference, which the joins
        // below keep valid.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Threads start on different files and step through all six: thread 2 in round 5
                // takes file 7 % 6 = 1.
                const size_t i = static_cast<size_t>(t + round) % files.size();
                uint32_t error = 0;
                if (DecodeFile(files[i], &error).rgb != expected[i].rgb || error != 0)
                    ++failures;
                // A failing call in this thread sets this thread's error only.
                const uint8_t junk[4] = {1, 2, 3, 4};
                // The next round's good read must report 0 again after this failure.
                if (Decode(std::vector<uint8_t>(junk, junk + 4), &error).width != 0 ||
                    error != IS3_ERR_UNKNOWN_FORMAT)
                    ++failures;
                HISSRC source = _IS3OpenFileSource((data / "exif.jpg").c_str());
                HISEXIF exif = _IS3EXIFInitialize(source, 0, 2);
                // The source is closed before the tag list is asked for, so the list has to come
                // without it.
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
    // A std::thread destroyed while still joinable ends the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace kit_test
