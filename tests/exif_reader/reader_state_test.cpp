// The reader's construction, ownership of the record and the byte-order readers.
#include "decode_support.h"
#include "exif_reader/exif.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace jpeg_builder;

TEST(ReaderState, ByteReadersFollowTheBlockOrder) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04};
    const unsigned char ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
    Cexif reader;
    reader.BigEndian = 0;
    EXPECT_EQ(reader.Get16u(bytes), 513);
    EXPECT_EQ(reader.Get32s(bytes), 67305985);
    EXPECT_EQ(reader.Get16m(bytes), 258);
    reader.BigEndian = 1;
    EXPECT_EQ(reader.Get16u(bytes), 258);
    EXPECT_EQ(reader.Get32s(bytes), 16909060);
    EXPECT_EQ(reader.Get16m(bytes), 258);
    EXPECT_EQ(reader.Get32u(ones), 4294967295u);
    EXPECT_EQ(reader.Get32s(ones), -1);
}

TEST(ReaderState, StartsEmptyAndOwnsOnlyTheRecordItAllocated) {
    tag_ExifInfo mine{};
    std::strcpy(mine.CameraModel, "kept");
    {
        Cexif reader(&mine);
        EXPECT_EQ(reader.Info, &mine);
        EXPECT_FALSE(reader.OwnsInfo);
        EXPECT_STREQ(reader.LastError, "");
        EXPECT_EQ(reader.SectionCount, 0);
        EXPECT_EQ(reader.ExifPixelWidth, 0);
        EXPECT_EQ(reader.BigEndian, 0);
        for (const SectionEntry& s : reader.Sections)
            EXPECT_EQ(s.Bytes, nullptr);
    }
    EXPECT_STREQ(mine.CameraModel, "kept"); // the caller's record survives the reader

    // A block of the record's size freed dirty is what the allocator hands out next, so a record
    // the reader did not clear shows the pattern instead of the kernel's zeroed pages.
    void* dirty = ::operator new(sizeof(tag_ExifInfo));
    std::memset(dirty, 0xA5, sizeof(tag_ExifInfo));
    ::operator delete(dirty);
    Cexif owning;
    EXPECT_TRUE(owning.OwnsInfo);
    const tag_ExifInfo zero{};
    EXPECT_EQ(std::memcmp(owning.Info, &zero, sizeof zero), 0);
}

// Under the leak checker of the sanitizer build, this proves the copies of a failed pass are
// freed: the file ends inside its third section, after two retained ones.
TEST(ReaderState, DestructionFreesTheCopiesOfAFailedPass) {
    Bytes file = Cat({Soi(), App(2, Text("profile")), Com("note"), App(3, Text("cut short"))});
    file.erase(file.end() - 3, file.end());
    Cexif reader;
    EXPECT_FALSE(exif_test::Decode(reader, file));
    EXPECT_STREQ(reader.LastError, "Premature end of file?");
    EXPECT_EQ(reader.SectionCount, 2);
    EXPECT_NE(reader.Sections[2].Bytes, nullptr); // the short section stays, uncounted
}

} // namespace
