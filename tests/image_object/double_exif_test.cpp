// COVExif against the recording double: the kit's calls, their arguments and their order, and
// the listing's lines on the debug trace.
#include "double_fixture.h"
#include "image_object/COVExif.h"
#include "platform/win32/debug_trace.h"

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Every line traced while a test runs is appended to lines_, so a test can compare a whole
// listing, in order, after the calls that produced it. The listener is registered in SetUp and
// removed in TearDown under the id kept in listener_.
class CovExifDouble : public DoubleTest {
protected:
    void SetUp() override {
        // The base class empties the record and takes the block baseline that NewBlocks()
        // subtracts, so it runs before anything else.
        DoubleTest::SetUp();
        listener_ = platform::trace::AddListener(
            [this](const std::wstring& line) { lines_.push_back(line); });
    }
    // The listener holds this. Left registered, it would push later lines into the vector of a
    // destroyed fixture.
    void TearDown() override { platform::trace::RemoveListener(listener_); }

    // Indexing files creates the entry, so the file exists for the kit with a tag listing but no
    // picture.
    static void ExifFile(const std::string& name, const std::string& listing) {
        Script().files[name].exif_listing = listing;
    }

    platform::trace::ListenerId listener_ = 0;
    std::vector<std::wstring> lines_;
};

TEST_F(CovExifDouble, OpensInitialisesWithZeroAndTwoClosesThenListsAt255) {
    ExifFile("/photos/a.jpg", "\nImage Make 0x010f Orvo\n\n\nPhoto Note 0x9286 x\r\n");
    {
        // The inner scope ends the object's life before the record is compared, because _IS3Exit
        // is expected in it. Close() alone does not bring that call: the last test of this class
        // compares the record after Close() with the object still alive, and finds none.
        COVExif exif;
        ASSERT_TRUE(exif.ParseFile(L"/photos/a.jpg"));
        exif.Close();
    }
    EXPECT_EQ(recorder::Names(),
              (Names{"_IS3Initialize", "_IS3OpenFileSource", "_IS3EXIFInitialize",
                     "_IS3CloseSource", "_IS3EXIFGetTagList", "_IS3EXIFRelease", "_IS3Exit"}));
    const recorder::Call init = recorder::CallsOf("_IS3EXIFInitialize").at(0);
    EXPECT_EQ(init.Text(0), "/photos/a.jpg");
    EXPECT_EQ(init.Int(1), 0);
    EXPECT_EQ(init.Int(2), 2);
    const recorder::Call list = recorder::CallsOf("_IS3EXIFGetTagList").at(0);
    EXPECT_NE(list.Pointer(0), nullptr);
    EXPECT_EQ(list.Int(1), 255);
    EXPECT_EQ(recorder::CallsOf("_IS3EXIFRelease").at(0).Pointer(0), list.Pointer(0));
    // Line feeds only separate; a carriage return stays in its line.
    EXPECT_EQ(lines_,
              (std::vector<std::wstring>{L"Image Make 0x010f Orvo", L"Photo Note 0x9286 x\r"}));
    EXPECT_EQ(NewBlocks(), 0u) << "the listing block is freed";
    EXPECT_EQ(recorder::OpenSources(), 0);
}

TEST_F(CovExifDouble, ASecondParseReleasesTheHeldHandleAfterOpening) {
    ExifFile("/photos/a.jpg", "A 1");
    ExifFile("/photos/b.jpg", "B 2");
    COVExif exif;
    ASSERT_TRUE(exif.ParseFile(L"/photos/a.jpg"));
    // The handle is noted before ClearCalls() drops the record it is read from.
    const void* first = recorder::CallsOf("_IS3EXIFGetTagList").at(0).Pointer(0);
    recorder::ClearCalls();
    // A file that cannot be opened leaves the held handle alone.
    EXPECT_FALSE(exif.ParseFile(L"/photos/missing.jpg"));
    EXPECT_EQ(recorder::Names(), (Names{"_IS3OpenFileSource"}));
    recorder::ClearCalls();
    ASSERT_TRUE(exif.ParseFile(L"/photos/b.jpg"));
    // The new file is opened first and the old handle released only then, which is why the failed
    // open above could leave that handle in place.
    EXPECT_EQ(recorder::Names(),
              (Names{"_IS3OpenFileSource", "_IS3EXIFRelease", "_IS3EXIFInitialize",
                     "_IS3CloseSource", "_IS3EXIFGetTagList"}));
    EXPECT_EQ(recorder::CallsOf("_IS3EXIFRelease").at(0).Pointer(0), first);
    exif.Close();
    EXPECT_EQ(lines_, (std::vector<std::wstring>{L"A 1", L"B 2"}));
}

TEST_F(CovExifDouble, NoExifDataListsNothingAndHoldsNoHandle) {
    // The file has a picture but no listing, so the open succeeds and _IS3EXIFInitialize yields
    // nothing to list. The source still has to be closed.
    KitFile("/photos/plain.jpg", 4, 4);
    COVExif exif;
    EXPECT_FALSE(exif.ParseFile(L"/photos/plain.jpg"));
    exif.Close(); // nothing to release
    EXPECT_EQ(recorder::Names(), (Names{"_IS3Initialize", "_IS3OpenFileSource",
                                        "_IS3EXIFInitialize", "_IS3CloseSource"}));
    EXPECT_TRUE(lines_.empty());
}

} // namespace
