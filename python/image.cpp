// orvo.open and orvo.Image: the image object, one per Python object, with its pixels shown to
// numpy through the buffer protocol.
#include "binding.h"
#include "errors.h"
#include "output_args.h"
#include "settings.h"

#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/photo_options.h"

#include "image_object/COVImage.h"

#include <pybind11/numpy.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvo::python {

namespace {

// The image object with what a view of its pixels needs, which its class keeps to itself.
class PixelImage : public COVImage {
public:
    using COVImage::COVImage;
    // The pointer holds only until a call replaces or frees the buffer, which is why the views
    // made from it are counted.
    uint8_t* Pixels() const { return static_cast<uint8_t*>(m_RgbImg); }
    const std::vector<uint8_t>& Profile() const { return m_ColorProfile; }
};

// One Python image. Calls run one at a time (the image object serves one thread at a time), with
// the GIL released; the mutex is taken only without the GIL or by calls that never wait for the
// GIL while they hold it, so neither waits for the other. A call that replaces the pixel buffer
// is refused while a view of the buffer is alive, as a bytearray refuses to resize then.
struct Image {
    std::shared_ptr<ConfigManager> store; // before `image`, which refers to it
    PixelImage image{*store};
    // Guards the image object and `loaded` in Run and Property, and is held by GetBuffer while it
    // reads the buffer's address and size.
    std::mutex mutex;
    // The Python buffers handed out and not yet released. Atomic because ReleaseBuffer lowers it
    // without the mutex while Run may be reading it without the GIL.
    std::atomic<int> views{0};
    // Set by Open once the picture is read and cleared when it is closed; an image never becomes
    // loaded again.
    bool loaded = false;

    explicit Image(std::shared_ptr<ConfigManager> s) : store(std::move(s)) {}
    // No view can be left here: each one holds a reference to the Python object that owns this
    // image.
    ~Image() { image.Close(); }
};

// What a call does to the pixel buffer. None also covers calls that write into the same buffer, as
// to_srgb does, since a view's address and shape stay true; Pixels is for calls that may free it
// or put another in its place.
enum class Change { None, Pixels };

// Runs `call` on the image without the GIL, so it must neither touch Python objects nor return
// one. Arguments are converted before Run and results after it. The exceptions thrown inside are
// plain C++ objects, turned into Python ones once the GIL is back.
template <typename Call>
auto Run(Image& self, Change change, Call call) {
    // Declared before the lock so that it is destroyed after it: the mutex is free before this
    // thread waits for the GIL. The other way round, this thread would hold the mutex and wait for
    // the GIL while a thread in Property held the GIL and waited for the mutex.
    py::gil_scoped_release unlocked;
    const std::lock_guard lock(self.mutex);
    if (!self.loaded)
        throw Failure(Kind::Other, "", "the image is closed");
    // Tested under the mutex that GetBuffer also takes, so no new view can appear between this
    // test and the end of the call.
    if (change == Change::Pixels && self.views.load() > 0)
        throw py::buffer_error("a view of the image's pixels is alive (a numpy array or "
                               "memoryview): the pixel buffer cannot be replaced");
    return call(self.image);
}

// Reads a property with the GIL held: no call holding the mutex waits for the GIL.
template <typename Read>
auto Property(Image& self, Read read) {
    // The GIL stays held throughout, so `read` may build Python objects, as icc_profile and
    // histogram do.
    const std::lock_guard lock(self.mutex);
    if (!self.loaded)
        throw Failure(Kind::Other, "", "the image is closed");
    return read(self.image);
}

// Reads the arguments with the GIL held, then loads without it. The image's mutex is not needed,
// because no other thread can reach the object before it is returned.
std::unique_ptr<Image> Open(const py::object& path, const py::object& size,
                            const Settings* settings) {
    const std::string name = PathArg(path);
    int32_t max_size = 0;
    if (!size.is_none()) {
        // The range is checked on the long, before narrowing: 4294967297 cast straight to int32_t
        // would become 1 and pass.
        const long n = size.cast<long>();
        if (n < 1 || n > 65535)
            throw py::value_error("size is 1 to 65535 pixels");
        max_size = static_cast<int32_t>(n);
    }
    // Lives outside the block below, so when loading throws, the GIL is taken back first and then
    // the half-loaded image is closed by its destructor.
    auto self = std::make_unique<Image>(StoreOf(settings));
    {
        py::gil_scoped_release unlocked;
        std::string reason;
        if (!LoadPictureInto(self->image, *self->store, name, max_size, false, reason))
            throw Failure(KindOfLoadFailure(name, self->image.GetLastFailure()), name, reason);
        // The orientation and the profile are part of the picture; a file whose metadata cannot
        // be read has none.
        self->image.ReadMetadata();
    }
    // Reached only when the load succeeded. Until then Run, Property and GetBuffer would all treat
    // the image as closed.
    self->loaded = true;
    return self;
}

// Accepts the two exact lowercase words. Callers use it before Run, so a wrong word raises
// ValueError without waiting for a call in progress.
bool RightOf(const std::string& direction) {
    if (direction != "right" && direction != "left")
        throw py::value_error("direction is \"right\" or \"left\", not \"" + direction + "\"");
    return direction == "right";
}

// The numpy array of a histogram, a copy of the object's 256 counts.
py::array_t<int32_t> Counts(const int32_t* counts) {
    py::array_t<int32_t> a(256);
    std::copy(counts, counts + 256, a.mutable_data());
    return a;
}

// The buffer protocol: an H x W x 3 view of the packed RGB buffer, holding the image object.
struct ViewLayout {
    Py_ssize_t shape[3];
    Py_ssize_t strides[3];
};

// Called by the interpreter with the GIL held, for numpy.asarray or memoryview. On refusal it sets
// BufferError, returns -1 and leaves view->obj null, as the protocol requires; a failed request
// adds nothing to the count.
int GetBuffer(PyObject* object, Py_buffer* view, int flags) {
    view->obj = nullptr;
    Image* self = nullptr;
    try {
        self = &py::handle(object).cast<Image&>();
    } catch (const std::exception&) {
        PyErr_SetString(PyExc_BufferError, "not an orvo.Image");
        return -1;
    }
    // Waits for a call that is replacing the pixels, so that address, width and height belong to
    // the same picture.
    const std::lock_guard lock(self->mutex);
    uint8_t* pixels = self->loaded ? self->image.Pixels() : nullptr;
    if (pixels == nullptr) {
        PyErr_SetString(PyExc_BufferError, "the image is closed");
        return -1;
    }
    const auto width = static_cast<Py_ssize_t>(self->image.GetWidth());
    const auto height = static_cast<Py_ssize_t>(self->image.GetHeight());
    auto* layout = new ViewLayout{{height, width, 3}, {width * 3, 3, 1}};
    view->buf = pixels;
    // The view owns this reference. The interpreter drops it only after ReleaseBuffer has run, so
    // the image outlives its last view.
    view->obj = Py_NewRef(object);
    view->len = height * width * 3;
    // Views are writable: a change made through numpy changes the picture itself.
    view->readonly = 0;
    view->itemsize = 1;
    view->format = (flags & PyBUF_FORMAT) != 0 ? const_cast<char*>("B") : nullptr;
    view->ndim = 3;
    // The whole mask is compared because PyBUF_STRIDES contains the PyBUF_ND bit. A request for
    // PyBUF_ND alone would pass a mere non-zero test for strides.
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? layout->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? layout->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = layout;
    // A consumer that asked for no shape sees one flat run of `len` bytes.
    if (view->shape == nullptr)
        view->ndim = 1;
    self->views.fetch_add(1);
    return 0;
}

// The counterpart of each successful GetBuffer. It takes no mutex, since losing a view can only
// allow more calls, never make a running one wrong.
void ReleaseBuffer(PyObject* object, Py_buffer* view) {
    delete static_cast<ViewLayout*>(view->internal);
    py::handle(object).cast<Image&>().views.fetch_sub(1);
}

} // namespace

void RegisterImage(py::module_& m) {
    // No constructor is bound, so Python gets an Image only from orvo.open.
    py::class_<Image> image(m, "Image", py::buffer_protocol(), R"doc(
A picture in memory as packed RGB, made by orvo.open. numpy.asarray(image) is an H x W x 3
uint8 view of its pixels without a copy (the buffer protocol); the view keeps the image alive,
and while a view lives, calls that replace the pixel buffer (rotate, fit, sharpen, the undo
calls, upright, mirror, close) raise BufferError. One call runs at a time; each releases the
GIL. Use it as a context manager, or call close(), to free the pixels at once.)doc");
    // pybind11's buffer slots hand out a view they cannot follow; these count the views alive.
    auto* heap = reinterpret_cast<PyHeapTypeObject*>(image.ptr());
    // The two slots belong together: the second frees the layout and lowers the count that the
    // first one made.
    heap->as_buffer.bf_getbuffer = GetBuffer;
    heap->as_buffer.bf_releasebuffer = ReleaseBuffer;

    image
        .def_property_readonly(
            "width", [](Image& s) { return Property(s, [](COVImage& i) { return i.GetWidth(); }); },
            "The width in pixels.")
        .def_property_readonly(
            "height",
            [](Image& s) { return Property(s, [](COVImage& i) { return i.GetHeight(); }); },
            "The height in pixels.")
        .def_property_readonly(
            "orientation",
            [](Image& s) { return Property(s, [](COVImage& i) { return i.GetOrientation(); }); },
            "The EXIF orientation (1 to 8) of the pixels as they are now: 1 once upright() ran, "
            "and for pictures their decoder turned (RAW, HEIF).")
        .def_property_readonly(
            "icc_profile",
            [](Image& s) -> py::object {
                // The bytes are copied while the mutex is held, so the result stays valid after
                // the image is closed.
                return Property(s, [](PixelImage& i) -> py::object {
                    if (!i.HasColorProfile() || i.Profile().empty())
                        return py::none();
                    const auto& p = i.Profile();
                    return py::bytes(reinterpret_cast<const char*>(p.data()), p.size());
                });
            },
            "The colour profile (ICC bytes) of the pixels, or None; sRGB's after to_srgb().")
        .def(
            "upright",
            [](Image& s) {
                // Run looks for views before the orientation is known, so a live view makes this
                // raise BufferError even for a picture that is already upright.
                Run(s, Change::Pixels, [](COVImage& i) {
                    if (!i.ApplyOrientation(i.GetOrientation()))
                        throw Failure(Kind::OutOfMemory, "", "turning it upright failed");
                });
            },
            "Turns and mirrors the picture as its EXIF orientation says; orientation is 1 after.")
        .def(
            "to_srgb",
            [](Image& s) {
                // Converted in place, so live views are allowed and show the new colours.
                return Run(s, Change::None, [](COVImage& i) {
                    if (!i.HasColorProfile())
                        return false;
                    if (!i.ConvertToSRGB())
                        throw Failure(Kind::Damaged, "",
                                      "its colour profile could not be used to convert it to sRGB");
                    return true;
                });
            },
            "Converts the pixels from their profile's colours to sRGB (perceptual intent), in "
            "place. False when the picture has no profile (nothing to convert).")
        .def(
            "fit",
            [](Image& s, int32_t max_size, bool keep_original) {
                if (max_size < 1 || max_size > 65535)
                    throw py::value_error("the size is 1 to 65535 pixels");
                // Capturing the arguments by reference works because Run calls the lambda before
                // it returns.
                Run(s, Change::Pixels, [&](COVImage& i) {
                    if (!i.FitImage(max_size, keep_original))
                        throw Failure(Kind::OutOfMemory, "", "resizing failed");
                });
            },
            py::arg("max_size"), py::arg("keep_original") = false,
            "Scales the picture so that its longer side is max_size pixels (smaller pictures "
            "are enlarged). keep_original keeps the picture before it for undo_fit().")
        .def(
            "undo_fit",
            [](Image& s) {
                Run(s, Change::Pixels, [](COVImage& i) {
                    if (!i.UndoResizeImage())
                        throw Failure(Kind::Other, "",
                                      "no picture was kept by fit(..., keep_original=True)");
                });
            },
            "Goes back to the picture that fit(..., keep_original=True) kept.")
        .def(
            "rotate",
            [](Image& s, const std::string& direction) {
                const bool right = RightOf(direction);
                Run(s, Change::Pixels, [&](COVImage& i) { i.RotateImage(right); });
            },
            py::arg("direction"), "A quarter turn: \"right\" (clockwise) or \"left\".")
        .def(
            "mirror",
            [](Image& s) { Run(s, Change::Pixels, [](COVImage& i) { i.MirrorImage(); }); },
            "Mirrors the picture left to right.")
        .def(
            "sharpen",
            [](Image& s, int32_t amount, double radius, int32_t threshold, bool keep_original) {
                // The ranges are left to UnsharpMask, whose false does not tell a bad value from
                // another failure; hence the general orvo.Error with the ranges in its text, not a
                // ValueError.
                Run(s, Change::Pixels, [&](COVImage& i) {
                    if (!i.UnsharpMask(amount, radius, threshold, keep_original))
                        throw Failure(Kind::Other, "",
                                      "the unsharp mask failed (amount 0 to 1000 percent, radius "
                                      "0.1 to 250 pixels, threshold 0 to 255)");
                });
            },
            py::arg("amount"), py::arg("radius"), py::arg("threshold"),
            py::arg("keep_original") = false,
            "Unsharp mask: amount in percent, radius in pixels, threshold 0 to 255. "
            "keep_original keeps the picture before it for undo_sharpen().")
        .def(
            "undo_sharpen",
            [](Image& s) {
                Run(s, Change::Pixels, [](COVImage& i) {
                    if (!i.UndoUnsharpMask())
                        throw Failure(Kind::Other, "",
                                      "no picture was kept by sharpen(..., keep_original=True)");
                });
            },
            "Goes back to the picture that sharpen(..., keep_original=True) kept.")
        .def(
            "histogram",
            [](Image& s) {
                // Two steps: the counting runs without the GIL, then Property copies the counts
                // into numpy arrays, which needs it.
                Run(s, Change::None, [](COVImage& i) { i.InitializeHistogram(); });
                return Property(s, [](COVImage& i) {
                    if (i.GetHistogramGrey() == nullptr)
                        throw Failure(Kind::OutOfMemory, "", "the histograms could not be made");
                    return py::make_tuple(Counts(i.GetHistogramGrey()), Counts(i.GetHistogramRed()),
                                          Counts(i.GetHistogramGreen()),
                                          Counts(i.GetHistogramBlue()));
                });
            },
            "The brightness (Rec. 601 luma), red, green and blue histograms: four numpy int32 "
            "arrays of 256 counts.")
        .def(
            "save",
            [](Image& s, const py::object& path, const py::object& quality, bool strip,
               const py::object& subsampling) {
                // Everything that reads Python objects or raises ValueError comes before Run. The
                // format is looked up first because OutputArgs checks quality and subsampling
                // against it.
                const std::string name = PathArg(path);
                const IS3OutputFormat* format = FormatOfName(name);
                if (format == nullptr)
                    throw py::value_error("the extension names no format written: " +
                                          FormatExtensions());
                const OutputOptions output = OutputArgs(kSaveQuality, quality, subsampling, format);
                Run(s, Change::None, [&](COVImage& i) {
                    PhotoOptions options("orvo", false);
                    options.strip = strip;
                    std::string reason;
                    if (!ReadyColours(i, options, format, reason))
                        throw Failure(Kind::Damaged, name, reason);
                    // The kind comes from the failure the image object recorded, so it is read
                    // inside the same call, before another one can overwrite it.
                    if (!SavePicture(i, name, format, output, reason))
                        throw Failure(KindOfSaveFailure(i.GetLastFailure()), name, reason);
                });
            },
            py::arg("path"), py::arg("quality") = py::none(), py::arg("strip") = false,
            py::arg("subsampling") = py::none(),
            "Writes the picture as `orvo convert` does; the extension chooses the format (.jpg, "
            ".png, .tif, .psd, .webp, .heic, .avif and their other names), quality (1 to 100, "
            "default 90) and subsampling (\"420\" or \"444\") are those of JPEG, WebP, HEIC and "
            "AVIF. It carries the file's colour profile and EXIF, XMP and IPTC data, their size "
            "and orientation made true; strip writes none of them and converts the pixels to "
            "sRGB first (so does a format that carries no profile, PSD).")
        .def(
            "close",
            [](Image& s) {
                // `loaded` is cleared under the mutex together with the pixels, so no other call
                // finds the image loaded but empty. A second close() raises orvo.Error, as Run
                // refuses a closed image.
                Run(s, Change::Pixels, [&s](COVImage& i) {
                    i.Close();
                    s.loaded = false;
                });
            },
            "Frees the pixels now; the image cannot be used after it.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](Image& s, const py::args&) {
                 // Left to the garbage collector while a view lives.
                 if (s.views.load() == 0 && s.loaded) {
                     // Skipped when close() was already called inside the with block, where Run
                     // would raise. Nothing is returned, so an exception from the block goes on to
                     // the caller.
                     Run(s, Change::Pixels, [&s](COVImage& i) {
                         i.Close();
                         s.loaded = false;
                     });
                 }
             })
        .def("__repr__", [](Image& s) {
            // Answered here because Property would throw, and printing a closed image should not
            // fail.
            if (!s.loaded)
                return std::string("<orvo.Image closed>");
            return Property(s, [](COVImage& i) {
                return "<orvo.Image " + std::to_string(i.GetWidth()) + " x " +
                       std::to_string(i.GetHeight()) + ">";
            });
        });

    // A settings argument of None reaches Open as a null pointer. The returned unique_ptr passes
    // the ownership of the image to the Python object.
    m.def("open", &Open, py::arg("path"), py::arg("size") = py::none(),
          py::arg("settings") = py::none(), R"doc(
Loads a picture (JPEG, PNG, TIFF, BMP, GIF, WebP, HEIF, PSD, camera RAW) into an orvo.Image, with
its EXIF orientation and colour profile read (the pixels stay as stored: see upright()).

size: load for a picture whose longer side is size pixels, decoding no more than that needs (a
JPEG at a reduced scale, a RAW or HEIF file's own preview), already fitted; smaller pictures keep
their size. settings: an orvo.Settings for RAW files (default: orvo.Settings()).

Raises NotFoundError, NotAFileError, FileError, NotAPictureError, DamagedError,
UnsupportedError, TooLargeError or OutOfMemoryError, with the reason.)doc");
}

} // namespace orvo::python
