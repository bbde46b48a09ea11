/*
 * Keeps a picture in one of three forms (blank, 32-bit words, packed 24-bit rows) and lends
 * rectangles of it to callers as raw bytes. LockBits either points the record straight into the
 * 24-bit rows or hands out a separate buffer, and UnlockBits writes such a buffer back when the
 * lock was for writing. storage_ says which of argb_ and bgr_ holds the pixels, and MakeArgb is
 * the one-way step to words. A picture from a file is decoded by libtiff and recoded in place.
 * GetHBITMAP reads whichever form is current and blends it over a background.
 */
#include "platform/win32/gdiplus_bitmap.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_ops.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/regular_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <utility>

namespace platform::gdiplus {

namespace {

// Row bytes must fit the signed 32-bit stride of a lock record, and the whole picture the 32-bit
// byte count.
constexpr uint64_t kMaxStride = INT32_MAX;
constexpr uint64_t kMaxBytes = UINT32_MAX;
// A file declares its own size; a picture above this many pixels (a 16384 x 16384 square, 1 GiB
// of ARGB pixels) is refused before anything is allocated for it.
constexpr uint64_t kMaxFilePixels = uint64_t{1} << 28;
// The largest single allocation libtiff may make for its strips and tiles.
constexpr tmsize_t kMaxTiffAlloc = tmsize_t{1} << 30;

std::string SizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The width test comes first and keeps the product from wrapping: with width at most 536870911 and
// height below 2^32, width * height * 4 stays under 2^63. A square of 32768 x 32768 needs
// 4294967296 bytes, one more than the limit, and is refused.
void CheckPixelBytes(uint64_t width, uint64_t height) {
    if (width * 4 > kMaxStride || width * height * 4 > kMaxBytes)
        throw OutOfMemoryError("a bitmap of " + SizeText(width, height) +
                               " pixels exceeds the 32-bit byte count");
}

// Pixel memory of a bitmap of `width` x `height`, or OutOfMemoryError when it cannot be had.
std::vector<uint32_t> AllocatePixels(uint64_t width, uint64_t height) {
    CheckPixelBytes(width, height);
    try {
        // The elements start at zero, which is transparent black; MakeArgb relies on that for a
        // blank bitmap.
        return std::vector<uint32_t>(width * height);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError("no memory for a bitmap of " + SizeText(width, height) + " pixels");
    }
}

// Rounds a 24-bit row up to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) / 4 * 4
// gives 16. The 32-bit arithmetic needs a width that CheckPixelBytes would pass.
uint32_t Stride(PixelFormat format, uint32_t width) {
    return format == PixelFormat24bppRGB ? (width * 3 + 3) / 4 * 4 : width * 4;
}

// Conversions of one row between 0xAARRGGBB pixels and the bytes of a locked format.
void ArgbToBgr(const uint32_t* argb, uint8_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, out += 3) {
        out[0] = uint8_t(argb[i]);
        out[1] = uint8_t(argb[i] >> 8);
        out[2] = uint8_t(argb[i] >> 16);
    }
}

void BgrToArgb(const uint8_t* in, uint32_t* argb, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, in += 3)
        argb[i] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
}

void ArgbToBgra(const uint32_t* argb, uint8_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, out += 4) {
        out[0] = uint8_t(argb[i]);
        out[1] = uint8_t(argb[i] >> 8);
        out[2] = uint8_t(argb[i] >> 16);
        out[3] = uint8_t(argb[i] >> 24);
    }
}

void BgraToArgb(const uint8_t* in, uint32_t* argb, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, in += 4)
        argb[i] = uint32_t(in[3]) << 24 | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
}

// libtiff's RGBA raster holds R in the low byte and A in the high one, with the colours
// premultiplied by alpha; bitmap pixels are 0xAARRGGBB with straight colours.
uint32_t TiffRasterToArgb(uint32_t abgr) {
    const uint32_t a = TIFFGetA(abgr);
    uint32_t r = TIFFGetR(abgr), g = TIFFGetG(abgr), b = TIFFGetB(abgr);
    // Alpha 255 needs no division and alpha 0 must not reach it, so both keep their colours as
    // they are. Otherwise the division rounds to nearest: c = 64 at a = 128 gives (16320 + 64) /
    // 128 = 128. A colour at or above its alpha is held at 255, so it cannot spill into the next
    // byte.
    if (a != 255 && a != 0) {
        auto straight = [a](uint32_t c) { return c >= a ? 255u : (c * 255 + a / 2) / a; };
        r = straight(r), g = straight(g), b = straight(b);
    }
    return a << 24 | r << 16 | g << 8 | b;
}

// One open TIFF file read through libtiff: its errors are collected for the message of the
// FormatError instead of going to standard error, its warnings are dropped.
class TiffReader {
public:
    // Each failure in here has to release what it holds itself, because the destructor does not
    // run when the constructor throws. libtiff keeps `this` for the two handlers, so the reader
    // must stay at one address while the file is open; hence no copies.
    explicit TiffReader(const std::string& name) : name_(name) {
        struct stat st {};
        const int fd = OpenRegularFile(name.c_str(), st);
        // kNotRegularFile is negative too, so it is tested before the general case, which reads
        // errno.
        if (fd == kNotRegularFile)
            throw IOError("cannot read " + name + ": " + kNotRegularFileText);
        if (fd < 0)
            throw IOError(SystemMessage("cannot open " + name, errno));
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            ::close(fd);
            throw OutOfMemoryError("no memory to open " + name);
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAlloc);
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffReader::OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffReader::OnWarning, this);
        // "m": no memory mapping, so a file cut short while it is read fails a read instead
        // of stopping the process.
        tif_ = TIFFFdOpenExt(fd, name.c_str(), "rm", options);
        TIFFOpenOptionsFree(options);
        if (tif_ == nullptr) {
            ::close(fd); // libtiff closes the descriptor only from TIFFClose
            Fail("not a TIFF file");
        }
    }
    ~TiffReader() { TIFFClose(tif_); }
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    TIFF* get() const { return tif_; }

    // Quotes what libtiff has reported up to now, so it belongs after the call that failed.
    [[noreturn]] void Fail(const std::string& what) const {
        throw FormatError(name_ + ": " + what + (errors_.empty() ? "" : " (" + errors_ + ")"));
    }

private:
    // One failure can bring several messages; they are joined with "; ", and the buffer cuts each
    // formatted text to 511 bytes.
    static int OnError(TIFF*, void* self, const char* module, const char* fmt, va_list ap) {
        auto* reader = static_cast<TiffReader*>(self);
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        if (!reader->errors_.empty())
            reader->errors_ += "; ";
        reader->errors_ += module != nullptr ? std::string(module) + ": " + text : text;
        return 1; // handled: nothing reaches libtiff's global handler
    }
    static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    std::string name_;
    std::string errors_;
    TIFF* tif_ = nullptr;
};

} // namespace

// Reserves no pixel memory: storage_ stays Blank, and the first LockBits allocates the form it
// needs.
Bitmap::Bitmap(int32_t width, int32_t height) : width_(0), height_(0) {
    if (width <= 0 || height <= 0)
        throw ArgumentError("a bitmap cannot be " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels");
    CheckPixelBytes(uint64_t(width), uint64_t(height));
    width_ = uint32_t(width);
    height_ = uint32_t(height);
}

// The caller must pass exactly width * height words, rows from the top, since all later indexing
// relies on it.
Bitmap::Bitmap(uint32_t width, uint32_t height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), storage_(Storage::Argb), argb_(std::move(pixels)) {}

// Blocks of 8 MB and more (four huge pages) are mapped, smaller ones come from calloc. Failure
// does not throw: data_ stays null and the caller tests the object. A size of 0 still asks for one
// byte, so null after this constructor means failure.
Bitmap::ZeroedBytes::ZeroedBytes(size_t size) : size_(size) {
    constexpr size_t kHugePage = size_t{2} << 20;
    if (size >= 4 * kHugePage) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            AdviseHugePages(p, size);
            data_ = static_cast<uint8_t*>(p);
            mapped_ = true;
        }
    } else {
        data_ = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    }
}

// The release must match the way the block was obtained, which mapped_ records. A default or
// moved-from object holds null, which free ignores.
Bitmap::ZeroedBytes::~ZeroedBytes() {
    if (mapped_)
        ::munmap(data_, size_);
    else
        std::free(data_);
}

Bitmap::ZeroedBytes::ZeroedBytes(ZeroedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

Bitmap::ZeroedBytes& Bitmap::ZeroedBytes::operator=(ZeroedBytes&& other) noexcept {
    // `old` takes over the block held until now and releases it on return.
    ZeroedBytes old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    return *this;
}

// Allocates before touching the old form, so a failed allocation leaves the bitmap as it was.
// While a 24-bit picture is converted both forms exist, about 7 bytes per pixel. A blank bitmap
// needs no copying.
void Bitmap::MakeArgb() {
    if (storage_ == Storage::Argb)
        return;
    std::vector<uint32_t> argb = AllocatePixels(width_, height_);
    if (storage_ == Storage::Bgr24) {
        const uint32_t stride = Stride(PixelFormat24bppRGB, width_);
        for (uint32_t y = 0; y < height_; ++y)
            BgrToArgb(&bgr_[size_t(y) * stride], &argb[size_t(y) * width_], width_);
        bgr_ = ZeroedBytes();
    }
    argb_ = std::move(argb);
    storage_ = Storage::Argb;
}

std::unique_ptr<Bitmap> Bitmap::FromFile(const std::wstring& filename) {
    const std::string name = SystemName(filename);
    TiffReader reader(name);
    uint32_t width = 0, height = 0;
    if (TIFFGetField(reader.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(reader.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0)
        reader.Fail("no picture size");
    // Below this limit the size check in AllocatePixels cannot fail, since 2^28 pixels take 2^30
    // bytes; memory can still run out.
    if (uint64_t(width) * height > kMaxFilePixels)
        reader.Fail("a picture of " + SizeText(width, height) + " pixels is larger than the " +
                    std::to_string(kMaxFilePixels) + " pixels that are read");
    std::vector<uint32_t> pixels = AllocatePixels(width, height);
    // The most tolerant reader: every photometric interpretation and sample layout that libtiff
    // converts; a damaged strip or tile after the first is filled from the last one read instead
    // of failing the whole picture, so a photo cut short still shows what it holds.
    if (TIFFReadRGBAImageOriented(reader.get(), width, height, pixels.data(), ORIENTATION_TOPLEFT,
                                  0) != 1)
        reader.Fail("cannot read the picture");
    // Each word is recoded where it lies, so no second raster is needed.
    for (uint32_t& pixel : pixels)
        pixel = TiffRasterToArgb(pixel);
    return std::unique_ptr<Bitmap>(new Bitmap(width, height, std::move(pixels)));
}

void Bitmap::GetBounds(RectF* bounds, Unit* unit) const {
    if (bounds != nullptr)
        *bounds = {0.0f, 0.0f, float(width_), float(height_)};
    if (unit != nullptr)
        *unit = UnitPixel;
}

// The arguments are checked before any state changes and the lock is recorded last, so a throw
// leaves the bitmap unlocked. Its pixels may by then have moved to another storage form, with the
// same values.
void Bitmap::LockBits(const Rect* rect, uint32_t flags, PixelFormat format, BitmapData* locked) {
    if (locked == nullptr)
        throw ArgumentError("no lock record");
    if (locked_)
        throw ArgumentError("the bitmap is locked already");
    const Rect r = rect != nullptr ? *rect : Rect{0, 0, int32_t(width_), int32_t(height_)};
    // The sums are taken in 64 bits: X = 1 with Width = 2147483647 would overflow an int32_t.
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
        int64_t(r.X) + r.Width > int64_t(width_) || int64_t(r.Y) + r.Height > int64_t(height_))
        throw ArgumentError("the rectangle " + std::to_string(r.X) + ", " + std::to_string(r.Y) +
                            ", " + SizeText(r.Width, r.Height) + " is not inside the bitmap of " +
                            SizeText(width_, height_));
    if ((flags & (ImageLockModeRead | ImageLockModeWrite)) == 0 ||
        (flags & ~uint32_t(ImageLockModeRead | ImageLockModeWrite)) != 0)
        throw ArgumentError("lock mode " + std::to_string(flags) + " is not read, write or both");
    if (format != PixelFormat24bppRGB && format != PixelFormat32bppARGB)
        throw ArgumentError("pixel format " + std::to_string(format) + " cannot be locked");

    const auto w = uint32_t(r.Width), h = uint32_t(r.Height);
    // A blank bitmap takes the 24-bit form only when all of it is locked, because that form has no
    // alpha: after a partial lock the untouched pixels would turn from transparent to opaque
    // black.
    const bool whole = r.X == 0 && r.Y == 0 && w == width_ && h == height_;
    // A lock for writing in 24-bit RGB works on the pixels in place when they are kept in that
    // form; a lock for reading only always gets a copy, so nothing written to it lands.
    lock_in_place_ = format == PixelFormat24bppRGB && (flags & ImageLockModeWrite) &&
                     (storage_ == Storage::Bgr24 || (storage_ == Storage::Blank && whole));
    // Rows kept in 24 bits can be copied out as they are, so such a read does not push the bitmap
    // into the larger ARGB form.
    const bool read_24_bit_copy = format == PixelFormat24bppRGB && storage_ == Storage::Bgr24 &&
                                  !(flags & ImageLockModeWrite);
    std::vector<uint8_t> buffer;
    // Stored rows and buffer rows differ in length: in a bitmap 5 pixels wide a stored 24-bit row
    // takes 16 bytes, while a copied rectangle 2 pixels wide has rows of 8.
    const uint32_t full_stride = Stride(PixelFormat24bppRGB, width_);
    uint32_t stride = full_stride;
    uint8_t* scan0 = nullptr;
    if (lock_in_place_) {
        if (storage_ == Storage::Blank) {
            bgr_ = ZeroedBytes(size_t(stride) * height_);
            if (!bgr_)
                throw OutOfMemoryError("no memory for a bitmap of " + SizeText(width_, height_) +
                                       " pixels");
            storage_ = Storage::Bgr24;
        }
        // This can point into the middle of a stored row, so the stride stays that of the full
        // bitmap. The address holds while the lock lasts and the bitmap lives, as bgr_ is replaced
        // only from LockBits, which refuses a second lock.
        scan0 = &bgr_[size_t(r.Y) * stride + size_t(r.X) * 3];
    } else {
        if (!read_24_bit_copy)
            MakeArgb();
        stride = Stride(format, w);
        try {
            buffer.resize(size_t(stride) * h);
        } catch (const std::bad_alloc&) {
            throw OutOfMemoryError("no memory to lock " + SizeText(w, h) + " pixels");
        }
        // A write-only lock skips this loop and hands out zeros, not the current pixels.
        // UnlockBits stores the whole rectangle, so the caller must fill every pixel or the rest
        // turns transparent black (opaque black in 24-bit RGB).
        for (uint32_t y = 0; (flags & ImageLockModeRead) && y < h; ++y) {
            uint8_t* out = &buffer[size_t(y) * stride];
            if (read_24_bit_copy) {
                std::memcpy(out, &bgr_[size_t(r.Y + y) * full_stride + size_t(r.X) * 3],
                            size_t(w) * 3);
                continue;
            }
            const uint32_t* row = &argb_[size_t(r.Y + y) * width_ + uint32_t(r.X)];
            format == PixelFormat24bppRGB ? ArgbToBgr(row, out, w) : ArgbToBgra(row, out, w);
        }
    }
    locked->Width = w;
    locked->Height = h;
    locked->Stride = int32_t(stride);
    locked->PixelFormat = format;
    locked->Locked = r;
    locked->Flags = flags;
    locked->Buffer = std::move(buffer);
    // Read after the move, because the record owns the buffer by now.
    locked->Scan0 = lock_in_place_ ? scan0 : locked->Buffer.data();
    locked_ = true;
    // Kept apart from the caller's record, so that UnlockBits can compare the two and take its
    // geometry from here.
    lock_rect_ = r;
    lock_format_ = format;
    lock_flags_ = flags;
}

// A record that does not match is refused before anything changes, so the lock stays in force and
// the right record can still be passed.
void Bitmap::UnlockBits(BitmapData* locked) {
    if (!locked_)
        throw ArgumentError("the bitmap is not locked");
    const Rect& r = lock_rect_;
    const auto w = uint32_t(r.Width), h = uint32_t(r.Height);
    // Has to repeat the stride LockBits chose: that of the full row in place, that of the
    // rectangle for a copy.
    const uint32_t stride = Stride(lock_format_, lock_in_place_ ? width_ : w);
    // An in-place lock is recognised by its address, a copy by the size of its buffer. A null
    // record makes this false, and the test below then stops before reading the record.
    const bool same_pixels =
        lock_in_place_
            ? locked != nullptr && locked->Scan0 == &bgr_[size_t(r.Y) * stride + size_t(r.X) * 3]
            : locked != nullptr && locked->Buffer.size() == size_t(stride) * h;
    if (!same_pixels || locked->PixelFormat != lock_format_ || locked->Locked.X != r.X ||
        locked->Locked.Y != r.Y || locked->Locked.Width != r.Width ||
        locked->Locked.Height != r.Height)
        throw ArgumentError("the lock record is not the bitmap's lock");
    // In-place writes have landed already, and changes to a read-only copy are dropped. argb_ is
    // filled whenever this branch runs, because a write lock that is not in place went through
    // MakeArgb.
    if (!lock_in_place_ && (lock_flags_ & ImageLockModeWrite)) {
        for (uint32_t y = 0; y < h; ++y) {
            uint32_t* row = &argb_[size_t(r.Y + y) * width_ + uint32_t(r.X)];
            const uint8_t* in = &locked->Buffer[size_t(y) * stride];
            lock_format_ == PixelFormat24bppRGB ? BgrToArgb(in, row, w) : BgraToArgb(in, row, w);
        }
    }
    locked->Buffer = {};
    locked->Scan0 = nullptr;
    locked_ = false;
}

// Does not look at locked_: bytes written through an in-place lock show at once, those in a lock's
// buffer only after UnlockBits.
HBITMAP Bitmap::GetHBITMAP(ARGB background) const {
    // Blue, green, red, so that index c fits both the shift 8 * c and the output byte.
    const uint32_t bg[3] = {background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF};
    std::vector<uint8_t> bgrx;
    try {
        bgrx.resize(size_t(width_) * height_ * 4);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError("no memory for a bitmap handle of " + SizeText(width_, height_) +
                               " pixels");
    }
    uint8_t* out = bgrx.data();
    const uint32_t bgr_stride = Stride(PixelFormat24bppRGB, width_);
    for (uint32_t y = 0; y < height_; ++y) {
        for (uint32_t x = 0; x < width_; ++x) {
            if (storage_ == Storage::Bgr24) {
                const uint8_t* p = &bgr_[size_t(y) * bgr_stride + size_t(x) * 3];
                out[0] = p[0], out[1] = p[1], out[2] = p[2];
            } else {
                const uint32_t pixel =
                    storage_ == Storage::Argb ? argb_[size_t(y) * width_ + x] : 0;
                // The + 127 rounds to nearest: fg 255 over bg 0 at a = 128 gives (32640 + 127) /
                // 255 = 128. Alpha 0 returns the background exactly and alpha 255 the pixel, so a
                // blank bitmap comes out as plain background.
                const uint32_t a = pixel >> 24;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t fg = (pixel >> (8 * c)) & 0xFF;
                    out[c] = uint8_t((fg * a + bg[c] * (255 - a) + 127) / 255);
                }
            }
            out[3] = 0xFF;
            out += 4;
        }
    }
    HBITMAP handle = CreateBitmap(int32_t(width_), int32_t(height_), 1, 32, bgrx.data());
    if (handle == nullptr)
        throw OutOfMemoryError("no memory for a bitmap handle of " + SizeText(width_, height_) +
                               " pixels");
    return handle;
}

} // namespace platform::gdiplus
