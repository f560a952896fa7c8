// Real inotify in a temporary folder: Linux only.
#ifdef __linux__
#include "file_index/watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "file_index/scan_walk.h"
#include "entryrows.h"
#include "temptree.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::ageFolders;
using test::sortedRows;

// The watches the kernel holds on an inotify descriptor of this process.
std::size_t kernelWatches(int fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::size_t n = 0;
    for (std::string line; std::getline(info, line);) n += line.starts_with("inotify wd:");
    return n;
}

class WatchTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!WatchSource::make()) GTEST_SKIP() << "no inotify here";
        tree.file("tree/docs/a.txt", "alpha");
        tree.file("tree/docs/sub/b.txt");
        tree.file("tree/docs/sub/deep/c.doc");
        tree.file("tree/other/d.txt");
        tree.folder("tree/empty");
        tree.file("outside/x.txt", "xx");
        tree.file("outside/moved/y.txt");
        tree.file("outside/moved/inner/z.doc");
        scope.tab.name = "Docs";
        scope.tab.locations = {tree.path("tree")};
        scope.tab.suffixes = {"txt", "doc"};
        scope.tab.ignore = {"skip"};
        ageFolders(tree.root());
    }

    [[nodiscard]] Entries fullScan() const {
        test::ConsoleCapture quiet;
        return scan::scanTab(scope, {});
    }
    fs::path at(std::string_view relative) const { return tree.root() / fs::path(std::string(relative)); }

    test::TempTree tree;
    ScanScope scope;
};

TEST_F(WatchTest, ChangesReportedByTheSystemReachTheList) {
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = fullScan();
    list = watch.apply(list, false).list;
    const std::size_t folders = list->folderCount();
    EXPECT_EQ(watch.freshness().watched, folders);
    EXPECT_EQ(watch.freshness().checked, 0u);
    EXPECT_EQ(budget.used(), folders);
    EXPECT_EQ(kernelWatches(watch.handle()), folders);
    EXPECT_LE(watch.ownBytes(), 16 * folders);

    struct Change {
        std::string what;
        std::function<void(WatchTest&)> make;
        bool matters = true;  // whether the tab must be updated
    };
    const std::vector<Change> changes = {
        {"a file created", [](WatchTest& t) { t.tree.file("tree/docs/new.txt", "n"); }},
        {"a file deleted", [](WatchTest& t) { fs::remove(t.at("tree/docs/sub/b.txt")); }},
        {"a file renamed in its folder",
         [](WatchTest& t) { fs::rename(t.at("tree/docs/a.txt"), t.at("tree/docs/renamed.txt")); }},
        {"a file moved in", [](WatchTest& t) { fs::rename(t.at("outside/x.txt"), t.at("tree/docs/x.txt")); }},
        {"a file moved out", [](WatchTest& t) { fs::rename(t.at("tree/other/d.txt"), t.at("outside/d.txt")); }},
        {"a file grown in place",
         [](WatchTest& t) {
             std::ofstream out(t.at("tree/docs/x.txt"), std::ios::app);
             out << std::string(5000, 'g');
         }},
        {"a folder moved with its contents",
         [](WatchTest& t) { fs::rename(t.at("tree/docs/sub"), t.at("tree/other/sub2")); }},
        // Its watches now name the new place.
        {"a file created in the moved folder", [](WatchTest& t) { t.tree.file("tree/other/sub2/deep/new.doc"); }},
        {"a folder moved in", [](WatchTest& t) { fs::rename(t.at("outside/moved"), t.at("tree/empty/in")); }},
        {"a file created in a folder that came in", [](WatchTest& t) { t.tree.file("tree/empty/in/inner/w.txt"); }},
        {"a new folder with a file", [](WatchTest& t) { t.tree.file("tree/docs/fresh/f.txt"); }},
        {"a folder moved out", [](WatchTest& t) { fs::rename(t.at("tree/other/sub2"), t.at("outside/gone")); }},
        // Its watches ended: what happens there now is none of the tab's business.
        {"a file created in the folder that left",
         [](WatchTest& t) { t.tree.file("outside/gone/later.txt"); }, false},
        {"a file the tab does not list", [](WatchTest& t) { t.tree.file("tree/docs/photo.jpg"); }, false},
        {"a folder deleted", [](WatchTest& t) { fs::remove_all(t.at("tree/empty/in")); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.make(*this);
        // The kernel queues the events as the calls are made: they wait now.
        EXPECT_EQ(watch.readEvents(), change.matters);
        const TabWatch::Applied applied = watch.apply(list, false);
        list = applied.list;
        EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
        // Every walked folder is watched, and the kernel holds exactly those watches.
        EXPECT_EQ(watch.freshness().watched, list->folderCount());
        EXPECT_EQ(budget.used(), watch.freshness().watched);
        EXPECT_EQ(kernelWatches(watch.handle()), watch.freshness().watched);
    }
}

TEST_F(WatchTest, BeyondTheBudgetFoldersAreCheckedByTheirTimes) {
    WatchBudget budget(3);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
    const Freshness fresh = watch.freshness();
    EXPECT_EQ(fresh.watched, 3u);
    EXPECT_EQ(fresh.watched + fresh.checked, list->folderCount());
    EXPECT_EQ(budget.used(), 3u);
    EXPECT_EQ(watch.apply(list, true).list, list) << "nothing changed: the timed check keeps the list";

    // Some folder is unwatched: a file made there reports nothing, and only
    // the check of the unwatched folders finds it.
    const auto firstUnwatched = [&] {
        for (const std::string f : {"tree/docs/sub/deep", "tree/docs/sub", "tree/other", "tree/empty", "tree/docs"}) {
            tree.file(f + "/probe.txt");
            if (!watch.readEvents()) return f;
            list = watch.apply(list, false).list;  // that one was watched: take it in
        }
        return std::string();
    }();
    ASSERT_FALSE(firstUnwatched.empty());
    EXPECT_EQ(sortedRows(*watch.apply(list, false).list), sortedRows(*list)) << "trusted without a check";
    list = watch.apply(list, true).list;
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
    EXPECT_LE(budget.used(), 3u);

    // A file that grows in place leaves its folder's time as it was: the
    // timed check reads the kept files' status and finds the new size.
    tree.file(firstUnwatched + "/probe.txt", std::string(3000, 'x'));
    ASSERT_FALSE(watch.readEvents());
    list = watch.apply(list, true).list;
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
}

TEST_F(WatchTest, LostEventsMakeEveryFolderChecked) {
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
    // More events than the kernel queues (/proc/sys/fs/inotify/max_queued_events).
    std::size_t queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    tree.folder("tree/docs/burst");
    ASSERT_TRUE(watch.readEvents());
    list = watch.apply(list, false).list;
    for (std::size_t i = 0; i <= queued; ++i) {
        const std::string name = at("tree/docs/burst/f" + std::to_string(i) + ".txt").string();
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    tree.file("tree/other/after.txt");
    EXPECT_TRUE(watch.readEvents());
    list = watch.apply(list, false).list;
    EXPECT_EQ(list->size(), fullScan()->size());
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
}

TEST_F(WatchTest, ATabThatGoesGivesBackItsWatches) {
    WatchBudget budget(1000);
    int fd = -1;
    {
        TabWatch one(scope, budget);
        TabWatch two(scope, budget);
        (void)one.apply(fullScan(), false);
        (void)two.apply(fullScan(), false);
        fd = one.handle();
        ASSERT_GT(kernelWatches(fd), 0u);
        EXPECT_EQ(budget.used(), 2 * kernelWatches(fd));
    }
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor, and with it every watch, is closed";
}

}  // namespace
}  // namespace trovix

#endif  // __linux__
