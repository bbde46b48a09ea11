// The command line: help, usage errors and their exit status 2, settings that cannot be used.
#include "tool_test.h"

namespace tool_test {
namespace {

using ::testing::HasSubstr;

// Runs the tool as a user would and checks its exit status, standard output and standard error,
// never calling its parser directly. Each test gets its own scratch folder from the fixture, puts
// input pictures and settings files there, and passes their paths as arguments. Refusals must end
// with status 2 and name what was wrong; accepted settings and help must end with 0. Messages are
// matched as fragments, so wording around them may change freely.
class ToolUsage : public ToolTest {};

TEST_F(ToolUsage, EveryCommandHasHelp) {
    for (const char* command : {"info", "tags", "convert", "rotate", "histogram", "thumbs"}) {
        const Result r = Run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        // The command's own name must follow "usage: orvo ", so the general text, which says
        // "usage: orvo COMMAND", would not pass for it.
        EXPECT_THAT(r.out, HasSubstr(std::string("usage: orvo ") + command)) << command;
        EXPECT_THAT(r.out, HasSubstr("example: orvo ")) << command;
    }
    // Help that is asked for goes to standard output with status 0; a run with no arguments at all
    // is a mistake, the first row of the table below.
    const Result overview = Run({"--help"});
    EXPECT_EQ(overview.status, 0);
    EXPECT_THAT(overview.out, HasSubstr("thumbs"));
}

TEST_F(ToolUsage, MistakesExitWithTwoAndSayWhat) {
    const std::string jpg = Put("a.jpg", CameraJpeg(16, 16));
    // Each row pairs one command line with a fragment of its message. The picture named in the
    // rows does exist, so a refusal comes from the arguments and not from a missing input.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "usage: orvo COMMAND"},
        {{"develop", jpg}, "unknown command 'develop'"},
        {{"info"}, "no file or folder given"},
        {{"info", "--colour", jpg}, "unknown option --colour"},
        {{"tags"}, "no file or folder given"},
        {{"convert", jpg}, "needs IN and OUT"},
        {{"convert", jpg, dir / "out.gif"}, "cannot tell the format"},
        {{"convert", jpg, dir / "o.png", "--quality", "80"}, "--quality applies to JPEG"},
        {{"convert", jpg, dir / "o.jpg", "--fit", "0"}, "--fit: '0' is not a whole number"},
        {{"convert", jpg, dir / "o.jpg", "--fit"}, "option --fit needs a value"},
        {{"convert", jpg, dir / "o.jpg", "--rotate", "up"}, "--rotate takes right or left"},
        {{"convert", jpg, dir / "o.jpg", "--sharpen", "50", "300", "2"}, "RADIUS: '300'"},
        {{"convert", jpg, dir / "o.jpg", "--undo-resize"}, "--undo-resize needs an earlier"},
        {{"rotate", jpg}, "say --right, --left or --auto"},
        {{"rotate", "--right", "--left", jpg}, "one of --right, --left and --auto"},
        {{"histogram", jpg, "--plot", dir / "h.jpg"}, "writes a PNG file"},
        {{"histogram", jpg, "--plot", dir / "h.png", "--size", "10x10"}, "--size WIDTH"},
        {{"thumbs", jpg, "--fit", "64"}, "--out DIR is needed"},
        {{"thumbs", jpg, "--out", dir / "t"}, "--fit N is needed"},
        {{"thumbs", jpg, "--out", dir / "t", "--fit", "64", "--format", "gif"},
         "--format takes jpg|png|tif|psd|webp|heic|avif"},
        {{"thumbs", jpg, "--out", dir / "t", "--fit", "64", "--format", "png", "--quality", "9"},
         "--quality applies to JPEG, WebP, HEIC and AVIF"},
        {{"convert", jpg, dir / "o.webp", "--subsampling", "444"},
         "--subsampling applies to JPEG, HEIC and AVIF output, not WebP"},
        {{"convert", jpg, dir / "o.jpg", "--subsampling", "422"}, "takes 420 or 444"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // All rows share one folder, so a single look after the loop covers every row that names o.jpg
    // as its output.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.jpg"));
}

TEST_F(ToolUsage, SettingsFileThatCannotBeUsedStopsBeforeAnyWork) {
    const std::string jpg = Put("a.jpg", CameraJpeg(16, 16));
    // The first line is valid and the second has no "=", so one good setting does not save the
    // file.
    const std::string bad_line = Put("bad.conf", "RAWAutoWB=true\nthis is no setting\n");
    Result r = Run({"convert", jpg, dir / "o.png", "--config", bad_line});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("settings file"));
    EXPECT_THAT(r.err, HasSubstr("bad.conf"));

    const std::string bad_number = Put("number.conf", "RAWContrast=high\n");
    r = Run({"thumbs", jpg, "--out", dir / "t", "--fit", "8", "--config", bad_number});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("RAWContrast"));

    // This path was never written: a settings file named by --config must exist, whereas the
    // user's own may be absent, as the runs with --set below show.
    r = Run({"histogram", jpg, "--config", dir / "missing.conf"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("missing.conf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
}

TEST_F(ToolUsage, SettingsAreCheckedAlikeInFilesAndOnTheCommandLine) {
    const std::string jpg = Put("a.jpg", CameraJpeg(16, 16));
    struct Case {
        const char* setting;
        const char* refusal; // "" when taken
    };
    // Refusals are cut where the rest of the message does not matter. 2147483648 is one more than
    // a signed 32-bit integer can hold, so it is refused although it is all digits.
    const Case cases[] = {
        {"RAWBrightnes=12", "unknown setting \"RAWBrightnes\" (known: EnableRAWCache,"},
        {"RAWBrightness=bright", "RAWBrightness is a whole number, not \"bright\""},
        {"RAWContrast=2147483648", "RAWContrast is a whole number, not \"2147483648\" (beyond"},
        {"RAWAutoWB=maybe", "RAWAutoWB is true or false (or yes/no, on/off, 1/0), not \"maybe\""},
        {"EnableRAWCache=", "EnableRAWCache is true or false"},
        {"EnableRAWCache=yes", ""},
        {"RAWConvertSmall=OFF", ""},
        {"RAWAutoWB=1", ""},
        {"RAWCacheFolder= /x ", ""}, // key and value lose their blanks, as in the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string file = Put("s.conf", std::string("# settings\n") + c.setting + "\n");
        const Result by_set = Run({"histogram", jpg, "--set", c.setting});
        const Result by_file = Run({"histogram", jpg, "--config", file});
        if (*c.refusal == '\0') {
            EXPECT_EQ(by_set.status, 0) << by_set.err;
            EXPECT_EQ(by_file.status, 0) << by_file.err;
            continue;
        }
        EXPECT_EQ(by_set.status, 2);
        EXPECT_EQ(by_file.status, 2);
        // Both routes must give the same refusal, and only the prefix tells them apart: "--set: "
        // here, the file's path and line number there.
        EXPECT_THAT(by_set.err, HasSubstr("--set: " + std::string(c.refusal)));
        EXPECT_THAT(by_file.err, HasSubstr(file + ":2: " + c.refusal));
    }
    // A zero byte in a value is shown, and the message goes on after it.
    const std::string nul =
        Put("nul.conf", std::string("RAWCacheFolder=/x\0y\nRAWAutoWB=true\n", 35));
    // The length given above keeps the text from ending at its zero byte: 20 bytes for the first
    // line and 15 for the second, line feeds included, make 35.
    const Result r = Run({"histogram", jpg, "--config", nul});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(nul + ":1: RAWCacheFolder cannot hold a control character: "
                                       "\"/x\\x00y\"\n"));
}

TEST_F(ToolUsage, UserSettingsFileIsReadWhenPresent) {
    const std::string jpg = Put("a.jpg", CameraJpeg(16, 16));
    // Run sets XDG_CONFIG_HOME to the scratch folder's "config", so this is where the tool looks
    // for the user's settings.
    std::filesystem::create_directories(dir / "config/orvo");
    Put("config/orvo/settings.conf", "RAWBrightness=not a number\n");
    const Result r = Run({"histogram", jpg});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("settings.conf"));
    // A --config of its own replaces the user's file.
    Put("good.conf", "RAWBrightness=12\n");
    // The faulty settings.conf is still in place, so status 0 shows that its bad value no longer
    // counts.
    EXPECT_EQ(Run({"histogram", jpg, "--config", dir / "good.conf"}).status, 0);
}

} // namespace
} // namespace tool_test
