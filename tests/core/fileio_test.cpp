#include "util/fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "file_index/scan_reader.h"
#include "links.h"
#include "temptree.h"
#include "unreadable.h"
#include "util/ioresult.h"
#include "util/mappedfile.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// The names in a folder, as trovix's own folder reader lists them (the
// standard library's listing of some platforms stops at 260 characters).
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    const auto reader = scan::FolderReader::make();
    EXPECT_TRUE(reader->open(textOfPath(folder), true).ok()) << textOfPath(folder);
    std::string_view name;
    scan::EntryType type;
    for (IoResult<bool> more = reader->next(name, type); more.ok() && more.value(); more = reader->next(name, type))
        names.insert(std::string(name));
    return names;
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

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
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((tree.root() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tree.root() / "zero");
    fs::create_symlink("fifo", tree.root() / "to-fifo");
#endif
    struct Case {
        std::string path, message;
        std::uint64_t limit = kNoLimit;
    };
    const Case cases[] = {
        {"missing.txt", "cannot read missing.txt: " + std::generic_category().message(ENOENT)},
        {"folder", "cannot read folder: it is a folder"},
        // Windows finds no such path where POSIX finds a file in the way.
        {"f.bin/x", "cannot read f.bin/x: " + std::generic_category().message(kWindows ? ENOENT : ENOTDIR)},
        {"large.txt", "cannot read large.txt: it is larger than 64 KiB", 64 * 1024},
        {"large.txt", "cannot read large.txt: it is larger than 99999 bytes", 99999},
#ifdef _WIN32
        {"NUL", "cannot read NUL: it is not a regular file"},  // devices, whatever folder they are asked in
        {"folder/con.json", "cannot read folder/con.json: it is not a regular file"},
#else
        {"fifo", "cannot read fifo: it is not a regular file"},
        {"to-fifo", "cannot read to-fifo: it is not a regular file"},
        {"zero", "cannot read zero: it is not a regular file"},
        {"/dev/null", "cannot read /dev/null: it is not a regular file"},
#endif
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
    test::Unreadable unreadable(tree.root() / "f.bin");
    if (!unreadable.held()) GTEST_SKIP() << "root reads files without read rights";
    EXPECT_EQ(readWholeFile("f.bin", kNoLimit).status().cause(), std::generic_category().message(EACCES));
}

// The file calls take names as UTF-8 whatever the platform's code page, and
// paths longer than Windows' classic 260 characters.
TEST(FileIo, NamesBeyondAsciiAndLongPaths) {
    TempTree tree;
    const std::string names[] = {
        "caf\xC3\xA9.json",                // café.json
        "\xE5\x86\x99\xE7\x9C\x9F.json",   // 写真.json
        "\xF0\x9F\x98\x80 \xD0\x96.json",  // an emoji (a surrogate pair in UTF-16) and Ж
    };
    for (const auto& name : names) {
        ASSERT_TRUE(writeFileAtomically(pathFromText(name), name).ok()) << name;
        EXPECT_EQ(readWholeFile(pathFromText(name), kNoLimit).value(), name);
        EXPECT_EQ(tree.read(name), name);
        EXPECT_TRUE(pathExists(pathFromText(name)).value()) << name;
    }
    EXPECT_EQ(namesIn(tree.root()), std::set<std::string>(std::begin(names), std::end(names)));

    // 40 folders of 10 characters: more than 400 characters below the tree.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "folder-" + std::to_string(100 + i) + "/";
    tree.folder(deep);
    const fs::path target = pathFromText(tree.path(deep + "long.json"));
    ASSERT_GT(textOfPath(target).size(), 400u);
    ASSERT_TRUE(writeFileAtomically(target, "first").ok());
    ASSERT_TRUE(writeFileAtomically(target, "second").ok()) << "the target is replaced";
    EXPECT_EQ(readWholeFile(target, kNoLimit).value(), "second");
    EXPECT_EQ(namesIn(pathFromText(tree.path(deep))), std::set<std::string>{"long.json"});
}

// A second exclusive create of a name fails and leaves the first file as it is.
TEST(FileIo, CreateNewIsExclusive) {
    TempTree tree;
    std::FILE* first = openFile("new.tmp", OpenMode::CreateNew);
    ASSERT_NE(first, nullptr) << errnoText(errno);
    ASSERT_GE(std::fputs("mine", first), 0);
    EXPECT_EQ(std::fflush(first), 0);

    errno = 0;
    std::FILE* second = openFile("new.tmp", OpenMode::CreateNew);
    EXPECT_EQ(second, nullptr) << "the second create must fail";
    EXPECT_EQ(errno, EEXIST);
    if (second != nullptr) std::fclose(second);
    std::fclose(first);
    EXPECT_EQ(tree.read("new.tmp"), "mine");

    tree.file("there.txt", "old");
    EXPECT_EQ(openFile("there.txt", OpenMode::CreateNew), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(tree.read("there.txt"), "old");
    tree.folder("folder");
    EXPECT_EQ(openFile("folder", OpenMode::CreateNew), nullptr) << "a folder is in the way too";
}

#ifdef _WIN32
// Whether this system renames over a file that is open (and shared for
// deletion): Windows 10 1607 and later do on NTFS; wine and older systems do
// not, and a writer then waits for the reader to close the file.
bool replacesOpenFiles(TempTree& tree) {
    tree.file("probe-old", "1");
    tree.file("probe-new", "2");
    const HANDLE reader = CreateFileW((tree.root() / "probe-old").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE file = CreateFileW((tree.root() / "probe-new").c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::wstring to = (tree.root() / "probe-old").native();
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = 3;  // replace if it exists, POSIX semantics
    std::memcpy(info, &flags, sizeof flags);
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    const bool renamed = SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                                    static_cast<DWORD>(buffer.size()));
    CloseHandle(file);
    CloseHandle(reader);
    fs::remove(tree.root() / "probe-old");
    fs::remove(tree.root() / "probe-new");
    return renamed;
}
#endif

// A file being read can be replaced: the reader keeps the old bytes, the
// next open gets the new ones (on Windows the reader shares the file for
// deletion, and the rename replaces a target that is open).
TEST(FileIo, AFileBeingReadCanBeReplaced) {
    TempTree tree;
#ifdef _WIN32
    if (!replacesOpenFiles(tree))
        GTEST_SKIP() << "this system cannot rename over an open file (wine, Windows before 10 1607): the writer "
                        "waits for the reader, see AWriterWaitsBrieflyForAFileHeldOpen";
#endif
    tree.file("Docs.json", "old");
    std::FILE* reader = openFile("Docs.json", OpenMode::Read);
    ASSERT_NE(reader, nullptr);
    const IoStatus written = writeFileAtomically("Docs.json", "new");
    EXPECT_TRUE(written.ok()) << written.message();
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, reader), 3u);
    EXPECT_EQ(std::string(buffer), "old");
    std::fclose(reader);
    EXPECT_EQ(readWholeFile("Docs.json", kNoLimit).value(), "new");
    EXPECT_EQ(namesIn(tree.root()), std::set<std::string>{"Docs.json"});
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
    if (kWindows) GTEST_SKIP() << "Windows has no folders whose entries may not be looked up";
    if (test::runningAsRoot()) GTEST_SKIP() << "root searches any folder";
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

    if (kWindows) GTEST_SKIP() << "Windows files take their rights from the folder";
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

// A target that another program holds open for a moment (without sharing it
// for deletion) is replaced as soon as it lets go: the rename is tried again
// for about a second. Here the holder lets go once the writer's temporary
// file is there, that is, while the writer is renaming or about to.
TEST(AtomicFileWriter, AWriterWaitsBrieflyForAFileHeldOpen) {
#ifndef _WIN32
    GTEST_SKIP() << "a POSIX rename never waits for readers";
#else
    TempTree tree;
    tree.file("settings.yaml", "old");
    auto held = std::make_unique<test::Unreadable>(tree.root() / "settings.yaml");
    ASSERT_TRUE(held->held());
    std::thread letGo([&] {
        while (namesIn(tree.root()).size() < 2) std::this_thread::yield();
        held.reset();
    });
    const IoStatus written = writeFileAtomically("settings.yaml", "new");
    letGo.join();
    EXPECT_TRUE(written.ok()) << written.message();
    EXPECT_EQ(tree.read("settings.yaml"), "new");
    EXPECT_EQ(namesIn(tree.root()), std::set<std::string>{"settings.yaml"});
#endif
}

TEST(AtomicFileWriter, ALinkStaysALink) {
    TempTree tree;
    tree.file("real/target.yaml", "old");
    fs::permissions(tree.root() / "real/target.yaml", fs::perms::owner_read | fs::perms::owner_write);
    if (const std::string why = test::makeSymlink("real/target.yaml", tree.root() / "link.yaml", false); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(writeFileAtomically("link.yaml", "new").ok());
    EXPECT_TRUE(test::isLink(tree.root() / "link.yaml"));
    EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"link.yaml", "real"})) << "the link was not replaced";
    EXPECT_EQ(tree.read("real/target.yaml"), "new");
    EXPECT_EQ(tree.read("link.yaml"), "new");
    if (!kWindows) {
        EXPECT_EQ(rightsOf(tree.root() / "real/target.yaml"), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(namesIn(tree.root() / "real"), std::set<std::string>{"target.yaml"});
}

// A file that trovix derives replaces a link in its place; the file the
// link led to is never written.
TEST(AtomicFileWriter, ALinkToBeReplacedIsReplaced) {
    TempTree tree;
    tree.file("victim.txt", "precious");
    if (const std::string why = test::makeSymlink("victim.txt", tree.root() / "derived.bin", false); !why.empty())
        GTEST_SKIP() << why;
    AtomicFileWriter writer("derived.bin", fs::perms::owner_read | fs::perms::owner_write,
                            AtomicFileWriter::Links::Replace);
    ASSERT_TRUE(writer.open().ok());
    ASSERT_TRUE(writer.write("derived").ok());
    ASSERT_TRUE(writer.commit().ok());
    EXPECT_FALSE(test::isLink(tree.root() / "derived.bin"));
    EXPECT_EQ(tree.read("derived.bin"), "derived");
    EXPECT_EQ(tree.read("victim.txt"), "precious");
    if (!kWindows) {
        EXPECT_EQ(rightsOf(tree.root() / "derived.bin"), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(namesIn(tree.root()), (std::set<std::string>{"derived.bin", "victim.txt"}));
}

// What a write put in place is named by the file written, not by what the
// name leads to later: another writer may rename its own file over it at
// any moment after the rename.
TEST(AtomicFileWriter, TheIdentityIsThatOfTheFileWritten) {
    TempTree tree;
    AtomicFileWriter first("shared.json");
    EXPECT_FALSE(first.identity());
    ASSERT_TRUE(first.open().ok());
    ASSERT_TRUE(first.write("first").ok());
    ASSERT_TRUE(first.commit().ok());
    ASSERT_TRUE(first.identity());
    const auto named = fileIdentity(tree.root() / "shared.json");
    ASSERT_TRUE(named);
    EXPECT_EQ(*first.identity(), *named);
    EXPECT_EQ(first.identity()->size, 5u);

    AtomicFileWriter second("shared.json");
    ASSERT_TRUE(second.open().ok());
    ASSERT_TRUE(second.write("second!").ok());
    ASSERT_TRUE(second.commit().ok());
    EXPECT_EQ(*second.identity(), *fileIdentity(tree.root() / "shared.json"));
    EXPECT_NE(*first.identity(), *second.identity());
    EXPECT_EQ(*first.identity(), *named);  // unchanged by the later write

    // A write that did not land names nothing.
    AtomicFileWriter failed(tree.root() / "missing-folder" / "x.json");
    EXPECT_FALSE(failed.open().ok());
    EXPECT_FALSE(failed.commit().ok());
    EXPECT_FALSE(failed.identity());
}

#ifndef _WIN32
// Another process cuts the mapped file short, or writes into it: before its
// open goes ahead the bytes become a copy of the process's own, at the same
// address, and read on as they were.
TEST(MappedFile, AnotherProcessesWriteFindsTheBytesCopiedFirst) {
    TempTree tree;
    std::string bytes(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    tree.file("mapped.bin", bytes);
    for (const char* command : {"truncate -s 100 mapped.bin", "printf changed > mapped.bin"}) {
        tree.file("mapped.bin", bytes);
        MappedFile mapped;
        ASSERT_TRUE(mapped.open(tree.root() / "mapped.bin").ok());
        const char* at = mapped.bytes().data();
        EXPECT_FALSE(mapped.isPrivate());
        int status = 1;
        for (int attempt = 0; attempt < 50 && status != 0; ++attempt) status = std::system(command);
        ASSERT_EQ(status, 0) << command;
        EXPECT_TRUE(mapped.isPrivate()) << command;
        EXPECT_EQ(mapped.bytes().data(), at);
        EXPECT_TRUE(mapped.bytes() == bytes) << command;
        EXPECT_NE(tree.read("mapped.bin"), bytes);
    }
    // A link is not followed when asked so, and a file of another user is refused.
    fs::create_symlink("mapped.bin", tree.root() / "link.bin");
    MappedFile viaLink;
    EXPECT_EQ(viaLink.open(tree.root() / "link.bin", MapOptions{.followLinks = false}).cause(),
              "it is a symbolic link");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((tree.root() / "mapped.bin").c_str(), 65534, 65534), 0);
        MappedFile theirs;
        EXPECT_EQ(theirs.open(tree.root() / "mapped.bin", MapOptions{.ownFileOnly = true}).cause(),
                  "it belongs to another user");
    }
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
#endif  // FIFOs, devices, flock, fork and openat are POSIX

#ifndef _WIN32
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
#endif  // FIFOs, devices, flock, fork and openat are POSIX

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

    tree.file("locked/file.txt", "old");
#ifdef _WIN32
    // Another program holds the file without sharing it: the rename is tried
    // for a while and then given up.
    IoStatus denied;
    {
        test::Unreadable held(tree.root() / "locked/file.txt");
        ASSERT_TRUE(held.held());
        denied = writeFileAtomically("locked/file.txt", "new");
    }
#else
    if (test::runningAsRoot()) GTEST_SKIP() << "root writes into read-only folders";
    fs::permissions(tree.root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const IoStatus denied = writeFileAtomically("locked/file.txt", "new");
    fs::permissions(tree.root() / "locked", fs::perms::owner_all);
#endif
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
