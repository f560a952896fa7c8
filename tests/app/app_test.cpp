// The trovix window's own command line: what it takes, and that --help and
// --version answer without a display.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runprogram.h"
#include "startoptions.h"
#include "temptree.h"

namespace trovix {
namespace {

TEST(StartOptions, FolderChoicesAndQtsOwnOptions) {
    struct Case {
        std::vector<std::string_view> args;
        std::optional<std::string> dir;
        bool user, help, version;
    };
    const Case cases[] = {
        {{}, std::nullopt, false, false, false},
        {{"--user"}, std::nullopt, true, false, false},
        {{"--dir", "/srv/trovix"}, "/srv/trovix", false, false, false},
        {{"--dir=rel/dir"}, "rel/dir", false, false, false},
        {{"-platform", "offscreen", "--user"}, std::nullopt, true, false, false},  // Qt's options pass by
        {{"--help"}, std::nullopt, false, true, false},
        {{"-h"}, std::nullopt, false, true, false},
        {{"--version"}, std::nullopt, false, false, true},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parseStartOptions(c.args, error);
        ASSERT_TRUE(options.has_value()) << ::testing::PrintToString(c.args) << error;
        EXPECT_EQ(options->dir, c.dir) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options->user, c.user) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options->help, c.help) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options->version, c.version) << ::testing::PrintToString(c.args);
    }
}

TEST(StartOptions, UsageErrors) {
    struct Case {
        std::vector<std::string_view> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--dir"}, "option --dir needs a folder"},
        {{"--dir="}, "option --dir needs a folder"},
        {{"--dir", "/a", "--user"}, "--dir and --user cannot be combined"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseStartOptions(c.args, error).has_value()) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error, c.error);
    }
}

#ifdef TROVIX_EXE  // the window is built: run it
struct Outcome {
    int status = -1;
    std::string out;  // standard output, then standard error
};

// Runs trovix with no display at all: the answers must come before Qt starts.
Outcome runTrovix(const std::vector<std::string>& args) {
    test::TempTree tree;
#ifdef _WIN32
    const std::filesystem::path program = test::besideThisProgram("trovix.exe");
#else
    const std::filesystem::path program = TROVIX_EXE;
#endif
    test::ProcessSetup setup;
    setup.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
    const test::ProcessRun ran = test::runProgram(program, args, tree.root() / ".out", tree.root() / ".err", setup);
    Outcome run;
    run.status = ran.status;
    run.out = ran.failure.empty() ? tree.read(".out") + tree.read(".err") : ran.failure;
    return run;
}

TEST(TrovixProgram, HelpVersionAndErrorsNeedNoDisplay) {
    const Outcome help = runTrovix({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, std::string(startUsageText()));

    const Outcome version = runTrovix({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("trovix ", 0), 0u) << version.out;

    const Outcome missing = runTrovix({"--dir", "/nonexistent/trovix-folder"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out.rfind("trovix: no such folder: /nonexistent/trovix-folder\n", 0), 0u) << missing.out;

    const Outcome bad = runTrovix({"--dir"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out.rfind("trovix: option --dir needs a folder\nusage: trovix", 0), 0u) << bad.out;
}
#endif

}  // namespace
}  // namespace trovix
