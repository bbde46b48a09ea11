// The shared corpus: every real camera photo against the fields that the reader's rules give
// from an independent walk of its bytes (checked against exiftool's values by the script that
// writes the expectations), and every broken file read without a crash, a hang or a leak.
#include "exif_reader/ExifInfo.h"
#include "platform/win32/code_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs ExifInfo over a shared folder of camera files and holds the results against tables written
// beforehand. ReadTable turns such a table into rows, FilesUnder lists what is on disk, and both
// spell a file by its path below kCorpus, so the two can be matched as plain strings. For real
// photos the match is strict in both directions: a file without a row fails, and so does a row
// without a file. Known differences are listed in kDisagreements, and an entry that no longer
// applies fails as well. Broken files need no row and are then held just to a few general rules.
const fs::path kCorpus = fs::path(ORVO_SHARED_DIR) / "corpus";

// Where this reader and the expectations differ, each for a reason of the file's own.
struct Disagreement {
    // Path below the corpus folder with forward slashes, compared as text with the first column of
    // the table.
    const char* file;
    const char* field; // "ParseFile" when the scan itself fails
    const char* reason;
};

// An entry has to be met during the real-photo test, otherwise that test fails at its end. An
// entry with "*" is met as soon as one field of its file differs.
constexpr Disagreement kDisagreements[] = {
    {"real/digicam_corpus/POL_0136.JPG", "ParseFile",
     "seven 0xFF fill bytes before an APP3 marker; the scanner allows six"},
    {"real/exiftool/ExifTool.jpg", "ParseFile",
     "more than 20 retained sections (APPn of many kinds) before the start of scan"},
    {"real/digicam_corpus/IMGP6668.JPG", "*",
     "IFD0 at offset 10: the first directory is read right after the header, at offset 8, "
     "where the two padding bytes and IFD0 make no valid directory (block rejected)"},
    {"real/easyexif/lukas12p.jpg", "m_IsoSpeed",
     "ISO SHORT with a count of 0: its value field holds 0, so no ISO (exiftool shows none)"},
};

// A field "*" explains every field of its file.
const Disagreement* Explained(const std::string& file, const std::string& field) {
    for (const Disagreement& d : kDisagreements)
        if (file == d.file && (field == d.field || std::string(d.field) == "*"))
            return &d;
    return nullptr;
}

// Undoes backslash escapes within one field. A character without a special meaning stands for
// itself, so two backslashes give one.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept, which also keeps
        // the read of the next character inside the string.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        // A question mark without a backslash stays as it is; the tests look for that plain form
        // in the scan-result column.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == '?' ? '\x01' : c;
    }
    return out;
}

// Lines of tab-separated fields, unescaped; "\?" (a field no walk can predict) becomes "\x01".
std::vector<std::vector<std::string>> ReadTable(const fs::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string f; std::getline(ss, f, '\t');)
            fields.push_back(Unescape(f));
        // getline yields no field after a final tab, so an empty last field is added here. Without
        // it a photo with an empty last column would give 10 fields instead of 11.
        if (line.back() == '\t')
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// Folder names stay in the result, as in "real/exiftool/ExifTool.jpg". The set is sorted, so files
// come in the same order whatever order the directory is listed in.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(kCorpus / folder))
        if (e.is_regular_file())
            files.insert(e.path().lexically_relative(kCorpus).generic_string());
    return files;
}

std::wstring WideName(const std::string& relative) {
    return platform::AnsiToWide((kCorpus / relative).string());
}

TEST(Corpus, RealPhotosGiveTheFieldsOfTheirBytes) {
    if (!fs::exists(kCorpus / "real"))
        GTEST_SKIP() << "the shared corpus is not here: " << kCorpus;
    if (!fs::exists(EXIF_REAL_EXPECTED))
        GTEST_SKIP() << "no expectations were written: " << EXIF_REAL_EXPECTED;

    // The order here, in got below and in table columns 2 to 10 must be the same, since one index
    // runs through all three.
    const char* names[] = {"m_Arpature", "m_ShutterSpeed", "m_Camera", "m_flash",   "m_FocalLength",
                           "m_IsoSpeed", "m_Orientation",  "m_date",   "m_Comments"};
    std::set<std::string> unchecked = FilesUnder("real");
    std::set<std::pair<std::string, std::string>> seen;
    int agreed = 0;
    for (const auto& row : ReadTable(EXIF_REAL_EXPECTED)) {
        ASSERT_EQ(row.size(), 11u) << row[0];
        const std::string& file = row[0];
        // erase returns 0 for a file that is not on disk and also for a second row about the same
        // file, so both stop the test.
        ASSERT_EQ(unchecked.erase(file), 1u) << file << " is not in the corpus";

        ExifInfo e;
        const bool ok = e.ParseFile(WideName(file));
        if (row[1] != "?") {
            EXPECT_EQ(ok, row[1] == "1") << file << ": the scan's result differs from the walk's";
        }
        // A failed scan needs its own "ParseFile" entry or a "*" one, and the fields of that file
        // are not compared.
        if (!ok) {
            EXPECT_NE(Explained(file, "ParseFile"), nullptr) << file << ": ParseFile false";
            seen.insert({file, "ParseFile"});
            continue;
        }
        const std::wstring got[] = {e.m_Arpature,
                                    e.m_ShutterSpeed,
                                    e.m_Camera,
                                    e.m_flash,
                                    e.m_FocalLength,
                                    e.m_IsoSpeed,
                                    std::to_wstring(e.m_Orientation),
                                    e.m_date,
                                    e.m_Comments};
        for (int i = 0; i < 9; ++i) {
            const std::string ours = platform::WideToAnsi(got[i]);
            if (ours == row[2 + i]) {
                ++agreed;
                continue;
            }
            // The difference is noted under its field and under "*", so that either form of list
            // entry counts as met in the check at the end.
            seen.insert({file, names[i]});
            seen.insert({file, "*"});
            EXPECT_NE(Explained(file, names[i]), nullptr)
                << file << " " << names[i] << ": ours \"" << ours << "\", expected \"" << row[2 + i]
                << "\"";
        }
    }
    // The message is evaluated just when the check fails, so begin() is not dereferenced on an
    // empty set.
    EXPECT_TRUE(unchecked.empty())
        << unchecked.size() << " files have no expectations, such as " << *unchecked.begin();
    for (const Disagreement& d : kDisagreements)
        EXPECT_TRUE(seen.count({d.file, d.field}))
            << d.file << " " << d.field << " agrees now: drop it from the list";
    RecordProperty("fields_agreed", agreed);
}

TEST(Corpus, BrokenFilesAreReadWithoutHarm) {
    if (!fs::exists(kCorpus / "malformed"))
        GTEST_SKIP() << "the shared corpus is not here: " << kCorpus;
    const fs::path expected = fs::path(EXIF_REAL_EXPECTED).parent_path() / "malformed_expected.tsv";
    std::map<std::string, std::string> results;
    // If the table cannot be opened there are no rows, and the loop below still runs with its
    // general checks.
    for (const auto& row : ReadTable(expected))
        results[row[0]] = row.at(1);

    for (const std::string& file : FilesUnder("malformed")) {
        ExifInfo e;
        const bool ok = e.ParseFile(WideName(file));
        const auto it = results.find(file);
        if (it != results.end() && it->second != "?") {
            EXPECT_EQ(ok, it->second == "1") << file;
        }
        // A failed read must leave these fields empty, while a successful one must have decided
        // the flash, even for a photo that does not mention it.
        if (!ok) {
            EXPECT_EQ(e.m_Camera, L"") << file;
            EXPECT_EQ(e.m_flash, L"") << file;
        } else {
            EXPECT_TRUE(e.m_flash == L"Yes" || e.m_flash == L"No") << file;
        }
    }
}

} // namespace
