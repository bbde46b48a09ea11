// The LibRaw data stream over the kit's hooks: reads across its window, seeks, the text reads
// some RAW headers use, and the budgets that end runaway parsers.
#include "platform/raw_decoder/hook_stream.h"
#include "raw_fixture.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace rawtest {
namespace {

class HookStreamTest : public RawDecoderTest {
protected:
    // The bytes are moved into the fixture first, so they stay in place for as long as the source
    // is open. The hooks are copied out of their block, which is then freed to keep the fixture's
    // count of live blocks even.
    void Open(std::vector<uint8_t> bytes) {
        bytes_ = std::move(bytes);
        HGLOBAL block = _IS3GetExtHook(0);
        std::memcpy(&hooks_, block, sizeof hooks_);
        GlobalFree(block);
        source_ = _IS3OpenMemorySource(bytes_.data(), bytes_.size());
        ASSERT_NE(source_, nullptr);
        stream_ = std::make_unique<saraw::HookStream>(hooks_, source_);
    }
    // Takes things down in reverse: the stream reads through the source, and the source must be
    // closed before the base class shuts the kit down and counts the blocks.
    void TearDown() override {
        stream_.reset();
        _IS3CloseSource(source_);
        RawDecoderTest::TearDown();
    }
    std::vector<uint8_t> bytes_;
    IS3SourceHooks hooks_{};
    HISSRC source_ = nullptr;
    std::unique_ptr<saraw::HookStream> stream_;
};

TEST_F(HookStreamTest, ReadsAndSeeksGiveTheFileBytesAcrossTheWindow) {
    std::vector<uint8_t> file(300000);
    // The fixed seed gives the same file and the same reads on every run.
    std::mt19937 random(7);
    for (auto& b : file)
        b = static_cast<uint8_t>(random());
    Open(file);
    ASSERT_TRUE(stream_->valid());
    EXPECT_EQ(stream_->size(), 300000);
    // Reads of every size from scattered places, single bytes among them.
    for (int i = 0; i < 2000; ++i) {
        const auto at = static_cast<INT64>(random() % 300000);
        const size_t left = 300000 - static_cast<size_t>(at);
        // Every third read is a single byte. Of the others, multiples of 7 ask for up to 199999
        // bytes and the rest for up to 699, cut to what is left; a request of 0 can occur and must
        // return 0.
        const size_t want =
            std::min<size_t>(left, i % 3 == 0 ? 1 : random() % (i % 7 == 0 ? 200000 : 700));
        ASSERT_EQ(stream_->seek(at, SEEK_SET), 0);
        std::vector<uint8_t> got(want);
        const int n = stream_->read(got.data(), 1, want);
        ASSERT_EQ(static_cast<size_t>(n), want) << "at " << at;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, file.begin() + at)) << "at " << at;
        ASSERT_EQ(stream_->tell(), at + n);
        if (at + n < 300000) {
            ASSERT_EQ(stream_->get_char(), file[static_cast<size_t>(at + n)]);
        }
    }
    // Short at the end, whole items only, like fread; relative and end-relative seeks; a seek
    // before the start.
    ASSERT_EQ(stream_->seek(-10, SEEK_END), 0);
    uint32_t words[4];
    // Ten bytes remain and 16 are asked for, so two whole words are counted. The odd two bytes are
    // used up as well: the step back by 5 below lands on 299995, which puts the position at
    // 300000.
    EXPECT_EQ(stream_->read(words, 4, 4), 2);
    EXPECT_TRUE(stream_->eof());
    EXPECT_EQ(stream_->get_char(), -1);
    EXPECT_EQ(stream_->seek(-5, SEEK_CUR), 0);
    EXPECT_EQ(stream_->tell(), 299995);
    EXPECT_NE(stream_->seek(-1, SEEK_SET), 0);
    EXPECT_EQ(stream_->tell(), 299995);
}

TEST_F(HookStreamTest, TextReadsWorkLikeFgetsAndFscanf) {
    const std::string text = "first line\n  42 3.5 x\nlast";
    Open({text.begin(), text.end()});
    char line[64];
    ASSERT_NE(stream_->gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "first line\n");
    int number = 0;
    float real = 0;
    EXPECT_EQ(stream_->scanf_one("%d", &number), 1);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(stream_->scanf_one("%f", &real), 1);
    EXPECT_FLOAT_EQ(real, 3.5f);
    EXPECT_EQ(stream_->scanf_one("%d", &number), 0) << "not a number";
    // The failed number read is expected to have used up the x and the newline, so the next text
    // starts at "last". Three chars hold two letters and the terminator.
    char small[3];
    ASSERT_NE(stream_->gets(small, sizeof small), nullptr);
    EXPECT_STREQ(small, "la") << "cut at the capacity";
    ASSERT_NE(stream_->gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "st");
    EXPECT_EQ(stream_->gets(line, sizeof line), nullptr);
    EXPECT_EQ(stream_->scanf_one("%d", &number), EOF);
}

TEST_F(HookStreamTest, ReadingFarPastTheEndEndsWithLibRawsException) {
    Open(std::vector<uint8_t>(1000, 1));
    // A seek past the end succeeds; it is the repeated reading there that must throw. The loop is
    // bounded so that a stream without a budget fails the test instead of hanging it.
    ASSERT_EQ(stream_->seek(2000, SEEK_SET), 0);
    uint8_t buffer[4096];
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i)
                stream_->read(buffer, 1, sizeof buffer);
        },
        LibRaw_exceptions);
}

TEST_F(HookStreamTest, CameraNamesReadIntoGuardedFieldsAreCut) {
    const std::string name(60, 'H');
    Open({name.begin(), name.end()});
    char model[64] = {};
    stream_->guard_name(model, sizeof model);
    // The full 60 is returned although the stored name is cut, so the caller's count still matches
    // the file.
    ASSERT_EQ(stream_->read(model, 1, 60), 60);
    EXPECT_EQ(std::strlen(model), saraw::HookStream::kMaxCameraName);
    char other[64] = {};
    ASSERT_EQ(stream_->seek(0, SEEK_SET), 0);
    ASSERT_EQ(stream_->read(other, 1, 60), 60);
    EXPECT_EQ(std::strlen(other), 60u) << "other buffers are left whole";
}

} // namespace
} // namespace rawtest
