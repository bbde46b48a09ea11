/*
 * Converts keyword values from Python into the option structs of the command-line tool, raising
 * ValueError for whatever is refused. ThumbnailArgs resolves the format word first and passes the
 * result to OutputArgs, because the final check of quality and subsampling depends on the format.
 */
#include "output_args.h"

#include "terminal/args.h"

#include <string>

namespace orvo::python {

OutputOptions OutputArgs(int default_quality, const py::object& quality,
                         const py::object& subsampling, const IS3OutputFormat* format) {
    OutputOptions options(default_quality);
    if (!quality.is_none()) {
        options.quality = quality.cast<int>();
        // Records that the caller chose the quality; a given value equal to the default could not
        // be told from it otherwise.
        options.quality_given = true;
        if (options.quality < 1 || options.quality > 100)
            throw py::value_error("quality is 1 to 100");
    }
    if (!subsampling.is_none()) {
        const std::string sampling = py::str(subsampling);
        if (sampling != "420" && sampling != "444")
            throw py::value_error("subsampling is \"420\" or \"444\", not \"" + sampling + "\"");
        options.chroma = sampling == "420" ? IS3_CHROMA_420 : IS3_CHROMA_444;
    }
    try {
        options.Check(format);
    } catch (const UsageError& e) {
        // UsageError belongs to the command line, so its text is passed on as a ValueError.
        throw py::value_error(e.what());
    }
    return options;
}

ThumbnailOptions ThumbnailArgs(const std::string& format, const py::object& quality,
                               const py::object& subsampling, bool full_decode,
                               bool keep_orientation, bool keep_profile, bool strip) {
    ThumbnailOptions options;
    options.format = FormatOfWord(format);
    if (options.format == nullptr)
        throw py::value_error("format is " + FormatWords() + ", not \"" + format + "\"");
    options.full_decode = full_decode;
    options.photo.upright = !keep_orientation;
    options.photo.to_srgb = !keep_profile;
    options.photo.strip = strip;
    // The quality already held by the fresh options serves as the default when the keyword is
    // None.
    options.output = OutputArgs(options.output.quality, quality, subsampling, options.format);
    return options;
}

} // namespace orvo::python
