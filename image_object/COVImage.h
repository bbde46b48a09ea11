// One photo in memory as a packed RGB buffer, with the copies and histograms its editing keeps.
//
// What a call may throw. Results say failure (false, null); the platform's errors
// (platform/win32/errors.h, all derived from std::runtime_error, each naming the file and the
// system's reason) come through from the platform calls this class makes:
//   LoadBitmapFromFile, LoadBitmapForSize: platform::FormatError or IOError from the GDI+
//     fallback of a ".tif" the kit opens but cannot read (a damaged TIFF); platform::FormatError
//     or OverflowError for a RAW setting ("RAWBrightness", "RAWContrast") that is not a 32-bit
//     whole number ("1.2"), on the RAW road (RAW names and ".tif");
//   GetBitmap, GetOriginalSizeBitmap: platform::OutOfMemoryError when the bitmap cannot be made;
//   RotateLossless: platform::IOError when the photo cannot be replaced or the temporary file
//     removed;
//   every call: std::bad_alloc when memory runs out for a text or a small table.
// The other calls throw nothing else.
//
// Who frees what. The object owns its three pixel buffers and four histogram arrays; Close
// releases them and gives the kit back, and so does the destructor of an object that was not
// closed (a closed object's destructor does nothing more). The arrays that GetHistogram* hand
// out stay the object's: a later InitializeHistogram fills them again in place, and they live
// until the next load or Close. The bitmaps that GetBitmap and GetOriginalSizeBitmap return are
// the caller's (a unique_ptr). The ConfigManager given to the constructor is not owned and must
// outlive the object. After Close the object may load again.
//
// Moving. An object moves (construction and assignment, as into a std::vector) with its
// picture, copies, histograms, settings and its hold on the kit; the object moved from is left
// closed and may load again. An object that is assigned to releases what it held first. Copying
// is not allowed.
//
// Threads. One object is used by one thread at a time; objects on different threads may work at
// the same time (the kit keeps its last error per thread, and the RAW decoder runs one decoding
// per thread). The static RotateLossless and TurnLossless may run on any thread, but not on the
// same photo at once (a second turn of a photo being turned is refused).
#pragma once

#include "../orvo_export.h"

#include "imaging_kit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Why a call of COVImage failed (beside the calls it describes): the imaging kit's code, the
// system's reason and the reader's message. A part with nothing to say is 0 or empty.
struct ORVO_EXPORT COVFailure {
    uint32_t KitError = 0;    // IS3_ERR_... (imaging_kit.h); _IS3GetErrorText names it
    std::wstring SystemError; // the failed system call's reason: "No such file or directory"
    std::wstring Message;     // the reader's or decoder's own: "Premature end of JPEG file"

    bool Failed() const { return KitError != 0 || !SystemError.empty() || !Message.empty(); }
};

class ORVO_EXPORT COVImage {
public:
    explicit COVImage(ConfigManager& Cfg);
    ~COVImage();

    COVImage(COVImage&& Other) noexcept;
    COVImage& operator=(COVImage&& Other) noexcept;
    COVImage(const COVImage&) = delete;
    COVImage& operator=(const COVImage&) = delete;

    bool LoadBitmapFromFile(const std::wstring& Filename);
    // Loads a picture to be shown with its longer side MaxSize pixels: the picture that
    // LoadBitmapFromFile and then FitImage(MaxSize, false) give, at the lowest cost that keeps
    // full quality at that size. A JPEG is decoded at a reduced DCT scale, a HEIF file's
    // thumbnail item or a camera RAW file's embedded preview is taken when large enough, and a
    // RAW file is decoded at half size when that is enough; the fit is computed from the size of
    // the picture the file holds (a RAW file's preview counts as its picture). With Enlarge
    // false, a picture whose longer side is MaxSize or less keeps its size. No original-size copy
    // is kept. True when the picture was loaded and fitted.
    bool LoadBitmapForSize(const std::wstring& Filename, int32_t MaxSize, bool Enlarge);
    void Close();

    // Why the last LoadBitmapFromFile, LoadBitmapForSize, SaveTiff, SavePsd, SavePng, SaveJpeg or
    // SaveAs returned false, or EncodeAs returned no bytes; nothing (Failed() false) after one
    // that succeeded. Valid until the next of those calls.
    const COVFailure& GetLastFailure() const;
    // What the picture lost on its way since it was loaded, while every call still did its work:
    // one line for each thing the load, ReadMetadata and the saves left out ("the XMP packet
    // (300,000 bytes) was left out: ...", "16-bit samples were read as 8-bit"). Emptied by each
    // load.
    const std::vector<std::wstring>& GetWarnings() const;

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    int32_t GetOriginalSizeWidth() const;
    int32_t GetOriginalSizeHeight() const;
    std::wstring GetCurrentFilename() const;

    std::unique_ptr<platform::gdiplus::Bitmap> GetBitmap();
    std::unique_ptr<platform::gdiplus::Bitmap> GetOriginalSizeBitmap();

    void RotateImage(bool Right);
    // Scales the picture so that its longer side is MaxSize: each side is its length times
    // MaxSize / longer side, computed in double precision and rounded down, so that the longer
    // side comes out MaxSize - 1 where the product falls just short of a whole number (3456 x
    // 2304 to 800 gives 799 x 533). A side scaled below one pixel leaves the picture as it was.
    void ResizeImage(int32_t MaxSize, bool SaveOriginal);
    // As ResizeImage, but a side that the scale takes below one pixel keeps one: 1000 x 10
    // fitted to 64 gives 64 x 1, where ResizeImage leaves the picture as it was. True when the
    // picture has the fitted size.
    bool FitImage(int32_t MaxSize, bool SaveOriginal);
    bool UndoResizeImage();

    bool UnsharpMask(int32_t Amount, double Radius, int32_t Threshold, bool SaveOriginal);
    bool UndoUnsharpMask();
    void InitializeHistogram();
    int32_t* GetHistogramGrey();
    int32_t* GetHistogramRed();
    int32_t* GetHistogramGreen();
    int32_t* GetHistogramBlue();

    bool SaveTiff(const std::wstring& Filename);
    bool SavePsd(const std::wstring& Filename);
    bool SavePng(const std::wstring& Filename);
    bool SaveJpeg(const std::wstring& Filename, int32_t Quality);

    static void RotateLossless(const std::wstring& Filename, bool RotateRight);

    // Lossless turns of a JPEG file in place as a viewer shows it, beside RotateLossless (which
    // turns the stored picture and keeps the EXIF orientation as it is): the stored orientation
    // and the turn combine into one lossless transform and the tag becomes 1; Upright applies
    // the tag alone. Partial edge blocks that the transform would move are trimmed, or with
    // Perfect the photo is refused. A photo marked read-only is refused; a symbolic link stays a
    // link and its target is turned. The turned photo is a new file under the name given: the
    // photo's other hard links, as RotateLossless's, keep the photo as it was (OtherNames).
    enum class LosslessTurn { Right, Left, Upright };
    struct LosslessTurnResult {
        enum class Outcome { Turned, AlreadyUpright, Refused };
        Outcome Result = Outcome::Refused;
        std::wstring Why;         // the reason, when refused
        uint32_t Orientation = 0; // the stored EXIF orientation before (0: none)
        uint32_t TrimmedColumns = 0, TrimmedRows = 0; // of the stored picture
        uint32_t OtherNames = 0; // hard links of the photo besides the name turned
        uint32_t KitError = 0;   // when the kit refused the photo: its code (IS3_ERR_...)
    };
    static LosslessTurnResult TurnLossless(const std::wstring& Filename, LosslessTurn Turn,
                                           bool Perfect);

    // True when a load takes the RAW road for this name: the seven extensions .crw .nef .srf
    // .cr2 .orf .raf .x3f, and the further names of the "RAWExtensions" setting.
    static bool IsRawFileName(const std::wstring& Filename, const ConfigManager& Cfg);
    // Every camera RAW file name that LibRaw reads (".3fr .ari .arw ... .srw .sti"), as a value
    // of the "RAWExtensions" setting, so that a host sends all of them to the RAW decoder:
    //     Cfg.SetString(L"RAWExtensions", COVImage::CameraRawNames());
    // Without the setting, only the seven names above take the RAW road.
    static const wchar_t* CameraRawNames();

    // This object's own limits, in place of the process-wide ones of the kit (_IS3SetMaxPixels)
    // and the RAW decoder (_SARAW_SetThreads) for its loads, saves and ReadMetadata; other objects
    // keep theirs. A picture above MaxPixels pixels is refused from its header; a RAW decoding uses
    // at most Threads threads. 0 (the default) goes back to the process-wide value.
    void SetMaxPixels(uint64_t MaxPixels);
    uint64_t GetMaxPixels() const;
    void SetRawThreads(int32_t Threads);
    int32_t GetRawThreads() const;

    // Beyond the calls above, which keep their behaviour: what the loaded file holds beside its
    // pixels, the picture turned as the file means it to be seen, and its colours in sRGB.

    // Reads the colour profile, the EXIF, XMP and IPTC data and the orientation of the file last
    // loaded (of the RAW file itself on the RAW road); false, with GetLastFailure saying why,
    // when the file cannot be read again or is of no format whose metadata the kit reads.
    bool ReadMetadata();
    // The EXIF orientation (1 to 8) of the current pixels: 1 before ReadMetadata, for a picture
    // its decoder turned itself (RAW files, HEIF), and after ApplyOrientation.
    int32_t GetOrientation() const;
    // A left-right mirror of the current picture.
    void MirrorImage();
    // Turns and mirrors the current picture as EXIF orientation `Orientation` says, so that a
    // picture stored with that code stands upright; the orientation is 1 afterwards. False,
    // with the picture unchanged, for a code outside 1 to 8 or a turn that failed.
    bool ApplyOrientation(int32_t Orientation);
    // True when the picture has a colour profile (read by ReadMetadata, or sRGB's after
    // ConvertToSRGB).
    bool HasColorProfile() const;
    // Converts the current picture and its kept copies from the colours of its profile to sRGB
    // (perceptual intent); its profile is sRGB's afterwards. False, with the pixels unchanged,
    // when it has no profile or the conversion failed.
    bool ConvertToSRGB();
    // As ConvertToSRGB, for the current picture alone: a copy kept for UndoResizeImage stays in
    // its own colours, and UndoResizeImage brings back their profile with it. A program that
    // makes several sizes from one picture converts each after its resize, as it would convert
    // a single size, at the cost of the smaller picture.
    bool ConvertPictureToSRGB();
    // What SaveTiff, SavePng and SaveJpeg write beside the pixels from now on: the colour
    // profile, and the EXIF, XMP and IPTC data that ReadMetadata read, with the picture's size
    // and orientation made true and no EXIF thumbnail. Both off until this is called.
    void SetSaveMetadata(bool ColorProfile, bool Metadata);
    // Merges an XMP sidecar (the NAME.xmp a photo editor keeps beside the photo, Size bytes at
    // Packet) into what ReadMetadata read: its rating, label, keywords, title and description
    // replace the file's own, and its orientation, when it has one, is the stored picture's in
    // place of the file's (GetOrientation then gives what ApplyOrientation is to apply; a RAW
    // picture, which its decoder turned by the file's own, is turned back first). False, with
    // GetLastFailure saying why and nothing changed, for bytes that are no XMP packet.
    bool MergeXmpSidecar(const void* Packet, uint32_t Size);
    // Beside SaveTiff, SavePsd, SavePng and SaveJpeg: the picture in a format of the kit's table
    // of output formats (_IS3GetOutputFormat: JPEG, PNG, TIFF, PSD, WebP, HEIC, AVIF), with
    // Quality 1 to 100 (0: 90) and Chroma (IS3_CHROMA_DEFAULT: 4:4:4 from quality 90 up)
    // where the format takes them, and what SetSaveMetadata asked for where it has room for it.
    // False, with GetLastFailure saying why, also when this machine has no encoder for it.
    bool SaveAs(const std::wstring& Filename, const IS3OutputFormat* Format, int32_t Quality,
                uint32_t Chroma);
    // The bytes of the file that SaveAs would write, made in memory; empty, with GetLastFailure
    // saying why, when the picture could not be encoded.
    std::vector<uint8_t> EncodeAs(const IS3OutputFormat* Format, int32_t Quality, uint32_t Chroma);

    // For programs that compute their own sizes: the reduced read of LoadBitmapForSize without
    // its fit, the picture scaled to a size given exactly, and a crop.

    // Loads the picture LoadBitmapForSize reads for MaxSize (a JPEG at a reduced DCT scale, a
    // HEIF thumbnail item, a RAW file's preview or half-size decoding, each when still large
    // enough; the whole picture otherwise), as it is read: not fitted. FullWidth x FullHeight
    // receive the size of the picture the file holds, to compute a size from (the stored size
    // of a JPEG read at a reduced scale, whose sides are that size times the scale rounded up;
    // the picture's own size otherwise). MaxSize 0 reads the whole picture.
    bool LoadBitmapReduced(const std::wstring& Filename, int32_t MaxSize, int32_t& FullWidth,
                           int32_t& FullHeight);
    // Resamples the picture to Width x Height (each 1 or more), as ResizeImage does; with
    // SaveOriginal the picture before it is kept for UndoResizeImage. False, with nothing
    // changed, for a size of 0 or when memory runs out.
    bool ScaleImage(uint32_t Width, uint32_t Height, bool SaveOriginal);
    // Keeps the Width x Height pixels from (Left, Top); with SaveOriginal the picture before it
    // is kept for UndoResizeImage. False, with nothing changed, for a rectangle that is empty
    // or leaves the picture, or when memory runs out.
    bool CropImage(uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Height, bool SaveOriginal);

protected:
    uint8_t* LockBitmap(platform::gdiplus::Bitmap& b, platform::gdiplus::BitmapData& bd,
                        int32_t& width);
    std::unique_ptr<platform::gdiplus::Bitmap> InternalGetBitmap(bool OriginalCopy);
    // The roads of both loads. ForSize 0 reads the whole picture, as LoadBitmapFromFile does;
    // otherwise the picture may be a smaller one, never below ForSize on its longer side where
    // the file's is not. FitWidth x FitHeight receives the size whose fit the picture takes.
    bool LoadPicture(const std::wstring& Filename, uint32_t ForSize, uint32_t& FitWidth,
                     uint32_t& FitHeight);
    // Replaces the current picture by a resampled one of NewWidth x NewHeight; false, with
    // nothing changed, when the memory or the kit fails.
    bool ResizeTo(uint32_t NewWidth, uint32_t NewHeight, bool SaveOriginal);
    // ConvertToSRGB (with the kept copy) and ConvertPictureToSRGB (without it).
    bool ConvertColours(bool KeptCopy);
    // Makes Pixels (a packed RGB block of Width x Height) the current picture; the one before
    // is kept as the original-size copy, or freed. The before-sharpening copy no longer fits.
    void TakePicture(void* Pixels, uint32_t Width, uint32_t Height, bool SaveOriginal);
    // A load refused before any reading: no picture, and Why as the reason.
    bool RefuseLoad(const std::wstring& Filename, const wchar_t* Why);
    bool OpenRaw(const std::string& FileName);
    bool GetRawFromCache(const std::string& FileName);
    void SaveRawToCache(const std::string& FileName);
    // The same with the key of the entry (OtherConfig::GetRawCacheKey): a lookup that misses
    // gives the key to record a decoding under, the write records the picture under it ("": the
    // key as of now).
    bool GetRawFromCache(const std::string& FileName, std::wstring& Key);
    void SaveRawToCache(const std::string& FileName, const std::wstring& Key);
    // The key of the RAW file's cache entry as the settings would decode it now, at half size as
    // HalfSize says or, without it, as the settings say; "" when there is none (the file is gone,
    // or a setting is no number, which the decoding then raises).
    std::wstring RawCacheKey(const std::string& FileName, std::optional<bool> HalfSize);
    // The key a lookup asks for: the RAW file's state alone, so that a cache file is used
    // whatever the settings (and the lookup reads none of them); with "RAWCacheFollowsSettings"
    // the key of the decoding the settings ask for (RawCacheKey).
    std::wstring RawCacheLookupKey(const std::string& FileName, std::optional<bool> HalfSize);
    // The RAW decoder's part of OpenRaw: decodes with the host's settings, at half size as
    // HalfSize says or, without it, as the settings say.
    bool DecodeRaw(const std::string& FileName, std::optional<bool> HalfSize);
    // The RAW road of a load for a size: the camera's embedded preview when it has ForSize
    // pixels, else a decoding at half size when that has them, else at full size; each kind kept
    // in the RAW cache under a name of its own.
    bool OpenRawForSize(const std::string& FileName, uint32_t ForSize, uint32_t& FitWidth,
                        uint32_t& FitHeight);
    // A preview just read (turned upright, fitted as FitWidth x FitHeight) framed as the
    // decoding of its RAW file is: cropped to the decoding's aspect when it differs by little;
    // false when it differs by more, and the preview is not to be used.
    bool FramedLikeDecoding(const SARAWPreview& Preview, uint32_t& FitWidth, uint32_t& FitHeight);
    // The cache path of a RAW file; a Variant other than "" names another kind of picture of it.
    static std::wstring RawCachePath(const std::string& FileName, ConfigManager& Cfg,
                                     std::wstring_view Variant);
    // Reads a RAW cache file recorded with Key (for ForSize as LoadPicture does); false, with no
    // picture, for a miss. Writes the current picture as one and records it with Key.
    bool ReadCacheFile(const std::wstring& Path, const std::wstring& Key, uint32_t ForSize,
                       uint32_t& FitWidth, uint32_t& FitHeight);
    // The same for the picture of FileName that HalfSize names, looked up under
    // RawCacheLookupKey; a miss gives the key to record a new picture under (RawCacheKey).
    bool ReadCacheFile(const std::string& FileName, const std::wstring& Path,
                       std::optional<bool> HalfSize, uint32_t ForSize, uint32_t& FitWidth,
                       uint32_t& FitHeight, std::wstring& RecordKey);
    void WriteCacheFile(const std::wstring& Path, const std::wstring& Key);
    // Releases the three buffers and what was read beside the pixels, and sets every size to 0:
    // Close, and a second load on the same object. The histogram arrays stay until Close.
    void ReleaseBuffers();
    // Puts what SetSaveMetadata asked for on a destination before a write.
    void PrepareDest(HISDEST dest);
    // Takes every member of Other, whose buffers this object does not hold yet, and leaves
    // Other closed: the moves.
    void TakeOver(COVImage& Other) noexcept;
    // Adds what the kit's calls on this thread left out since the last take to m_Warnings.
    void KeepKitWarnings();
    // The checks of SaveAs and EncodeAs before anything is written: false, with m_LastFailure
    // saying why, without a picture, without a format, or without an encoder for it here.
    bool CanWrite(const IS3OutputFormat* Format);
    // The write of SaveAs and EncodeAs into a destination: the kit's result.
    int WriteAs(HISDEST dest, const IS3OutputFormat* Format, int32_t Quality, uint32_t Chroma);

    ConfigManager* m_Cfg; // a pointer, so that an object can be assigned
    void* m_RgbImg = nullptr;
    void* m_OriginalCopyRgbImg = nullptr;
    void* m_BeforeUnsharpCopyRgbImg = nullptr;
    uint32_t m_Height = 0;
    uint32_t m_Width = 0;
    uint32_t m_OriginalCopyHeight = 0;
    uint32_t m_OriginalCopyWidth = 0;
    int32_t* m_HistoGrey = nullptr;
    int32_t* m_HistoRed = nullptr;
    int32_t* m_HistoGreen = nullptr;
    int32_t* m_HistoBlue = nullptr;
    std::wstring m_CurrentFilename;
    // True from construction until Close has shut the kit down, so a second Close does not; a
    // load after Close takes the kit again.
    bool m_KitInitialized = false;
    COVFailure m_LastFailure;
    // What ReadMetadata read (null before), and what the current pixels are beside it.
    HISMETA m_Metadata = nullptr;
    int32_t m_Orientation = 1;
    std::vector<uint8_t> m_ColorProfile;
    // The profile of the colours the kept copy is in, where ConvertPictureToSRGB left them
    // apart from the current picture's; empty when they are the same.
    std::vector<uint8_t> m_OriginalCopyColorProfile;
    // The last load took the RAW road, whose decoder turns the picture upright itself.
    bool m_FromRaw = false;
    bool m_SaveColorProfile = false;
    bool m_SaveMetadata = false;
    // SetMaxPixels and SetRawThreads (0: the process-wide values).
    uint64_t m_MaxPixels = 0;
    int32_t m_RawThreads = 0;
    std::vector<std::wstring> m_Warnings;
};
