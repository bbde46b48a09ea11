// The base of the tool's tests: a scratch folder, and runs of the tool whose settings file and
// RAW cache live in that folder, so that no test reads or writes the user's.
#pragma once

#include "fixtures.h"
#include "run_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tool_test {

class ToolTest : public ::testing::Test {
protected:
    Result Run(const std::vector<std::string>& args) {
        return RunTool(args, "",
                       {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir / "config",
                        "XDG_CACHE_HOME=" + dir / "cache"});
    }
    // Writes `bytes` to a file of the scratch folder and returns its path.
    std::string Put(const std::string& name, const std::string& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }

    TempDir dir;
};

// Lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

} // namespace tool_test
