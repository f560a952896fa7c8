#include "util/datafolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "temptree.h"
#include "util/fileio.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The per-user folder comes from HOME and XDG_DATA_HOME here; Windows takes
// APPDATA instead.

// Sets or unsets an environment variable for the test's lifetime.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataFolder, UserFolderFollowsXdgDataHomeElseHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"/data/me", "/home/me", "/data/me/trovix"},
        {nullptr, "/home/me", "/home/me/.local/share/trovix"},
        {"", "/home/me", "/home/me/.local/share/trovix"},
        {"relative/dir", "/home/me", "/home/me/.local/share/trovix"},  // a relative value is ignored
        {nullptr, nullptr, std::nullopt},
        {"/data/me", nullptr, "/data/me/trovix"},
    };
    for (const auto& c : cases) {
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        const auto folder = datafolder::userFolder();
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

#endif

TEST(DataFolder, TheInstalledSampleIsUnderTheExecutablesPrefix) {
    const fs::path sample = datafolder::installedSampleSettings();
    // This test program stands in some bin-like folder: the sample is two levels up.
    EXPECT_EQ(sample.filename(), "sample-settings.yaml");
    EXPECT_EQ(sample.parent_path().filename(), "trovix");
    EXPECT_EQ(sample.parent_path().parent_path().filename(), "share");
}

// The files that come with the program, installed, unpacked from the
// Windows zip (share/ beside the program) or in the build tree.
TEST(DataFolder, ShareFilesAreFoundInstalledUnpackedAndInTheBuildTree) {
    test::TempTree tree;
    const fs::path root = tree.root();
    const std::string sample = "trovix/sample-settings.yaml";
    const std::string manual = "doc/trovix/trovix.html";
    tree.file("usr/bin/trovix");
    tree.file("usr/share/" + sample, "installed");
    tree.file("build/src/app/trovix");
    tree.file("build/share/" + sample, "built");
    tree.file("unpacked/trovix-1.3.4/trovix.exe");
    tree.file("unpacked/trovix-1.3.4/share/" + manual, "in the zip");
    EXPECT_EQ(datafolder::shareFileFor(root / "usr/bin/trovix", sample), root / "usr/share" / sample);
    EXPECT_EQ(datafolder::shareFileFor(root / "build/src/app/trovix", sample), root / "build/share" / sample);
    EXPECT_EQ(datafolder::shareFileFor(root / "unpacked/trovix-1.3.4/trovix.exe", manual),
              root / "unpacked/trovix-1.3.4/share" / manual);
    // Installed wins over a share/ beside the program.
    tree.file("usr/bin/share/" + sample, "stray");
    EXPECT_EQ(datafolder::shareFileFor(root / "usr/bin/trovix", sample), root / "usr/share" / sample);
    // None: the installed place (on Windows the zip's), which a message may name.
#ifdef _WIN32
    EXPECT_EQ(datafolder::shareFileFor(root / "opt/bin/trovix", sample), root / "opt/bin/share" / sample);
#else
    EXPECT_EQ(datafolder::shareFileFor(root / "opt/bin/trovix", sample), root / "opt/share" / sample);
#endif
    EXPECT_EQ(datafolder::shareFileFor({}, sample), fs::path());
    // This test program runs from the build tree, which holds the sample.
    EXPECT_TRUE(fs::is_regular_file(datafolder::installedSampleSettings()))
        << datafolder::installedSampleSettings().string();
}

TEST(DataFolder, EnterMakesSeedsAndChangesIntoTheFolder) {
    test::TempTree tree;
    const fs::path seed = tree.file("installed/sample-settings.yaml", "tabs: {}\n");
    const fs::path root = tree.root();
    std::string error;

    // A new per-user folder: made, entered, seeded.
    ASSERT_TRUE(datafolder::enter(root / "user/trovix", true, seed, error)) << error;
    EXPECT_EQ(fs::current_path(), root / "user/trovix");
    EXPECT_EQ(tree.read("user/trovix/sample-settings.yaml"), "tabs: {}\n");

    // The user's own settings are never overwritten, nor is a sample they edited.
    tree.file("user/trovix/sample-settings.yaml", "edited");
    tree.file("user/trovix/settings.yaml", "mine");
    ASSERT_TRUE(datafolder::enter(root / "user/trovix", true, seed, error)) << error;
    EXPECT_EQ(tree.read("user/trovix/settings.yaml"), "mine");
    EXPECT_EQ(tree.read("user/trovix/sample-settings.yaml"), "edited");
    fs::remove(root / "user/trovix/sample-settings.yaml");
    ASSERT_TRUE(datafolder::enter(root / "user/trovix", true, seed, error)) << error;
    EXPECT_FALSE(fs::exists(root / "user/trovix/sample-settings.yaml"));  // settings.yaml is there

    // Without a seed the folder is still made: trovix starts with its placeholder tab.
    ASSERT_TRUE(datafolder::enter(root / "bare", true, root / "nowhere.yaml", error)) << error;
    EXPECT_TRUE(fs::is_empty(root / "bare"));

    // An explicit folder is used as it is: never made, never seeded.
    tree.folder("plain");
    ASSERT_TRUE(datafolder::enter(root / "plain", false, seed, error)) << error;
    EXPECT_EQ(fs::current_path(), root / "plain");
    EXPECT_TRUE(fs::is_empty(root / "plain"));
}

TEST(DataFolder, EnterFailsClearlyAndStaysWhereItWas) {
    test::TempTree tree;
    tree.file("a-file", "x");
    const fs::path before = fs::current_path();
    struct Case {
        fs::path folder;
        bool create;
        std::string error;
    };
    const Case cases[] = {
        {tree.root() / "missing", false, "no such folder: " + textOfPath(tree.root() / "missing")},
        {tree.root() / "a-file", false, "no such folder: " + textOfPath(tree.root() / "a-file")},
        {tree.root() / "a-file/below", true, "cannot make the folder " + textOfPath(tree.root() / "a-file/below")},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(datafolder::enter(c.folder, c.create, {}, error)) << c.folder;
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(fs::current_path(), before);
    }
}

#ifndef _WIN32
TEST(DataFolder, EnterChosenFollowsDirAndUser) {
    test::TempTree tree;
    tree.folder("explicit");
    const fs::path before = fs::current_path();
    std::string error;

    ASSERT_TRUE(datafolder::enterChosen(std::nullopt, false, error)) << error;  // a terminal: stay
    EXPECT_EQ(fs::current_path(), before);

    ASSERT_TRUE(datafolder::enterChosen(tree.path("explicit"), false, error)) << error;
    EXPECT_EQ(fs::current_path(), tree.root() / "explicit");

    {
        EnvVar xdg("XDG_DATA_HOME", nullptr);
        EnvVar home("HOME", tree.path("home").c_str());
        ASSERT_TRUE(datafolder::enterChosen(std::nullopt, true, error)) << error;
        EXPECT_EQ(fs::current_path(), tree.root() / "home/.local/share/trovix");
    }
    {
        EnvVar xdg("XDG_DATA_HOME", nullptr);
        EnvVar home("HOME", nullptr);
        EXPECT_FALSE(datafolder::enterChosen(std::nullopt, true, error));
        EXPECT_EQ(error, "--user needs HOME (or XDG_DATA_HOME) to be set");
    }
    EXPECT_FALSE(datafolder::enterChosen(tree.path("missing"), false, error));
    EXPECT_EQ(error, "no such folder: " + tree.path("missing"));
}
#endif

}  // namespace
}  // namespace trovix
