// The trovix window's own command line: what it takes, and that --help and
// --version answer without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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

// What the window is asked to do: the search with its tab, a folder, the
// settings page, the toggle; an empty search text is one too.
TEST(StartOptions, WhatTheWindowIsAskedToDo) {
    std::string error;
    auto parsed = [&](std::vector<std::string_view> args) {
        auto options = parseStartOptions(args, error);
        EXPECT_TRUE(options) << error;
        return options.value_or(StartOptions{});
    };
    const StartOptions search = parsed({"--user", "--search", "tax 2024", "--tab", "Docs"});
    EXPECT_TRUE(search.user);
    EXPECT_EQ(search.search, "tax 2024");
    EXPECT_EQ(search.tab, "Docs");
    EXPECT_EQ(parsed({"--search="}).search, "");
    EXPECT_EQ(parsed({"--search", ""}).search, "");
    EXPECT_EQ(parsed({"--folder=/home/me/a, b"}).folder, "/home/me/a, b");
    EXPECT_TRUE(parsed({"--settings"}).settings);
    EXPECT_TRUE(parsed({"--toggle"}).toggle);
    const StartOptions none = parsed({});
    EXPECT_FALSE(none.search || none.folder || none.settings || none.toggle);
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
        {{"--search"}, "option --search needs a text"},
        {{"--search", "a", "--tab"}, "option --tab needs a tab name"},
        {{"--tab", "Docs"}, "--tab goes with --search"},
        {{"--folder="}, "option --folder needs a folder"},
        {{"--search", "a", "--toggle"}, "only one of --search, --folder, --settings and --toggle at a time"},
        {{"--folder", "/x", "--settings"}, "only one of --search, --folder, --settings and --toggle at a time"},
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

// Runs trovix with no display at all (or with the environment's changes of
// env after that): the answers must come before Qt starts.
Outcome runTrovix(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {}) {
    test::TempTree tree;
#ifdef _WIN32
    const std::filesystem::path program = test::besideThisProgram("trovix.exe");
#else
    const std::filesystem::path program = TROVIX_EXE;
#endif
    test::ProcessSetup setup;
    setup.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
    setup.env.insert(setup.env.end(), env.begin(), env.end());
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

// Folders (and so search texts) beyond ASCII reach trovix as UTF-8, on
// Windows through the wide command line: the error names them byte for byte.
TEST(TrovixProgram, OptionsBeyondAsciiArriveWhole) {
    const std::string folder = "/nonexistent/\xC3\xA9t\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F";  // /nonexistent/été 写真
    const std::vector<std::string> cases[] = {
        {"--dir", folder, "--search", "\xC3\xA9t\xC3\xA9"}, {"--folder", folder}, {"--folder=" + folder}};
    for (const auto& args : cases) {
        const Outcome run = runTrovix(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(run.out, "trovix: no such folder: " + folder + "\n") << ::testing::PrintToString(args);
    }
}

#ifndef _WIN32  // Windows always has its desktop (lacksDisplay below)
// Without a display, or with one that cannot be reached, trovix says so in
// one line and ends with 2: no abort, no list of Qt's plugins.
TEST(TrovixProgram, NoDisplayIsOneLineAndExitTwo) {
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const Outcome none = runTrovix({"--dir", folder});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, noDisplayText()) << none.out;

    const Outcome unreachable = runTrovix({"--dir", folder}, {{"DISPLAY", ":9876"}});
    EXPECT_EQ(unreachable.status, 2);
    EXPECT_EQ(unreachable.out, noDisplayText("could not connect to display :9876")) << unreachable.out;
}
#endif
#endif

#if defined(_WIN32) || defined(__APPLE__)
TEST(StartOptions, DisplayIsAlwaysThere) { EXPECT_FALSE(lacksDisplay({})); }
#else
TEST(StartOptions, DisplayIsLookedForInTheEnvironmentAndQtsOptions) {
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    EXPECT_TRUE(lacksDisplay({}));
    EXPECT_TRUE(lacksDisplay({"--user"}));
    EXPECT_FALSE(lacksDisplay({"-platform", "offscreen"}));
    for (const char* name : names) {
        setenv(name, "x", 1);
        EXPECT_FALSE(lacksDisplay({})) << name;
        setenv(name, "", 1);
        EXPECT_TRUE(lacksDisplay({})) << name;
        unsetenv(name);
    }
    for (std::size_t i = 0; i < saved.size(); ++i)
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    EXPECT_EQ(noDisplayText("why"),
              "trovix: cannot open its window without a display (why); on a machine without one, run it "
              "under xvfb-run: xvfb-run trovix\n");
}
#endif

}  // namespace
}  // namespace trovix
