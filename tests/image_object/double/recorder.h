// The recording test double of the imaging kit, the RAW decoder and the settings store: a
// library exporting the same names, which records every call with its arguments and answers
// from a script that a test sets up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace recorder {

// An argument as recorded: integers, doubles with their exact bits, texts (file names and keys
// as UTF-8; a source or destination is recorded as the name it was opened on), pointers.
using Value = std::variant<int64_t, double, std::string, const void*>;

struct Call {
    std::string name;
    std::vector<Value> args;

    int64_t Int(size_t i) const { return std::get<int64_t>(args.at(i)); }
    double Real(size_t i) const { return std::get<double>(args.at(i)); }
    const std::string& Text(size_t i) const { return std::get<std::string>(args.at(i)); }
    const void* Pointer(size_t i) const { return std::get<const void*>(args.at(i)); }
};

// A picture that the kit's reader or the decoder hands back: a new block of width x height x 3
// bytes, byte k holding (k + seed) & 0xFF. `buffer_pixels` allocates fewer pixels than declared,
// for declared sizes that must never be allocated.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t seed = 0;
    std::optional<uint64_t> buffer_pixels;
};

// What a file source opened on a name gives. A name absent from the script cannot be opened.
struct File {
    std::optional<Picture> kit_picture; // none: the kit opens the file but reads no picture
    uint32_t kit_error = 0;             // last error after a read that gave a picture
    uint32_t kit_full_width = 0;        // the size a read for a size says its picture shows
    uint32_t kit_full_height = 0;       // (0: the picture's own)
    std::optional<Picture> raw_picture; // none: the decoder reads nothing from it
    uint32_t raw_reported_width = 0;    // sizes the decoder writes when it reads nothing
    uint32_t raw_reported_height = 0;
    std::optional<Picture> raw_preview; // an RGB preview the decoder finds in the file
    uint32_t preview_turns = 0;         // its quarter turns to the right
    uint32_t raw_half_longer = 0;       // the longer side of a half-size decoding; 0: the
                                        // decoder does not take the file as RAW
    // The size of a full decoding, before its turn; 0: square, twice raw_half_longer.
    uint32_t raw_full_width = 0, raw_full_height = 0;
    // The kit's tag listing of the file; none: no EXIF data.
    std::optional<std::string> exif_listing;
};

struct Script {
    std::map<std::string, File> files;
    int resize_result = 1;
    int rotate_result = 1;
    int unsharp_result = 1;
    bool open_dest = true;
    int write_result = 1;
    int close_dest_result = 1;
    // The RAW cache entries recorded: cache path -> key (KeyOf).
    std::map<std::string, std::string> cache_keys;
};

// Clears the calls and restores the default script and state.
void Reset();
// Clears the calls alone.
void ClearCalls();
Script& GetScript();

const std::vector<Call>& Calls();
std::vector<std::string> Names();
std::vector<Call> CallsOf(const std::string& name);

// The cache path the double's settings store gives for a RAW file's name.
std::string CachePathOf(const std::string& raw_name);
// The key the double's settings store gives for a RAW file of the script decoded with these
// settings (the defaults: flag word 52, brightness 10, contrast 6).
std::string KeyOf(const std::string& raw_name, uint32_t flags = 52, int32_t brightness = 10,
                  int32_t contrast = 6);
// The key of a RAW file's state alone, which a lookup asks for unless the settings follow.
std::string StateKeyOf(const std::string& raw_name);

// Kit file sources open now, kit initialisations not yet ended, decoder sessions running.
int OpenSources();
int KitInitCount();
int DecoderSessions();

} // namespace recorder
