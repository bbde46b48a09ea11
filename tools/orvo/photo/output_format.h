// The format a command writes, from the imaging kit's table of output formats, with the quality
// and chroma sampling the user asked for; and writing the picture in it.
#pragma once

#include "terminal/args.h"
#include <orvo/image_object/COVImage.h>

#include <string>
#include <string_view>

namespace orvo {

// The format of an output file from its extension; null for none.
const IS3OutputFormat* FormatOfName(std::string_view name);
// The format a user names by its word ("webp") or one of its extensions without the dot
// ("jpeg"), in any case; null for none.
const IS3OutputFormat* FormatOfWord(std::string_view word);
// The words of every format, apart by '|' ("jpg|png|..."), and every extension, apart by ", ".
std::string FormatWords();
std::string FormatExtensions();
// The extension a new file of `format` takes (".jpg").
std::string ExtensionOf(const IS3OutputFormat* format);

struct OutputOptions {
    explicit OutputOptions(int default_quality) : quality(default_quality) {}

    // Takes --quality Q or --subsampling 420|444 when it is the current argument.
    bool Take(ArgReader& in);
    // Once the format is known: a usage error for a --quality or --subsampling that the format
    // does not take, and for a format this machine has no encoder for.
    void Check(const IS3OutputFormat* format) const;

    int quality;
    uint32_t chroma = IS3_CHROMA_DEFAULT;
    bool quality_given = false;
};

// The lines of the help for --quality and --subsampling.
std::string OutputOptionsHelp(int default_quality);

// Writes the current picture to `path` in `format`. True only when the file was written: the
// save's own result and a new file under the name both say so.
bool SavePicture(COVImage& image, const std::string& path, const IS3OutputFormat* format,
                 const OutputOptions& options, std::string& reason);

} // namespace orvo
