/*
 * Exposes the RAW settings store to Python as the class Settings. A new object is filled in
 * layers: the file if one is given, then the tool's defaults, then the keywords. Python values are
 * turned into text first, and both the keywords and later item assignments go through one checked
 * setter. Other calls get at the store through StoreOf, which shares ownership with the Python
 * object.
 */
#include "settings.h"

#include "binding.h"
#include "errors.h"

#include "photo/settings.h"
#include "terminal/terminal_text.h"

#include "platform/settings_store/settings_keys.h"
#include "platform/win32/errors.h"

#include <pybind11/stl.h>

namespace orvo::python {

namespace {

// Throws for an unknown key instead of returning null, so callers can use the result without a
// test.
const settings_store::Key& KeyOf(const std::wstring& key) {
    const settings_store::Key* found = settings_store::FindKey(key);
    if (found == nullptr)
        throw Failure(Kind::Settings, "", settings_store::WhyNotSetting(key, L""));
    return *found;
}

// A Python value as the text a settings file holds: booleans as true/false, numbers in decimal.
std::wstring SettingText(const py::handle& value) {
    // Must come before the int test: Python's bool is a subclass of int, and True would otherwise
    // become "True" instead of "true".
    if (py::isinstance<py::bool_>(value))
        return value.cast<bool>() ? L"true" : L"false";
    // Goes through Python's own str, so an integer too large for a C++ type still arrives as
    // digits for the key's check to judge.
    if (py::isinstance<py::int_>(value))
        return Wide(py::str(value).cast<std::string>());
    if (py::isinstance<py::str>(value))
        return Wide(value.cast<std::string>());
    if (py::hasattr(value, "__fspath__"))
        return Wide(py::module_::import("os").attr("fsdecode")(value).cast<std::string>());
    throw py::type_error("a setting is a bool, an int, a str or a path");
}

// The check comes before the write, so a refused value leaves the store as it was. A refusal and
// an error from the store both surface as the Settings kind.
void Set(ConfigManager& store, const std::wstring& key, const std::wstring& value) {
    if (const std::string why = settings_store::WhyNotSetting(key, value); !why.empty())
        throw Failure(Kind::Settings, "", why);
    try {
        store.SetString(key, value);
    } catch (const platform::Error& e) {
        throw Failure(Kind::Settings, "", e.what());
    }
}

Settings Make(const py::object& path, const py::kwargs& keys) {
    Settings s;
    if (!path.is_none()) {
        const std::string name = PathArg(path);
        try {
            py::gil_scoped_release unlocked;
            // The GIL is taken back when this block unwinds, before a handler below runs. An
            // IOError is classed by the state of the file, with FileError when that state explains
            // nothing; other platform errors count as bad settings.
            s.store->Load(Wide(name));
        } catch (const platform::IOError& e) {
            const Kind kind = KindOfFile(name);
            throw Failure(kind == Kind::Other ? Kind::FileError : kind, "", e.what());
        } catch (const platform::Error& e) {
            throw Failure(Kind::Settings, "", e.what());
        }
    }
    // Runs with or without a file, and before the keywords so that they have the last word.
    SetToolDefaults(*s.store);
    for (const auto& [key, value] : keys)
        Set(*s.store, Wide(key.cast<std::string>()), SettingText(value));
    return s;
}

} // namespace

// pybind11 passes None as a null pointer; that case gets a new store built as Settings() would
// build it.
std::shared_ptr<ConfigManager> StoreOf(const Settings* settings) {
    return settings != nullptr ? settings->store : Make(py::none(), py::kwargs()).store;
}

void RegisterSettings(py::module_& m) {
    py::class_<Settings>(m, "Settings", R"doc(
The settings store that RAW files are read with: the keys of a settings file (EnableRAWCache,
RAWConvertSmall, RAWAutoWB, RAWBrightness, RAWContrast, RAWCacheFolder, RAWExtensions).

Settings(path=None, **keys) reads the settings file at path when one is given, then sets each
keyword (bool, int, str or path). Without RAWExtensions, every camera RAW name LibRaw reads takes
the RAW road and a RAW cache file serves only the settings that decoded it, as in the orvo
tool. An unknown key or a value not of its key's kind raises
orvo.SettingsError. Images keep the store they were loaded with.)doc")
        .def(py::init(&Make), py::arg("path") = py::none())
        .def(
            "__getitem__",
            [](const Settings& s, const std::string& key) {
                const std::wstring name = Wide(key);
                // Looked up before the read, so a misspelt key raises instead of yielding a value,
                // and its default is at hand for a key that is unset.
                const settings_store::Key& k = KeyOf(name);
                return Utf8(s.store->GetString(name, std::wstring(k.default_value)));
            },
            py::arg("key"),
            "The value of a key as a settings file holds it (its default when unset).")
        .def(
            "__setitem__",
            [](Settings& s, const std::string& key, const py::object& value) {
                // Changes the shared store itself, not a copy, so other holders of it see the new
                // value.
                Set(*s.store, Wide(key), SettingText(value));
            },
            py::arg("key"), py::arg("value"),
            "Sets a key (bool, int, str or path), checked as a settings file's line is.")
        .def(
            "save",
            [](const Settings& s, const py::object& path) {
                const std::string name = PathArg(path);
                try {
                    py::gil_scoped_release unlocked;
                    s.store->Save(Wide(name));
                } catch (const platform::Error& e) {
                    throw Failure(Kind::FileError, "", e.what());
                }
            },
            py::arg("path"), "Writes the settings to a settings file, replacing it whole.")
        .def_static(
            "keys",
            [] {
                std::vector<std::string> names;
                for (const settings_store::Key* key : settings_store::kKeys)
                    names.push_back(Utf8(key->name));
                return names;
            },
            "The keys a settings store holds.");
}

} // namespace orvo::python
