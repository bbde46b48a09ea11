// Saving against the recording double: each format's write call and its option values, and
// the failures that give false.
#include "double_fixture.h"

namespace {

using SaveFn = bool (*)(Probe&, const std::wstring&);

// Pairs a save method with the name of the kit call it must lead to, so one loop can run all
// formats. The name selects the recorded call and also labels a failure.
struct Format {
    const char* write;
    SaveFn save;
};

// The lambdas capture nothing, which lets them convert to the plain function pointer SaveFn.
// SaveJpeg needs a quality, so its lambda fixes one to fit the common signature.
const Format kFormats[] = {
    {"_IS3WriteTIFF", [](Probe& i, const std::wstring& n) { return i.SaveTiff(n); }},
    {"_IS3WritePSD", [](Probe& i, const std::wstring& n) { return i.SavePsd(n); }},
    {"_IS3WritePNG", [](Probe& i, const std::wstring& n) { return i.SavePng(n); }},
    {"_IS3WriteJPG", [](Probe& i, const std::wstring& n) { return i.SaveJpeg(n, 93); }},
};

TEST_F(DoubleTest, WriteCallsAndTheirOptionValues) {
    Probe image(cfg_);
    // Width and height differ so that a writer given them in the wrong order would be noticed.
    Load(image, 7, 5);
    for (const Format& f : kFormats) {
        // Drops the calls of the load, and later those of the previous format, so that the list
        // compared holds just one save.
        recorder::ClearCalls();
        // The name has no extension and reaches the kit without one: saving adds nothing to the
        // name it is given.
        EXPECT_TRUE(f.save(image, L"/out/pic\u00e9"));
        const std::vector<std::string> expected = {"_IS3OpenFileDest", f.write, "_IS3CloseDest"};
        EXPECT_EQ(recorder::Names(), expected);
        const auto open = recorder::CallsOf("_IS3OpenFileDest").at(0);
        EXPECT_EQ(open.Text(0), "/out/pic\xc3\xa9") << "the ANSI (UTF-8) form of the name";
        EXPECT_EQ(open.Int(1), 0);
        const auto write = recorder::CallsOf(f.write).at(0);
        EXPECT_EQ(write.Text(0), "/out/pic\xc3\xa9");
        EXPECT_EQ(write.Pointer(1), image.m_RgbImg);
        EXPECT_EQ(write.Int(2), 7);
        EXPECT_EQ(write.Int(3), 5);
    }
    image.Close();
}

// Arguments 0 to 3 are the same for the four writers and are checked in the test above, so the
// options start at 4. Their order differs from writer to writer: JPEG has its quality at 4 and its
// 24 at 5, while TIFF and PSD have 24 at 4.
TEST_F(DoubleTest, OptionValuesOfEachFormat) {
    Probe image(cfg_);
    Load(image, 7, 5);
    image.SaveTiff(L"/out/a");
    image.SavePsd(L"/out/a");
    image.SavePng(L"/out/a");
    image.SaveJpeg(L"/out/a", -3);
    const auto tiff = recorder::CallsOf("_IS3WriteTIFF").at(0);
    EXPECT_EQ(tiff.Int(4), 24);
    EXPECT_EQ(tiff.Pointer(5), nullptr);
    EXPECT_EQ(tiff.Int(6), 1);
    EXPECT_EQ(tiff.Pointer(7), nullptr);
    EXPECT_EQ(tiff.Int(8), 0);
    const auto psd = recorder::CallsOf("_IS3WritePSD").at(0);
    EXPECT_EQ(psd.Int(4), 24);
    EXPECT_EQ(psd.Pointer(5), nullptr);
    EXPECT_EQ(psd.Int(6), 0);
    const auto png = recorder::CallsOf("_IS3WritePNG").at(0);
    EXPECT_EQ(png.Int(4), 21);
    EXPECT_EQ(png.Int(5), 8);
    EXPECT_EQ(png.Int(6), 0);
    EXPECT_EQ(png.Pointer(7), nullptr);
    EXPECT_EQ(png.Int(8), 2);
    EXPECT_EQ(png.Real(9), 0.0);
    EXPECT_EQ(png.Pointer(10), nullptr);
    EXPECT_EQ(png.Int(11), 0);
    const auto jpg = recorder::CallsOf("_IS3WriteJPG").at(0);
    EXPECT_EQ(jpg.Int(4), -3) << "quality passed unchanged";
    EXPECT_EQ(jpg.Int(5), 24);
    EXPECT_EQ(jpg.Pointer(6), nullptr);
    EXPECT_EQ(jpg.Int(7), 0);
    image.Close();
}

// SaveAs asks the kit whether the format can be written before it opens a file, and hands the
// format, quality and chroma sampling to the kit's writer of the table.
TEST_F(DoubleTest, SaveAsChecksTheFormatThenWritesIt) {
    Probe image(cfg_);
    Load(image, 7, 5);
    // The kit must receive the address of this very object, not a copy, as the pointer comparison
    // below shows. The object therefore has to live until SaveAs returns.
    const IS3OutputFormat webp{"WebP", "webp", ".webp", IS3_OUT_QUALITY | IS3_OUT_METADATA};
    recorder::ClearCalls();
    EXPECT_TRUE(image.SaveAs(L"/out/a.webp", &webp, 77, IS3_CHROMA_444));
    const std::vector<std::string> expected = {"_IS3CanWriteFormat", "_IS3OpenFileDest",
                                               "_IS3WriteImage", "_IS3CloseDest"};
    EXPECT_EQ(recorder::Names(), expected);
    const auto write = recorder::CallsOf("_IS3WriteImage").at(0);
    EXPECT_EQ(write.Text(0), "/out/a.webp");
    EXPECT_EQ(write.Pointer(1), &webp);
    EXPECT_EQ(write.Pointer(2), image.m_RgbImg);
    EXPECT_EQ(write.Int(3), 7);
    EXPECT_EQ(write.Int(4), 5);
    EXPECT_EQ(write.Int(5), 77);
    EXPECT_EQ(write.Int(6), 444);

    recorder::ClearCalls();
    // A null format gives false before any call is recorded, even the question whether the format
    // can be written.
    EXPECT_FALSE(image.SaveAs(L"/out/a.webp", nullptr, 77, 0));
    EXPECT_EQ(recorder::Names(), std::vector<std::string>{});
    image.Close();
}

TEST_F(DoubleTest, SaveFailures) {
    Probe empty(cfg_);
    // An image that has loaded nothing must fail before the destination is opened, or a failed
    // save could leave an empty file behind.
    for (const Format& f : kFormats)
        EXPECT_FALSE(f.save(empty, L"/out/a"));
    EXPECT_EQ(Count("_IS3OpenFileDest"), 0u) << "no picture, no file";

    Probe image(cfg_);
    Load(image, 7, 5);
    void* const buffer = image.m_RgbImg;
    // Each case lets one step fail: the opening, the write or the close. The third matters because
    // the write itself succeeds there, and the save must still give false when only the close
    // fails.
    struct Case {
        bool open;
        int write;
        int close;
    };
    for (const Case& c : {Case{false, 1, 1}, Case{true, 0, 1}, Case{true, 1, 0}}) {
        Script().open_dest = c.open;
        Script().write_result = c.write;
        Script().close_dest_result = c.close;
        for (const Format& f : kFormats) {
            // Cleared for each save, since the counts below are for one format at a time.
            recorder::ClearCalls();
            EXPECT_FALSE(f.save(image, L"/out/a")) << f.write;
            EXPECT_EQ(Count("_IS3CloseDest"), c.open ? 1u : 0u)
                << "an opened destination is always closed";
            EXPECT_EQ(Count(f.write), c.open ? 1u : 0u);
        }
    }
    // After twelve failed saves the image still holds the same buffer at the same size, so a
    // caller can try again under another name.
    EXPECT_EQ(image.m_RgbImg, buffer);
    EXPECT_EQ(image.GetWidth(), 7);
    image.Close();
}

} // namespace
