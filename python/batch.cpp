// orvo.ThumbsPlan, orvo.write_thumbnails and orvo.find_pictures: the tool's batch of thumbnails
// into a folder (its names, tree, index and up-to-date rule) for a front end whose thumbnails are
// made by other processes. The plan holds the folder's index and lock; a writer makes a picture's
// thumbnails as temporary files beside their places, and the plan records each one and renames
// it into place, as `orvo thumbs` does in one process.
#include "binding.h"
#include "errors.h"
#include "output_args.h"

#include "batch/files.h"
#include "batch/output_write.h"
#include "batch/stale_temporaries.h"
#include "batch/thumbs_plan.h"
#include "commands/file_listing.h"
#include "photo/settings.h"

#include "platform/win32/temp_file.h"

#include <pybind11/stl.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace orvo::python {

namespace {

// The options of a batch as a dict of the names of orvo.thumbnail's keywords, with `fit` and
// `fill` as `orvo thumbs` takes them ("256,1440", "200x200"): a plan and its writers read the
// same dict.
ThumbnailOptions OptionsOf(const py::dict& given) {
    std::string fit, fill, format = "jpg";
    py::object quality = py::none(), subsampling = py::none();
    bool full_decode = false, keep_orientation = false, keep_profile = false, strip = false;
    for (const auto& [key, value] : given) {
        const std::string name = py::str(key);
        if (name == "fit") {
            fit = value.cast<std::string>();
        } else if (name == "fill") {
            fill = value.cast<std::string>();
        } else if (name == "format") {
            format = value.cast<std::string>();
        } else if (name == "quality") {
            quality = py::reinterpret_borrow<py::object>(value);
        } else if (name == "subsampling") {
            subsampling = py::reinterpret_borrow<py::object>(value);
        } else if (name == "full_decode") {
            full_decode = value.cast<bool>();
        } else if (name == "keep_orientation") {
            keep_orientation = value.cast<bool>();
        } else if (name == "keep_profile") {
            keep_profile = value.cast<bool>();
        } else if (name == "strip") {
            strip = value.cast<bool>();
        } else {
            throw py::type_error("no thumbnail option \"" + name + "\"");
        }
    }
    ThumbnailOptions options = ThumbnailArgs(format, quality, subsampling, full_decode,
                                             keep_orientation, keep_profile, strip);
    try {
        if (!fit.empty())
            ParseBoxSizes(fit, "fit", BoxSize::Kind::Fit, options.sizes);
        if (!fill.empty())
            ParseBoxSizes(fill, "fill", BoxSize::Kind::Fill, options.sizes);
    } catch (const UsageError& e) {
        throw py::value_error(e.what());
    }
    if (options.sizes.empty())
        throw py::value_error("a size is needed: fit=\"N\" (or \"WxH\", a list apart by commas) "
                              "or fill=\"WxH\"");
    return options;
}

// The tool's defaults with no settings file, so that a plan names, and records the options of,
// the pictures as orvo thumbs does.
ConfigManager& Store() {
    thread_local ConfigManager cfg;
    thread_local const bool ready = (SetToolDefaults(cfg), true);
    (void)ready;
    return cfg;
}

class Plan {
public:
    Plan(const std::vector<py::object>& paths, const py::object& out, const py::dict& options,
         bool recursive, bool force)
        : options_(OptionsOf(options)) {
        std::vector<std::string> names;
        for (const py::object& path : paths)
            names.push_back(PathArg(path));
        const std::string folder = PathArg(out);
        py::gil_scoped_release unlocked;
        std::string reason;
        try {
            if (!PlanThumbs(names, recursive, folder, options_, force, Store(), plan_, reason)) {
                const Kind kind = KindOfFile(folder);
                throw Failure(kind == Kind::Other ? Kind::FileError : kind, folder, reason);
            }
        } catch (const UsageError& e) {
            throw py::value_error(e.what());
        }
    }

    // (file, outputs, make, status, reason) of each picture: status "to make", "up to date", or
    // "failed" with the reason (a refused name).
    std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<bool>, std::string,
                           std::optional<std::string>>>
    Pictures() const {
        Open();
        std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<bool>,
                               std::string, std::optional<std::string>>>
            pictures;
        for (size_t i = 0; i < plan_.jobs.size(); ++i) {
            const ThumbsJob& job = plan_.jobs[i];
            pictures.emplace_back(
                plan_.batch.list.files[i], plan_.Outputs(i), job.make, ThumbStatusName(job.status),
                job.reason.empty() ? std::nullopt : std::optional<std::string>(job.reason));
        }
        return pictures;
    }

    std::vector<std::pair<std::string, std::string>> Failures() const {
        std::vector<std::pair<std::string, std::string>> failures;
        for (const FileFailure& f : plan_.batch.list.failures)
            failures.emplace_back(f.file, f.reason);
        return failures;
    }

    size_t NotWanted() const { return plan_.batch.list.not_wanted; }

    // Records the temporary file written for thumbnail `size` of picture `picture` and renames
    // it into place; None when done, else the reason.
    std::optional<std::string> PutInPlace(size_t picture, size_t size,
                                          const std::string& temporary) {
        Open();
        if (picture >= plan_.jobs.size() || size >= options_.sizes.size())
            throw py::index_error("no such picture or size in the plan");
        const ThumbsJob& job = plan_.jobs[picture];
        const std::string& output = plan_.Outputs(picture)[size];
        // Only a temporary beside its output: a name from elsewhere is never renamed.
        if (std::filesystem::path(temporary).parent_path() !=
                std::filesystem::path(output).parent_path() ||
            !platform::IsTempFileName(std::filesystem::path(temporary).filename().native()))
            throw py::value_error(temporary + " is not a temporary file of " + output);
        py::gil_scoped_release unlocked;
        std::string why =
            orvo::PutInPlace(*plan_.batch.index, plan_.Source(picture), job.source_mark, output,
                             temporary, plan_.Options(picture, size));
        if (why.empty())
            return std::nullopt;
        return output + ": " + why;
    }

    // Removes the temporaries left beside the thumbnails to make, by writers that stopped
    // before theirs were put in place.
    void RemoveTemporaries() {
        Open();
        std::vector<std::string> outputs;
        for (const size_t i : plan_.to_make)
            for (const std::string& output : plan_.Outputs(i))
                outputs.push_back(output);
        py::gil_scoped_release unlocked;
        RemoveTemporariesOf(outputs);
    }

    // Closes the index (rewriting it without superseded records) and frees the folder's lock.
    void Close() {
        py::gil_scoped_release unlocked;
        plan_.batch.index.reset();
    }

private:
    void Open() const {
        if (!plan_.batch.index)
            throw py::value_error("the plan is closed");
    }

    ThumbnailOptions options_;
    ThumbsPlan plan_;
};

// Makes the thumbnails of `path` whose `make` is true as temporary files beside `outputs`: the
// temporaries (None for a size not made) and None, or those made before a failure and its
// reason.
std::pair<std::vector<std::optional<std::string>>, std::optional<std::string>>
WriteThumbnails(const py::object& path, const std::vector<std::string>& outputs,
                const std::vector<bool>& make, const py::dict& given) {
    const ThumbnailOptions options = OptionsOf(given);
    if (outputs.size() != options.sizes.size() || make.size() != options.sizes.size())
        throw py::value_error("one output and one make flag per size are needed");
    const std::string name = PathArg(path);
    static std::once_flag memory;
    std::call_once(memory, KeepFreedMemory);
    std::vector<std::optional<std::string>> temporaries(outputs.size());
    std::string reason;
    {
        py::gil_scoped_release unlocked;
        try {
            ImageSession image(Store());
            reason = MakeThumbnails(image, name, options, make, [&](size_t s, COVImage& picture) {
                std::string temporary;
                const std::string why = WriteTemporaryBeside(
                    outputs[s],
                    [&](const std::string& file, std::string& r) {
                        return SavePicture(picture, file, options.format, options.output, r);
                    },
                    temporary);
                if (!why.empty())
                    return outputs[s] + ": " + why;
                temporaries[s] = temporary;
                return std::string();
            });
        } catch (const std::exception& e) {
            reason = e.what(); // out of memory, or the platform's error
        }
    }
    return {temporaries, reason.empty() ? std::nullopt : std::optional<std::string>(reason)};
}

// The files named and, with `recursive`, the pictures of the folders' trees, as `orvo info -r`
// reads them: (files, [(path, reason)], files left out by their names).
std::tuple<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>, size_t>
FindPictures(const std::vector<py::object>& paths, bool recursive) {
    FileListing listing;
    listing.recursive = recursive;
    for (const py::object& path : paths)
        listing.paths.push_back(PathArg(path));
    FileList list;
    {
        py::gil_scoped_release unlocked;
        list = PicturesOf(listing);
    }
    std::vector<std::pair<std::string, std::string>> failures;
    for (const FileFailure& f : list.failures)
        failures.emplace_back(f.file, f.reason);
    return {list.files, failures, list.not_wanted};
}

} // namespace

void RegisterBatch(py::module_& m) {
    py::class_<Plan>(m, "ThumbsPlan", R"doc(
The plan of a batch of thumbnails into a folder, as `orvo thumbs` makes it before any thumbnail:
the folder made and locked, its index open, every picture's thumbnails named (the tree kept
below a folder read with recursive, NAME-2... for a name taken) and each one found up to date,
to make, or refused. options: a dict of fit ("256,1440"), fill ("200x200"), format, quality,
subsampling, full_decode, keep_orientation, keep_profile and strip, as orvo.thumbnail takes
them; force
makes every thumbnail again. The lock is held until close().)doc")
        .def(py::init<const std::vector<py::object>&, const py::object&, const py::dict&, bool,
                      bool>(),
             py::arg("paths"), py::arg("out"), py::arg("options"), py::kw_only(),
             py::arg("recursive") = false, py::arg("force") = false)
        .def("pictures", &Plan::Pictures,
             "(file, outputs, make, status, reason) per picture; status \"to make\", "
             "\"up to date\" or \"failed\"")
        .def_property_readonly("failures", &Plan::Failures,
                               "(path, reason) of each path that gave no picture")
        .def_property_readonly("not_wanted", &Plan::NotWanted,
                               "files of the trees left out by their names")
        .def("put_in_place", &Plan::PutInPlace, py::arg("picture"), py::arg("size"),
             py::arg("temporary"),
             "Records a temporary of write_thumbnails in the index and renames it into place; "
             "None when done, else the reason.")
        .def("remove_temporaries", &Plan::RemoveTemporaries,
             "Removes the temporaries left beside the thumbnails to make, whatever their age.")
        .def("close", &Plan::Close,
             "Closes the index (rewritten without superseded records) and frees the lock.")
        .def("__enter__", [](Plan& self) -> Plan& { return self; })
        .def("__exit__", [](Plan& self, const py::args&) { self.Close(); });
    m.def("write_thumbnails", &WriteThumbnails, py::arg("path"), py::arg("outputs"),
          py::arg("make"), py::arg("options"), R"doc(
Makes a picture's thumbnails as a ThumbsPlan names them, from one load, each as a temporary file
beside its output: (temporaries, reason), a temporary per size made (None for a size not to
make) and None, or those made before a failure and its reason.)doc");
    m.def("find_pictures", &FindPictures, py::arg("paths"), py::kw_only(),
          py::arg("recursive") = false, R"doc(
The files named and, with recursive, the pictures in the folders' trees, as `orvo info -r` reads
them: (files, [(path, reason)], count of files left out by their names).)doc");
}

} // namespace orvo::python
