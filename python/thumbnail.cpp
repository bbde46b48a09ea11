// orvo.thumbnail: the tool's thumbnail road for one picture, as bytes or into a file.
#include "binding.h"
#include "errors.h"
#include "settings.h"

#include "batch/files.h"
#include "output_args.h"
#include "photo/thumbnail.h"

#include <cstdint>
#include <vector>

namespace orvo::python {

namespace {

// Converts and checks the arguments while the GIL is held, then loads, resizes and encodes or
// saves without it. Each failure is thrown as a Failure carrying a kind and the path concerned.
py::object Thumbnail(const py::object& path, int32_t size, const std::string& format,
                     const py::object& quality, const py::object& subsampling,
                     const py::object& out, bool full_decode, bool keep_orientation,
                     bool keep_profile, bool strip, const Settings* settings) {
    const std::string name = PathArg(path);
    // Checked while still signed: a negative size cast to uint32_t below would become a huge one.
    if (size < 1 || size > 65535)
        throw py::value_error("size is 1 to 65535 pixels");
    ThumbnailOptions options = ThumbnailArgs(format, quality, subsampling, full_decode,
                                             keep_orientation, keep_profile, strip);
    // A square box bounds the longer side: with size 400, a 4000 x 3000 picture becomes 400 x 300.
    options.sizes = {BoxSize{BoxSize::Kind::Fit, static_cast<uint32_t>(size),
                             static_cast<uint32_t>(size), true}};
    const OutputOptions& output = options.output;
    // Converted here because PathArg calls into Python and so needs the GIL.
    const std::optional<std::string> target =
        out.is_none() ? std::nullopt : std::optional<std::string>(PathArg(out));
    // This shared pointer keeps the store alive for the whole call; without a settings argument it
    // is the sole owner of the new store that the session refers to.
    const std::shared_ptr<ConfigManager> store = StoreOf(settings);

    // Declared outside the unlocked block because the callback fills it there and the Python
    // object is made from it afterwards.
    std::vector<uint8_t> bytes;
    {
        // Nothing in this block may touch a Python object. A Failure thrown here takes the GIL
        // back as the block unwinds.
        py::gil_scoped_release unlocked;
        if (target) {
            // Both tests of the target come before the load, so a refused path costs no decoding
            // and the source picture is not overwritten by its own thumbnail.
            if (SameFile(name, *target))
                throw Failure(Kind::Other, *target, "is the picture itself");
            if (const std::string why = OutputBlocked(*target, true); !why.empty())
                throw Failure(Kind::NotAFile, *target, why);
        }
        ImageSession image(*store);
        // A failed save throws from inside the road, with its kind; any other reason is the
        // load's or the resize's.
        const std::string reason =
            MakeThumbnails(image, name, options, {true}, [&](size_t, COVImage& picture) {
                if (target) {
                    std::string why;
                    if (!SavePicture(picture, *target, options.format, output, why))
                        throw Failure(KindOfSaveFailure(picture.GetLastFailure()), *target, why);
                    return std::string();
                }
                // An empty result is the sign of a failed encode; the reason is then taken from
                // the picture's last failure.
                bytes = picture.EncodeAs(options.format, output.quality, output.chroma);
                if (bytes.empty())
                    throw Failure(KindOfSaveFailure(picture.GetLastFailure()), name,
                                  "the thumbnail could not be encoded: " +
                                      FailureText(picture.GetLastFailure()));
                // An empty string tells the thumbnail road that this size succeeded.
                return std::string();
            });
        if (!reason.empty()) {
            // A width above zero means the load had succeeded, so the reason belongs to a later
            // step. Otherwise the file and the load failure decide the kind.
            const bool loaded = image->GetWidth() > 0;
            throw Failure(loaded ? Kind::Other : KindOfLoadFailure(name, image->GetLastFailure()),
                          name, reason);
        }
    }
    if (target)
        return py::none();
    // Copies the buffer into a Python object, which needs the GIL that is held again here.
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

void RegisterThumbnail(py::module_& m) {
    // pybind11 matches these names to the parameters of Thumbnail by position, so both lists must
    // keep the same order. Those after kw_only cannot be passed by position.
    m.def("thumbnail", &Thumbnail, py::arg("path"), py::arg("size"), py::kw_only(),
          py::arg("format") = "jpg", py::arg("quality") = py::none(),
          py::arg("subsampling") = py::none(), py::arg("out") = py::none(),
          py::arg("full_decode") = false, py::arg("keep_orientation") = false,
          py::arg("keep_profile") = false, py::arg("strip") = false,
          py::arg("settings") = py::none(), R"doc(
A thumbnail of a picture as `orvo thumbs` makes it: its longer side size pixels (a smaller
picture keeps its size), upright, in sRGB, with the picture's EXIF, XMP and IPTC data (size and
orientation made true, no EXIF thumbnail). The picture is read for the size (a JPEG at a reduced
scale, a RAW or HEIF file's own preview) unless full_decode.

format: a word of `orvo thumbs --format` ("jpg", "png", "tif", "psd", "webp", "heic", "avif");
quality: 1 to 100 for JPEG, WebP, HEIC and AVIF (default 85); subsampling: "420" or "444" for
JPEG, HEIC and AVIF (default: 4:4:4 from quality 90 up). A quality or subsampling the format does
not take, or a format this machine has no encoder for, raises ValueError. out: a path to write
it to (replaced when it exists; never the picture itself), and None is returned; without it,
the file's bytes are.
keep_orientation, keep_profile and strip are the tool's options of those names. settings: an
orvo.Settings for RAW files.)doc");
}

} // namespace orvo::python
