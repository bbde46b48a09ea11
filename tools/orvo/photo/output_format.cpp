/*
 * Finds output formats in the imaging kit's table, by file name or by a user's word, and builds
 * its lists of words and extensions from that same table. OutputOptions gathers quality and chroma
 * while the arguments are read; Check comes after that, once the format is known, because it holds
 * the options against the format's flags. SavePicture passes both values to the image object and
 * judges the save by the file's stamp as well as by the call.
 */
#include "photo/output_format.h"

#include "batch/files.h"
#include "photo/image_session.h"
#include "photo/kit_use.h"
#include "terminal/terminal_text.h"

#include <cctype>

namespace orvo {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

template <typename Visit>
void ForEachFormat(Visit visit) {
    // The table has no count here: the null the kit returns past its last entry ends the loop.
    for (uint32_t i = 0; const IS3OutputFormat* format = _IS3GetOutputFormat(i); ++i)
        visit(format);
}

} // namespace

const IS3OutputFormat* FormatOfName(std::string_view name) {
    return _IS3OutputFormatOfName(std::string(name).c_str());
}

const IS3OutputFormat* FormatOfWord(std::string_view word) {
    const std::string lower = Lower(word);
    // Only a bare word may be put behind the dot below: "a.png" gives null and is not looked up as
    // ".a.png".
    if (lower.empty() || lower.find_first_of("./") != std::string::npos)
        return nullptr;
    // The extension is tried first and a keyword overrides it, so a word that is both means the
    // format whose keyword it is.
    const IS3OutputFormat* found = FormatOfName("." + lower);
    ForEachFormat([&](const IS3OutputFormat* format) {
        if (lower == format->keyword)
            found = format;
    });
    return found;
}

std::string FormatWords() {
    std::string words;
    ForEachFormat([&](const IS3OutputFormat* format) {
        words += (words.empty() ? "" : "|") + std::string(format->keyword);
    });
    return words;
}

std::string FormatExtensions() {
    std::string list;
    ForEachFormat([&](const IS3OutputFormat* format) {
        std::string_view extensions = format->extensions;
        // For ".jpg .jpeg" the first pass takes ".jpg" and the second finds no space, takes the
        // rest and empties the view, which ends the loop.
        for (size_t space; !extensions.empty();) {
            space = extensions.find(' ');
            list += (list.empty() ? "" : ", ") + std::string(extensions.substr(0, space));
            extensions = space == std::string_view::npos ? "" : extensions.substr(space + 1);
        }
    });
    return list;
}

std::string ExtensionOf(const IS3OutputFormat* format) {
    const std::string_view extensions = format->extensions;
    return std::string(extensions.substr(0, extensions.find(' ')));
}

bool OutputOptions::Take(ArgReader& in) {
    if (auto q = in.Value("--quality")) {
        quality = ParseInt(*q, "--quality", 1, 100);
        // `quality` already holds the command's default, so its value cannot show whether the user
        // gave the option; Check needs to know that.
        quality_given = true;
    } else if (auto sampling = in.Value("--subsampling")) {
        if (*sampling == "420")
            chroma = IS3_CHROMA_420;
        else if (*sampling == "444")
            chroma = IS3_CHROMA_444;
        else
            throw UsageError("--subsampling takes 420 or 444, not '" + *sampling + "'");
    } else {
        return false;
    }
    return true;
}

void OutputOptions::Check(const IS3OutputFormat* format) const {
    const std::string name = format->name;
    if (quality_given && (format->flags & IS3_OUT_QUALITY) == 0)
        throw UsageError("--quality applies to JPEG, WebP, HEIC and AVIF output, not " + name);
    // The default value doubles as "not given", so chroma needs no flag of its own.
    if (chroma != IS3_CHROMA_DEFAULT && (format->flags & IS3_OUT_CHROMA) == 0)
        throw UsageError("--subsampling applies to JPEG, HEIC and AVIF output, not " + name);
    bool writable = false;
    std::string why;
    {
        // The kit's message is copied while the kit is still initialised; the block shuts it down
        // before the error is thrown.
        const KitUse kit;
        writable = _IS3CanWriteFormat(format) != 0;
        why = _IS3GetLastErrorMessage();
    }
    if (!writable)
        throw UsageError(name + " output needs an encoder this machine lacks: " + why);
}

std::string OutputOptionsHelp(int default_quality) {
    return "  --quality Q        JPEG, WebP, HEIC and AVIF quality 1 to 100 (default " +
           std::to_string(default_quality) +
           ")\n"
           "  --subsampling 420|444\n"
           "                     chroma sampling of JPEG, HEIC and AVIF output (default 444\n"
           "                     from quality 90 up, 420 below; WebP is always 420)\n";
}

bool SavePicture(COVImage& image, const std::string& path, const IS3OutputFormat* format,
                 const OutputOptions& options, std::string& reason) {
    // Taken before the save, since an older file under this name would otherwise pass for the new
    // one. An empty file counts as a failure too.
    const FileStamp before = StampOf(path);
    const bool opened = image.SaveAs(Wide(path), format, options.quality, options.chroma);
    // A save reports only that its file was opened; a write that failed leaves the old file (or
    // none) behind, which the file's stamp shows.
    const FileStamp after = StampOf(path);
    if (opened && after.exists && after.size > 0 && !(after == before))
        return true;
    // A refusal of the kit's (a picture too large for the format, an encoder's error) says
    // more than the state of the folder.
    const COVFailure& failure = image.GetLastFailure();
    // Failures to open or write, and those without a kit code, are explained from the path and the
    // system's error instead.
    reason = failure.KitError != 0 && failure.KitError != IS3_ERR_WRITE &&
                     failure.KitError != IS3_ERR_OPEN
                 ? FailureText(failure)
                 : WhyNotWritten(path, Utf8(failure.SystemError));
    return false;
}

} // namespace orvo
