/*
 * Picks an output name for each picture by trying candidates against two sets: the normalized
 * paths already spoken for, and the device and inode numbers of the pictures. Chosen names join
 * the first set, so earlier pictures win the plain name.
 */
#include "batch/thumb_names.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace orvo {

namespace {

namespace fs = std::filesystem;

// A path as one absolute, lexically normal text, so that two spellings of a name compare equal.
std::string Normal(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? fs::path(path) : absolute).lexically_normal().native();
}

using Identity = std::pair<dev_t, ino_t>;

// stat follows links, so a link and its target give the same pair; false when nothing can be
// reached at the path.
bool IdentityOf(const std::string& path, Identity& id) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

} // namespace

std::vector<std::string> ThumbnailNames(const std::vector<std::string>& pictures,
                                        const std::string& dir, const std::string& ext) {
    std::set<std::string> taken;
    std::set<Identity> picture_files;
    for (const std::string& picture : pictures) {
        taken.insert(Normal(picture));
        if (Identity id; IdentityOf(picture, id))
            picture_files.insert(id);
    }
    // A file left by an earlier run does not block its name, so a rerun over the same pictures
    // arrives at the same names.
    const auto free = [&](const std::string& name) {
        Identity id;
        return !taken.contains(Normal(name)) &&
               !(IdentityOf(name, id) && picture_files.contains(id));
    };
    std::vector<std::string> names;
    names.reserve(pictures.size());
    for (const std::string& picture : pictures) {
        const std::string stem = (fs::path(dir) / fs::path(picture).stem()).native();
        std::string name = stem + ext;
        // With ".jpg", a/x.png and b/x.tif become x.jpg and x-2.jpg.
        for (unsigned n = 2; !free(name); ++n)
            name = stem + "-" + std::to_string(n) + ext;
        taken.insert(Normal(name));
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace orvo
