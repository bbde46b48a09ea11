// The decoder's life cycle and arguments: counted initialisation from several threads, hooks
// required, the thread cap, and the arguments it refuses.
#include "fixture_builders/dng_builder.h"
#include "raw_fixture.h"

#include <omp.h>

#include <atomic>
#include <thread>

namespace rawtest {
namespace {

// Several objects on several threads, each with its own life cycle around its decodings, as
// image objects use the decoder.
TEST(RawDecoderLifeCycle, ObjectsOnSeveralThreadsEachInitialiseAndExit) {
    ASSERT_NE(_IS3Initialize(), 0);
    const size_t live = GlobalLiveBlocks();
    const std::vector<uint8_t> file = dng::Build({});
    std::atomic<int> decoded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                _SARAW_Initialize();
                HGLOBAL hooks = _IS3GetExtHook(0);
                _SARAW_SetImgSourceHooks(hooks);
                GlobalFree(hooks);
                if (DecodeBytes(file, kPreview))
                    ++decoded;
                _SARAW_Exit();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(decoded.load(), 80);
    EXPECT_EQ(GlobalLiveBlocks(), live);
    _IS3Exit();
}

TEST(RawDecoderLifeCycle, NothingIsDecodedWithoutInitialisationOrHooks) {
    ASSERT_NE(_IS3Initialize(), 0);
    const std::vector<uint8_t> file = dng::Build({});
    EXPECT_FALSE(DecodeBytes(file)) << "not initialised";
    EXPECT_EQ(_SARAW_Exit(), 0) << "an exit without an initialisation";
    ASSERT_NE(_SARAW_Initialize(), 0);
    EXPECT_FALSE(DecodeBytes(file)) << "no hooks yet";
    EXPECT_EQ(_SARAW_SetImgSourceHooks(nullptr), 0);
    const IS3SourceHooks incomplete{};
    EXPECT_EQ(_SARAW_SetImgSourceHooks(&incomplete), 0);
    HGLOBAL hooks = _IS3GetExtHook(0);
    EXPECT_NE(_SARAW_SetImgSourceHooks(hooks), 0);
    GlobalFree(hooks);
    EXPECT_TRUE(DecodeBytes(file));
    EXPECT_NE(_SARAW_Exit(), 0);
    // The last exit forgets the hooks: a new life cycle is given them again.
    ASSERT_NE(_SARAW_Initialize(), 0);
    EXPECT_FALSE(DecodeBytes(file));
    _SARAW_Exit();
    _IS3Exit();
}

TEST_F(RawDecoderTest, ArgumentsOtherThan24BitsOrASourceAreRefused) {
    const std::vector<uint8_t> file = dng::Build({});
    HISSRC source = _IS3OpenMemorySource(file.data(), file.size());
    uint32_t w = 7, h = 7;
    for (const uint32_t bits : {0u, 8u, 32u, 48u})
        EXPECT_EQ(_SARAW_ReadRAW(source, &w, &h, bits, 0.6, 1, 1, 1, kPreview), nullptr) << bits;
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(_SARAW_ReadRAW(nullptr, &w, &h, 24, 0.6, 1, 1, 1, kPreview), nullptr);
    // The sizes are optional.
    HGLOBAL rgb = _SARAW_ReadRAW(source, nullptr, nullptr, 24, 0.6, 1, 1, 1, kPreview);
    EXPECT_NE(rgb, nullptr);
    GlobalFree(rgb);
    _IS3CloseSource(source);
}

TEST_F(RawDecoderTest, TheThreadCapIsSetForADecodingAndTheCallersSettingKept) {
    const std::vector<uint8_t> file = dng::Build({});
    const Picture before = DecodeBytes(file, kFullCameraWb);
    const int caller = omp_get_max_threads();
    const int previous = _SARAW_SetThreads(1);
    const Picture capped = DecodeBytes(file, kFullCameraWb);
    EXPECT_EQ(omp_get_max_threads(), caller);
    EXPECT_EQ(_SARAW_SetThreads(previous), 1);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped.bytes(), before.bytes()) << "the same picture with one thread";
}

} // namespace
} // namespace rawtest
