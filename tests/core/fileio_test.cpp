#include "util/fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "temptree.h"
#include "util/ioresult.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

bool runningAsRoot() { return ::geteuid() == 0; }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

fs::perms rightsOf(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

TEST(IoStatus, SuccessFailureAndResult) {
    const IoStatus ok;
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.message(), "");
    EXPECT_EQ(ok.cause(), "");

    const IoStatus own = IoStatus::failure("cache file x.json does not hold a JSON array");
    EXPECT_FALSE(own.ok());
    EXPECT_EQ(own.message(), "cache file x.json does not hold a JSON array");
    EXPECT_EQ(own.cause(), "");

    const IoStatus system = IoStatus::fromErrno("cannot write x.json", EACCES);
    EXPECT_EQ(system.message(), "cannot write x.json: " + std::generic_category().message(EACCES));
    EXPECT_EQ(system.cause(), std::generic_category().message(EACCES));

    IoResult<std::string> value(std::string("text"));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), "text");
    EXPECT_TRUE(value.status().ok());
    const IoResult<bool> no(false);
    EXPECT_TRUE(no.ok()) << "a false value is no failure";
    EXPECT_FALSE(no.value());
    const IoResult<bool> failed(system);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.status().message(), system.message());
}

constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

TEST(ReadWholeFile, BytesAndFailures) {
    TempTree tree;
    const std::string bytes("a\0b\xFF\r\n", 6);
    tree.file("f.bin", bytes);
    const IoResult<std::string> read = readWholeFile("f.bin", kNoLimit);
    ASSERT_TRUE(read.ok()) << read.status().message();
    EXPECT_EQ(read.value(), bytes);
    const std::string large(100000, 'x');  // more than one buffer
    tree.file("large.txt", large);
    EXPECT_EQ(readWholeFile(tree.root() / "large.txt", kNoLimit).value(), large);
    EXPECT_EQ(readWholeFile("large.txt", large.size()).value(), large) << "a file of the limit's size is read";

    // What is no regular file is refused before a byte is read: a FIFO
    // without a writer would block a reader forever, a device never ends.
    ASSERT_EQ(::mkfifo((tree.root() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tree.root() / "zero");
    fs::create_symlink("fifo", tree.root() / "to-fifo");
    struct Case {
        std::string path, message;
        std::uint64_t limit = kNoLimit;
    };
    const Case cases[] = {
        {"missing.txt", "cannot read missing.txt: " + std::generic_category().message(ENOENT)},
        {"folder", "cannot read folder: it is a folder"},
        {"f.bin/x", "cannot read f.bin/x: " + std::generic_category().message(ENOTDIR)},
        {"fifo", "cannot read fifo: it is not a regular file"},
        {"to-fifo", "cannot read to-fifo: it is not a regular file"},
        {"zero", "cannot read zero: it is not a regular file"},
        {"/dev/null", "cannot read /dev/null: it is not a regular file"},
        {"large.txt", "cannot read large.txt: it is larger than 64 KiB", 64 * 1024},
        {"large.txt", "cannot read large.txt: it is larger than 99999 bytes", 99999},
    };
    tree.folder("folder");
    for (const auto& c : cases) {
        const IoResult<std::string> r = readWholeFile(c.path, c.limit);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.status().message(), c.message);
        const IoResult<InputFile> opened = openFileForReading(c.path);
        EXPECT_EQ(opened.ok(), c.path == "large.txt") << c.path;
    }
    EXPECT_EQ(sizeInWords(std::uint64_t{16} << 20), "16 MiB");
    EXPECT_EQ(sizeInWords(std::uint64_t{3} << 30), "3 GiB");
    EXPECT_EQ(sizeInWords(1), "1 bytes");
    if (runningAsRoot()) GTEST_SKIP() << "root reads files without read rights";
    fs::permissions(tree.root() / "f.bin", fs::perms::none);
    EXPECT_EQ(readWholeFile("f.bin", kNoLimit).status().cause(), std::generic_category().message(EACCES));
}

TEST(PathExists, ThereNotThereAndUnknown) {
    TempTree tree;
    tree.file("a.txt", "x");
    tree.folder("dir");
    struct Case {
        std::string path;
        bool exists;
    };
    const Case cases[] = {{"a.txt", true}, {"dir", true}, {"missing", false}, {"a.txt/inside", false}};
    for (const auto& c : cases) {
        const IoResult<bool> r = pathExists(c.path);
        ASSERT_TRUE(r.ok()) << c.path << ": " << r.status().message();
        EXPECT_EQ(r.value(), c.exists) << c.path;
    }
    if (runningAsRoot()) GTEST_SKIP() << "root searches any folder";
    tree.file("closed/inner.txt", "x");
    fs::permissions(tree.root() / "closed", fs::perms::none);
    const IoResult<bool> unknown = pathExists("closed/inner.txt");
    EXPECT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.status().message(), "cannot read closed/inner.txt: " + std::generic_category().message(EACCES));
    fs::permissions(tree.root() / "closed", fs::perms::owner_all);
}

TEST(AtomicFileWriter, ReplacesWholeAndKeepsRights) {
    TempTree tree;
    ASSERT_TRUE(writeFileAtomically("new.txt", "first").ok());
    EXPECT_EQ(tree.read("new.txt"), "first");

    tree.file("private.txt", "old");
    fs::permissions(tree.root() / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(writeFileAtomically("private.txt", "new").ok());
    EXPECT_EQ(tree.read("private.txt"), "new");
    EXPECT_EQ(rightsOf(tree.root() / "private.txt"), fs::perms::owner_read | fs::perms::owner_write);

    const fs::perms given = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    ASSERT_TRUE(writeFileAtomically("given.txt", "x", given).ok());
    EXPECT_EQ(rightsOf(tree.root() / "given.txt"), given);
    EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"new.txt", "private.txt", "given.txt"}));
}

TEST(AtomicFileWriter, StreamsAndShowsNothingBeforeCommit) {
    TempTree tree;
    tree.file("out.json", "old");
    {
        AtomicFileWriter writer("out.json");
        ASSERT_TRUE(writer.open().ok());
        ASSERT_TRUE(writer.write("[1,").ok());
        ASSERT_TRUE(writer.write("2]").ok());
        EXPECT_EQ(tree.read("out.json"), "old") << "nothing shows before the commit";
        EXPECT_EQ(namesIn(tree.root()).size(), 2u) << "the temporary file lies beside the target";
        ASSERT_TRUE(writer.commit().ok());
    }
    EXPECT_EQ(tree.read("out.json"), "[1,2]");

    {
        AtomicFileWriter abandoned("out.json");
        ASSERT_TRUE(abandoned.open().ok());
        ASSERT_TRUE(abandoned.write("half").ok());
    }
    EXPECT_EQ(tree.read("out.json"), "[1,2]");
    EXPECT_EQ(namesIn(tree.root()), std::set<std::string>{"out.json"}) << "an abandoned write leaves nothing";

    AtomicFileWriter unopened("out.json");
    EXPECT_FALSE(unopened.write("x").ok());
    EXPECT_FALSE(unopened.commit().ok());
}

TEST(AtomicFileWriter, ALinkStaysALink) {
    TempTree tree;
    tree.file("real/target.yaml", "old");
    fs::permissions(tree.root() / "real/target.yaml", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real/target.yaml", tree.root() / "link.yaml");
    ASSERT_TRUE(writeFileAtomically("link.yaml", "new").ok());
    EXPECT_TRUE(fs::is_symlink(tree.root() / "link.yaml"));
    EXPECT_EQ(tree.read("real/target.yaml"), "new");
    EXPECT_EQ(rightsOf(tree.root() / "real/target.yaml"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(tree.root() / "real"), std::set<std::string>{"target.yaml"});
}

TEST(AtomicFileWriter, OnlyARegularFileIsReplaced) {
    TempTree tree;
    ASSERT_EQ(::mkfifo((tree.root() / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", tree.root() / "null.json");
    struct Case {
        std::string target, message;
    };
    const Case cases[] = {
        {"fifo.json", "cannot write fifo.json: it is not a regular file"},
        {"null.json", "cannot write /dev/null: it is not a regular file"},  // where the link leads
    };
    for (const auto& c : cases) {
        const IoStatus written = writeFileAtomically(c.target, "text");
        EXPECT_EQ(written.message(), c.message);
    }
    EXPECT_TRUE(fs::is_fifo(tree.root() / "fifo.json"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(tree.root() / "null.json"));
    EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"fifo.json", "null.json"}));
}

// A temporary file whose writer was killed is litter; one whose writer still
// holds its lock is a write in flight, in this process or another.
TEST(AtomicFileWriter, ALaterWriteRemovesWhatAKilledWriterLeft) {
    TempTree tree;
    tree.file("out.json", "old");
    // A writer killed in the middle of its write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFileWriter writer("out.json");
        if (writer.open().ok() && writer.write(std::string(1 << 20, 'x')).ok()) ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer did not get to its write";
    std::set<std::string> names = namesIn(tree.root());
    ASSERT_EQ(names.size(), 2u);
    names.erase("out.json");
    const std::string left = *names.begin();
    EXPECT_TRUE(left.starts_with("out.json.") && left.ends_with(".tmp")) << left;
    EXPECT_EQ(fs::file_size(tree.root() / left), std::uintmax_t{1} << 20);

    // A write in flight holds the lock on its file; these names are none of
    // a writer of out.json; and a writer's file of another target.
    tree.file("out.json.77.tmp", "in flight");
    const int inFlight = ::open((tree.root() / "out.json.77.tmp").c_str(), O_RDONLY);
    ASSERT_GE(inFlight, 0);
    ASSERT_EQ(::flock(inFlight, LOCK_EX), 0);
    const std::set<std::string> others = {"out.json.tmp", "out.json.x1.tmp",  "out.json.1.tmp.bak",
                                          "out.json.1",   "other.json.5.tmp", "out.json.5.json.6.tmp"};
    for (const auto& name : others) tree.file(name, "keep");
    tree.folder("out.json.9.tmp");

    ASSERT_TRUE(writeFileAtomically("out.json", "new").ok());
    EXPECT_EQ(tree.read("out.json"), "new");
    std::set<std::string> expected = others;
    expected.insert({"out.json", "out.json.77.tmp", "out.json.9.tmp"});
    EXPECT_EQ(namesIn(tree.root()), expected) << "the killed writer's file went, nothing else";
    ::close(inFlight);

    // Once that writer is gone too, the next write takes its file away.
    ASSERT_TRUE(writeFileAtomically("out.json", "newer").ok());
    expected.erase("out.json.77.tmp");
    EXPECT_EQ(namesIn(tree.root()), expected);
}

TEST(AtomicFileWriter, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempTree tree;
    tree.file("busy/inside", "x");  // a folder where the file belongs: the rename fails
    const IoStatus renamed = writeFileAtomically("busy", "text");
    EXPECT_FALSE(renamed.ok());
    EXPECT_TRUE(renamed.message().starts_with("cannot write busy: ")) << renamed.message();
    EXPECT_EQ(tree.read("busy/inside"), "x");
    EXPECT_EQ(namesIn(tree.root()), std::set<std::string>{"busy"});

    const IoStatus nowhere = writeFileAtomically("missing/x.json", "text");
    EXPECT_FALSE(nowhere.ok());
    EXPECT_TRUE(nowhere.message().starts_with("cannot write missing/x.json.")) << nowhere.message();
    EXPECT_EQ(nowhere.cause(), std::generic_category().message(ENOENT));

    if (runningAsRoot()) GTEST_SKIP() << "root writes into read-only folders";
    tree.file("locked/file.txt", "old");
    fs::permissions(tree.root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const IoStatus denied = writeFileAtomically("locked/file.txt", "new");
    fs::permissions(tree.root() / "locked", fs::perms::owner_all);
    EXPECT_EQ(denied.cause(), std::generic_category().message(EACCES));
    EXPECT_EQ(tree.read("locked/file.txt"), "old");
    EXPECT_EQ(namesIn(tree.root() / "locked"), std::set<std::string>{"file.txt"});
}

TEST(RenameIfFree, RenamesOnlyIntoAFreeName) {
    TempTree tree;
    tree.file("a", "A");
    tree.file("taken", "T");
    tree.file("dir/inside", "x");

    const IoResult<bool> onto = renameIfFree("a", "taken");
    ASSERT_TRUE(onto.ok()) << onto.status().message();
    EXPECT_FALSE(onto.value());
    EXPECT_EQ(tree.read("a"), "A");
    EXPECT_EQ(tree.read("taken"), "T");

    const IoResult<bool> ontoFolder = renameIfFree("a", "dir");
    ASSERT_TRUE(ontoFolder.ok()) << ontoFolder.status().message();
    EXPECT_FALSE(ontoFolder.value());

    const IoResult<bool> free = renameIfFree("a", "free");
    ASSERT_TRUE(free.ok()) << free.status().message();
    EXPECT_TRUE(free.value());
    EXPECT_EQ(tree.read("free"), "A");
    EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"dir", "free", "taken"}));

    const IoResult<bool> missing = renameIfFree("nothing", "other");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().message(), "cannot rename nothing to other: " + std::generic_category().message(ENOENT));
}

}  // namespace
}  // namespace trovix
