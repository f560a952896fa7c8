// Real watches in a temporary folder: inotify on Linux, ReadDirectoryChangesW
// on Windows (run under wine in the Windows build).
#if defined(__linux__) || defined(_WIN32)
#include "file_index/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "entryrows.h"
#include "file_index/scan_walk.h"
#include "links.h"
#include "temptree.h"
#include "util/text.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::ageFolders;
using test::sortedRows;

#ifdef __linux__
// The watches the kernel holds on an inotify descriptor of this process.
std::size_t kernelWatches(WatchSource::Handle fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::size_t n = 0;
    for (std::string line; std::getline(info, line);) n += line.starts_with("inotify wd:");
    return n;
}

// Whether events that matter to the tab wait. The kernel queues inotify
// events as the calls are made: they wait at once.
bool eventsCame(TabWatch& watch, bool /*expected*/) { return watch.readEvents(); }
#else
// Whether the tests run under wine. Its tree watches keep the path each
// folder had when the watch first saw it: changes inside a folder moved
// since are reported under its old path, and still reported once it has
// left the tree. Windows reports the path the folder has now.
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether events that matter to the tab came. A tree watch reports a change
// a moment after the call that made it: wait on the watch's handle for them,
// up to a deadline, and for an expected silence a short while.
bool eventsCame(TabWatch& watch, bool expected) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + (expected ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(500));
    for (;;) {
        if (watch.readEvents()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        (void)::WaitForSingleObject(reinterpret_cast<HANDLE>(watch.handle()), static_cast<DWORD>(left));
    }
}
#endif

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
#ifdef __linux__
    EXPECT_EQ(kernelWatches(watch.handle()), folders);
#endif
    EXPECT_LE(watch.ownBytes(), 16 * folders);

    struct Change {
        std::string what;
        std::function<void(WatchTest&)> make;
        bool matters = true;         // whether the tab must be updated
        bool inMovedFolder = false;  // made inside a folder moved after it was watched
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
        {"a file created in the moved folder", [](WatchTest& t) { t.tree.file("tree/other/sub2/deep/new.doc"); }, true,
         true},
        {"a folder moved in", [](WatchTest& t) { fs::rename(t.at("outside/moved"), t.at("tree/empty/in")); }},
        {"a file created in a folder that came in", [](WatchTest& t) { t.tree.file("tree/empty/in/inner/w.txt"); }},
        {"a new folder with a file", [](WatchTest& t) { t.tree.file("tree/docs/fresh/f.txt"); }},
        {"a folder moved out", [](WatchTest& t) { fs::rename(t.at("tree/other/sub2"), t.at("outside/gone")); }},
        // Its watches ended: what happens there now is none of the tab's business.
        {"a file created in the folder that left", [](WatchTest& t) { t.tree.file("outside/gone/later.txt"); }, false,
         true},
        {"a file the tab does not list", [](WatchTest& t) { t.tree.file("tree/docs/photo.jpg"); }, false},
        {"a folder deleted", [](WatchTest& t) { fs::remove_all(t.at("tree/empty/in")); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
#ifdef _WIN32
        if (change.inMovedFolder && underWine()) {
            std::cout << "[  SKIPPED ] " << change.what
                      << ": under wine a moved folder's changes are reported under its old path\n";
            continue;
        }
#endif
        // The reports of the change before may come late (one change can
        // be reported in pieces): they are taken in before a change that
        // must report nothing.
        if (!change.matters)
            while (eventsCame(watch, false)) list = watch.apply(list, false).list;
        change.make(*this);
        EXPECT_EQ(eventsCame(watch, change.matters), change.matters);
        list = watch.apply(list, false).list;
        const Entries full = fullScan();
        while (sortedRows(*list) != sortedRows(*full) && eventsCame(watch, true)) list = watch.apply(list, false).list;
        EXPECT_EQ(sortedRows(*list), sortedRows(*full));
        // Every walked folder is watched, and the kernel holds exactly those watches.
        EXPECT_EQ(watch.freshness().watched, list->folderCount());
        EXPECT_EQ(budget.used(), watch.freshness().watched);
#ifdef __linux__
        EXPECT_EQ(kernelWatches(watch.handle()), watch.freshness().watched);
#endif
    }
}

// A source that watches whole trees, as the Windows kind does, with the
// events the test queues: each names its folder by path.
class TreeEvents final : public WatchSource {
public:
    explicit TreeEvents(std::vector<Event>& queue) : queue_(queue) {}
    [[nodiscard]] Handle handle() const override { return -1; }
    [[nodiscard]] std::int32_t add(const std::string&) override { return next_++; }
    void remove(std::int32_t) override {}
    void read(std::vector<Event>& out) override {
        out.insert(out.end(), queue_.begin(), queue_.end());
        queue_.clear();
    }
    [[nodiscard]] bool unreported(const std::string&) const override { return false; }

private:
    std::vector<Event>& queue_;
    std::atomic<std::int32_t> next_ = 0;  // several walker threads call add() at once
};

TEST_F(WatchTest, EventsThatNameTheirFolderByPathReachTheList) {
    std::vector<WatchSource::Event> queue;
    WatchBudget budget(1000);
    TabWatch watch(scope, budget, std::make_unique<TreeEvents>(queue));
    Entries list = watch.apply(fullScan(), false).list;
    EXPECT_EQ(watch.freshness().watched, list->folderCount());
    const auto report = [&](std::string_view folder, std::string name, bool isFolder = false) {
        WatchSource::Event event;
        event.folder = folder.starts_with("/") ? std::string(folder) : tree.path(folder);
        event.name = std::move(name);
        event.isFolder = isFolder;
        queue.push_back(std::move(event));
    };

    struct Change {
        std::string what;
        std::function<void()> make;  // makes the change and queues what a tree watch reports of it
        bool matters = true;
    };
    const std::vector<Change> changes = {
        {"a file in a folder deep in the tree",
         [&] {
             tree.file("tree/docs/sub/deep/new.doc");
             report("tree/docs/sub/deep", "new.doc");
         }},
        // Its folder's own report came in an earlier batch, or was lost: the
        // nearest folder of the list above is listed again and finds it new.
        {"a file in a folder that the list does not hold yet",
         [&] {
             tree.file("tree/docs/fresh/inner/f.txt");
             report("tree/docs/fresh/inner", "f.txt");
         }},
        {"a folder deleted",
         [&] {
             fs::remove_all(at("tree/docs/fresh"));
             report("tree/docs", "fresh", true);
         }},
        {"files in an ignored folder, or ignored themselves",
         [&] {
             tree.file("tree/skipped/x.txt");
             report("tree/skipped", "x.txt");
             tree.file("tree/docs/skip.txt");
             report("tree/docs", "skip.txt");
         },
         false},
        // Reported nowhere the list knows: every folder is checked by its
        // time, which finds the change that went unreported.
        {"an event outside every folder of the list",
         [&] {
             tree.file("tree/other/unreported.txt");
             report("/elsewhere/far", "a.txt");
         }},
        {"lost events",
         [&] {
             tree.file("tree/docs/sub/unreported.txt");
             queue.emplace_back().overflow = true;
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        EXPECT_EQ(watch.readEvents(), change.matters);
        list = watch.apply(list, false).list;
        EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
        EXPECT_EQ(watch.freshness().watched, list->folderCount());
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

#ifdef _WIN32
    // The location's watch covers its whole tree, the folders beyond the
    // count too: a change there is reported and applied all the same.
    tree.file("tree/docs/sub/deep/probe.txt");
    ASSERT_TRUE(eventsCame(watch, true));
    list = watch.apply(list, false).list;
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
    EXPECT_LE(budget.used(), 3u);
#else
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
#endif
}

TEST_F(WatchTest, LostEventsMakeEveryFolderChecked) {
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
#ifdef _WIN32
    // More records than one read's buffer holds; whether the system drops
    // them depends on how soon the watch's thread reads again. Either way
    // the list ends exact once the last change is in.
    tree.folder("tree/docs/burst");
    ASSERT_TRUE(eventsCame(watch, true));
    list = watch.apply(list, false).list;
    for (int i = 0; i < 3000; ++i) tree.file("tree/docs/burst/f" + std::to_string(i) + ".txt");
    tree.file("tree/other/after.txt");
    const Entries full = fullScan();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sortedRows(*list) != sortedRows(*full) && std::chrono::steady_clock::now() < deadline)
        if (eventsCame(watch, true)) list = watch.apply(list, false).list;
    EXPECT_EQ(list->size(), full->size());
    EXPECT_EQ(sortedRows(*list), sortedRows(*full));
#else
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
#endif
}

// What LiveTab does with a tab's watch: applies what it reports until no
// more comes, and (where some folders or locations are checked on a timer)
// one timed check. Answers whether events came at all.
bool takeIn(TabWatch& watch, Entries& list, bool timedCheck = false) {
    bool came = false;
    while (eventsCame(watch, !came && !timedCheck)) {
        came = true;
        list = watch.apply(list, false).list;
    }
    if (timedCheck) list = watch.apply(list, true).list;
    return came;
}

TEST_F(WatchTest, MissingLocationsAreWatchedForAndComeIn) {
    // One location missing at start, two levels deep; one there, then
    // deleted and made again; one replaced by another folder of its name.
    scope.tab.locations = {tree.path("later/deep"), tree.path("tree"), tree.path("outside")};
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
#ifdef __linux__
    const bool byEvents = true;
    EXPECT_EQ(watch.freshness().awaited, 1u);
    EXPECT_EQ(watch.freshness().checked, 0u);
    EXPECT_EQ(kernelWatches(watch.handle()), budget.used());
    // The folder above is watched for the location's first part alone.
    tree.file("unrelated.txt");
    EXPECT_FALSE(eventsCame(watch, false));
#else
    // A tree watch would report all below the folder above: the location
    // is checked on the timer instead.
    const bool byEvents = false;
    EXPECT_EQ(watch.freshness().awaited, 0u);
    EXPECT_EQ(watch.freshness().checked, 1u);
#endif
    const auto settled = [&](const char* what) {
        SCOPED_TRACE(what);
        // Reported by the system where a folder can be watched alone; else
        // found by the timed check.
        if (byEvents)
            EXPECT_TRUE(takeIn(watch, list));
        else
            (void)takeIn(watch, list, true);
        const Entries full = fullScan();
        while (sortedRows(*list) != sortedRows(*full) && eventsCame(watch, true)) list = watch.apply(list, false).list;
        EXPECT_EQ(sortedRows(*list), sortedRows(*full));
        // Every folder of the list is watched again, and nothing else but
        // the folders above missing locations.
        EXPECT_EQ(watch.freshness().watched, list->folderCount());
#ifdef __linux__
        EXPECT_EQ(kernelWatches(watch.handle()), budget.used());
#endif
    };

    tree.folder("later");
    tree.file("later/deep/first.txt");
    tree.file("later/deep/sub/second.txt");
    settled("made, with a file and a folder");
    EXPECT_EQ(watch.freshness().awaited, 0u);
    tree.file("later/deep/sub/third.txt");
    settled("a file made in it since");
#ifdef _WIN32
    // A tree watch holds its location open: deleted, the folder stays until
    // the watch ends, and renamed, it keeps its watch (its own name is
    // reported to the folder above only).
    std::cout << "[  SKIPPED ] deleted and replaced locations: a tree watch holds its location open\n";
    return;
#endif

    // Deleted: its entries stay, as those of a drive that is away, and the
    // freshness says so.
    fs::remove_all(at("tree"));
    EXPECT_TRUE(eventsCame(watch, true));
    while (eventsCame(watch, true) || watch.pending()) list = watch.apply(list, false).list;
    list = watch.apply(list, false).list;
    EXPECT_EQ(watch.freshness().keptAway, 1u);
#ifdef __linux__
    EXPECT_EQ(watch.freshness().awaited, 1u);
#endif
    EXPECT_NE(sortedRows(*list), sortedRows(*fullScan()));
    tree.folder("tree");
    for (int i = 0; i < 20; ++i) tree.file("tree/new" + std::to_string(i) + ".txt");
    tree.file("tree/docs/again.txt");
    settled("made again, with other files");
    EXPECT_EQ(watch.freshness().keptAway, 0u);
    tree.file("tree/docs/later.txt");
    settled("a file made in the new folder");

    // Deleted and made again before the watch's reports are taken in.
    fs::remove_all(at("tree"));
    tree.file("tree/docs/quick.txt");
    settled("deleted and made again at once");

    // Moved away, and another folder moved to its name: its watches follow
    // the old one, the new one is watched anew.
    tree.file("elsewhere/sub/other.txt");
    fs::rename(at("outside"), at("outside.old"));
    fs::rename(at("elsewhere"), at("outside"));
    settled("replaced by another folder");
    tree.file("outside/sub/more.txt");
    settled("a file made in the folder that took its place");
    tree.file("outside.old/moved/gone.txt");
    EXPECT_FALSE(eventsCame(watch, false)) << "the old folder is none of the tab's business";
}

#ifdef __linux__
// A file system mounted over a folder of the tab hides what the folder held
// and shows its own; unmounted, the folder's own entries are back. The
// kernel tells through /proc/self/mountinfo, which polls as priority data.
class MountTest : public WatchTest {
public:
    void SetUp() override {
        WatchTest::SetUp();
        if (IsSkipped()) return;
        tree.file("tree/docs/sub/covered.txt");
        ageFolders(tree.root());
        if (::mount("tmpfs", at("tree/docs/sub").c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): mounting needs CAP_SYS_ADMIN";
        mounted_.push_back(at("tree/docs/sub"));
        ASSERT_EQ(::umount2(at("tree/docs/sub").c_str(), 0), 0) << std::strerror(errno);
        mounted_.clear();
    }
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) (void)::umount2(it->c_str(), MNT_DETACH);
    }

    void mount(std::string_view folder) {
        ASSERT_EQ(::mount("tmpfs", at(folder).c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        mounted_.push_back(at(folder));
    }
    void unmount() {
        ASSERT_EQ(::umount2(mounted_.back().c_str(), 0), 0) << std::strerror(errno);
        mounted_.pop_back();
    }

    // Whether the mount table changed as the watch's handle tells, and the
    // change matters to the tab.
    static bool mountsChanged(TabWatch& watch) {
        pollfd fd{static_cast<int>(watch.mountHandle()), POLLPRI, 0};
        return ::poll(&fd, 1, 2000) == 1 && (fd.revents & POLLPRI) != 0 && watch.readMounts();
    }

    std::vector<fs::path> mounted_;
};

TEST_F(MountTest, AMountOverAWatchedFolderIsListedAndWatched) {
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
    ASSERT_GE(watch.mountHandle(), 0);
    const auto settled = [&](const char* what) {
        SCOPED_TRACE(what);
        list = watch.apply(list, false).list;
        (void)takeIn(watch, list);
        EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
        EXPECT_EQ(watch.freshness().watched, list->folderCount());
        EXPECT_EQ(kernelWatches(watch.handle()), budget.used());
    };

    // Over a folder deep in the tree: its files go, the mount's come.
    mount("tree/docs/sub");
    tree.file("tree/docs/sub/on the mount.txt");
    tree.file("tree/docs/sub/inner/deeper.doc");
    ASSERT_TRUE(mountsChanged(watch));
    settled("mounted over a folder");
    EXPECT_FALSE(watch.pending());
    tree.file("tree/docs/sub/inner/made later.txt");
    EXPECT_TRUE(eventsCame(watch, true)) << "the mount's folders are watched";
    settled("a file made on the mount");

    unmount();
    ASSERT_TRUE(mountsChanged(watch));
    settled("unmounted");
    tree.file("tree/docs/sub/deep/bared.doc");
    EXPECT_TRUE(eventsCame(watch, true)) << "the bared folders are watched again";
    settled("a file made in the bared folder");

    // Over the location itself, and over a folder above it.
    mount("tree");
    tree.file("tree/top.txt");
    ASSERT_TRUE(mountsChanged(watch));
    settled("mounted over the location");
    unmount();
    ASSERT_TRUE(mountsChanged(watch));
    settled("the location unmounted");

    // Elsewhere: nothing to do.
    tree.folder("outside/mnt");
    mount("outside/mnt");
    pollfd fd{static_cast<int>(watch.mountHandle()), POLLPRI, 0};
    ASSERT_EQ(::poll(&fd, 1, 2000), 1);
    EXPECT_FALSE(watch.readMounts()) << "a mount outside the tab's folders";
    unmount();
}

TEST_F(MountTest, AMissingLocationThatIsMountedComesIn) {
    // A drive's folder that is not there until the drive is mounted.
    scope.tab.locations = {tree.path("drive/docs")};
    tree.folder("drive");
    ageFolders(tree.root());
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
    EXPECT_EQ(watch.freshness().awaited, 1u);
    mount("drive");
    tree.file("drive/docs/on the drive.txt");
    // The folder watched above the location is covered: only the mount
    // table tells.
    ASSERT_TRUE(mountsChanged(watch));
    list = watch.apply(list, false).list;
    (void)takeIn(watch, list);
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(watch.freshness().awaited, 0u);
}
#endif

TEST_F(WatchTest, LinksToFoldersAreCheckedOnTheTimer) {
    tree.folder("outside/target");
    if (const std::string why = test::makeSymlink("../../outside/target", at("tree/docs/link.txt"), true); !why.empty())
        GTEST_SKIP() << why;
    ageFolders(tree.root());
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
    // Its target lies where nothing watched reports it.
    EXPECT_EQ(watch.freshness().checked, 1u);
    fs::remove_all(at("outside/target"));
    EXPECT_FALSE(eventsCame(watch, false));
    list = watch.apply(list, true).list;
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
    EXPECT_EQ(watch.freshness().checked, 0u) << "a link to nothing is a file entry";
}

// A source for which every folder lies on a share: nothing is watched, and
// the test counts how often it is asked for the file system's kind.
class AllOnShares final : public WatchSource {
public:
    [[nodiscard]] Handle handle() const override { return -1; }
    [[nodiscard]] std::int32_t add(const std::string&) override { return -1; }
    void remove(std::int32_t) override {}
    void read(std::vector<Event>&) override {}
    [[nodiscard]] bool unreported(const std::string&) const override {
        ++asked;
        return true;
    }
    mutable std::atomic<std::size_t> asked = 0;
};

// The timed check of folders on a share costs one status read per folder:
// nothing is opened, no file's status read, the file system's kind not asked
// again; a folder whose time changed is listed again.
TEST_F(WatchTest, SharesAreCheckedByOneStatusReadPerFolder) {
    auto source = std::make_unique<AllOnShares>();
    AllOnShares& shares = *source;
    WatchBudget budget(1000);
    TabWatch watch(scope, budget, std::move(source));
    Entries list = watch.apply(fullScan(), false).list;
    const std::size_t folders = list->folderCount();
    EXPECT_EQ(shares.asked.load(), folders) << "each folder's kind, once";
    Freshness fresh = watch.freshness();
    EXPECT_EQ(fresh.shares, folders);
    EXPECT_EQ(fresh.watched + fresh.checked, 0u);
    EXPECT_EQ(budget.used(), 0u);

    // The local folders' timer leaves the shares alone.
    EXPECT_EQ(watch.apply(list, true, false).list, list);
    EXPECT_EQ(watch.lastCost().statusReads, 0u);

    const auto check = [&] {
        list = watch.apply(list, false, true).list;
        return watch.lastCost();
    };
    ApplyCost cost = check();
    EXPECT_EQ(cost.statusReads, folders);
    EXPECT_EQ(cost.opened, 0u);
    EXPECT_EQ(cost.listed, 0u);
    EXPECT_EQ(cost.checked, folders);
    EXPECT_EQ(cost.kindQueries, 0u);
    EXPECT_EQ(shares.asked.load(), folders);
    EXPECT_EQ(watch.freshness().shares, folders);

    // A file made deep down: its folder is listed again (and its files'
    // status read), the others cost their one status read.
    tree.file("tree/docs/sub/deep/new.txt");
    cost = check();
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
    EXPECT_EQ(cost.listed, 1u);
    EXPECT_EQ(cost.opened, 1u);
    EXPECT_EQ(cost.statusReads, folders + 1 + 2) << "the folders, the listed folder's own, its two files";
    // A new folder: listed, its kind asked once.
    tree.file("tree/other/new folder/e.txt");
    cost = check();
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
    EXPECT_EQ(cost.kindQueries, 1u);
    EXPECT_EQ(watch.freshness().shares, folders + 1);

    // A file changed in place leaves its folder's time: the check does not
    // see it (the next refresh does). That is what a check of one status
    // read per folder gives up.
    ageFolders(tree.root());
    list = watch.apply(fullScan(), false).list;  // a refresh
    tree.file("tree/docs/a.txt", std::string(5000, 'x'));
    ageFolders(tree.root());
    cost = check();
    EXPECT_EQ(cost.listed, 0u);
    EXPECT_NE(sortedRows(*list), sortedRows(*fullScan()));
    list = watch.apply(fullScan(), false).list;
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
}

#ifdef __linux__
// The same on a real FUSE mount: bindfs shows a folder again elsewhere, and
// the kernel reports none of the changes made in the folder itself. Root (or
// a user allowed FUSE mounts) and bindfs are needed; else the test is skipped.
class ShareMountTest : public WatchTest {
public:
    void SetUp() override {
        WatchTest::SetUp();
        if (IsSkipped()) return;
        for (int f = 0; f < 20; ++f)
            for (int i = 0; i < 10; ++i)
                tree.file("served/f" + std::to_string(f) + "/d" + std::to_string(f % 3) + "/n" + std::to_string(i) +
                          ".txt");
        tree.folder("share");
        ageFolders(at("served"));
        const std::string bindfs = program("bindfs");
        if (bindfs.empty()) GTEST_SKIP() << "bindfs is missing (apt-get install bindfs)";
        // The kernel keeps a FUSE folder's status for a second, as an NFS
        // client keeps it for a while: the test, which checks right after
        // each change, asks for none of that.
        const std::string command =
            bindfs + " -o attr_timeout=0 '" + at("served").string() + "' '" + at("share").string() + "' 2>&1";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "cannot mount with bindfs here (no FUSE, or no right to)";
        mounted_ = true;
        scope.tab.locations = {tree.path("share")};
        scope.tab.suffixes = {};
    }
    void TearDown() override {
        if (mounted_) (void)::umount2(at("share").c_str(), MNT_DETACH);
    }

    static std::string program(const std::string& name) {
        const char* path = std::getenv("PATH");
        for (const auto& dir : split(path != nullptr ? path : "/usr/bin:/bin", ':'))
            if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
        return {};
    }

    bool mounted_ = false;
};

TEST_F(ShareMountTest, ACheckReadsOneStatusPerFolder) {
    WatchBudget budget(1000);
    TabWatch watch(scope, budget);
    Entries list = watch.apply(fullScan(), false).list;
    const std::size_t folders = list->folderCount();
    ASSERT_EQ(folders, 1u + 20 + 20 * 1);  // the mount point, f0..f19, each with one d folder
    EXPECT_EQ(watch.freshness().shares, folders);
    EXPECT_EQ(watch.freshness().watched, 0u);

    for (int round = 0; round < 3; ++round) {
        list = watch.apply(list, false, true).list;
        const ApplyCost cost = watch.lastCost();
        EXPECT_EQ(cost.statusReads, folders) << "status reads per check";
        EXPECT_EQ(cost.opened, 0u);
        EXPECT_EQ(cost.kindQueries, 0u);
    }
    // Made in the served folder: no event comes through the mount, the check finds it.
    tree.file("served/f7/d1/later.txt");
    EXPECT_FALSE(eventsCame(watch, false));
    list = watch.apply(list, false, true).list;
    EXPECT_EQ(watch.lastCost().listed, 1u);
    EXPECT_EQ(sortedRows(*list), sortedRows(*fullScan()));
}
#endif

TEST_F(WatchTest, ATabThatGoesGivesBackItsWatches) {
    WatchBudget budget(1000);
#ifdef _WIN32
    HANDLE handle = nullptr;
    {
        TabWatch one(scope, budget);
        TabWatch two(scope, budget);
        const std::size_t folders = one.apply(fullScan(), false).list->folderCount();
        (void)two.apply(fullScan(), false);
        handle = reinterpret_cast<HANDLE>(one.handle());
        EXPECT_EQ(budget.used(), 2 * folders);
    }
    EXPECT_EQ(budget.used(), 0u);
    DWORD flags = 0;
    EXPECT_FALSE(::GetHandleInformation(handle, &flags)) << "the watch's event, and with it the watch, is closed";
    // No handle keeps the location's folder: it can be deleted and made again.
    fs::remove_all(at("tree"));
    EXPECT_TRUE(fs::create_directory(at("tree")));
#else
    int fd = -1;
    {
        TabWatch one(scope, budget);
        TabWatch two(scope, budget);
        (void)one.apply(fullScan(), false);
        (void)two.apply(fullScan(), false);
        fd = static_cast<int>(one.handle());
        ASSERT_GT(kernelWatches(fd), 0u);
        EXPECT_EQ(budget.used(), 2 * kernelWatches(fd));
    }
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor, and with it every watch, is closed";
#endif
}

}  // namespace
}  // namespace trovix

#endif  // __linux__ || _WIN32
