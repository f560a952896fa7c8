#include "file_index/snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entryrows.h"
#include "file_index/cache.h"
#include "file_index/scan_update.h"
#include "randomlist.h"
#include "runprogram.h"
#include "search/search.h"
#include "smalldisk.h"
#include "temptree.h"
#include "util/fileio.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using snapshot::Header;
using test::ConsoleCapture;
using test::specsOf;
using test::TempTree;

Entries build(const std::vector<FileSpec>& specs) {
    EntryListBuilder builder;
    for (const auto& s : specs) builder.add(s);
    return builder.finish();
}

std::vector<EntryList::Index> asVector(std::span<const EntryList::Index> s) { return {s.begin(), s.end()}; }

// Everything a reader of a list can see, compared entry by entry.
void expectSameList(const EntryList& a, const EntryList& b) {
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.folderCount(), b.folderCount());
    for (EntryList::Index i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].toFileSpec(), b[i].toFileSpec()) << i;
        EXPECT_EQ(a.lowerFilename(i), b.lowerFilename(i)) << i;
        EXPECT_EQ(a.lowerNameStart(i), b.lowerNameStart(i)) << i;
        EXPECT_EQ(a.folderOf(i), b.folderOf(i)) << i;
    }
    for (EntryList::FolderId f = 0; f < a.folderCount(); ++f) {
        EXPECT_EQ(a.folderPath(f), b.folderPath(f));
        EXPECT_EQ(a.lowerFolderPath(f), b.lowerFolderPath(f));
        EXPECT_EQ(a.folderTime(f), b.folderTime(f));
    }
    EXPECT_EQ(asVector(a.nameOrder()), asVector(b.nameOrder()));
    EXPECT_EQ(asVector(a.dateOrder()), asVector(b.dateOrder()));
}

// What a user of the list sees: the entries, both orders and what a search
// finds; the folder table may differ (a scan also lists empty folders, and
// knows their times).
void expectSameEntries(const Entries& a, const Entries& b) {
    ASSERT_EQ(a->size(), b->size());
    for (EntryList::Index i = 0; i < a->size(); ++i) {
        EXPECT_EQ((*a)[i].toFileSpec(), (*b)[i].toFileSpec()) << i;
        EXPECT_EQ(a->lowerFilename(i), b->lowerFilename(i)) << i;
    }
    EXPECT_EQ(asVector(a->nameOrder()), asVector(b->nameOrder()));
    EXPECT_EQ(asVector(a->dateOrder()), asVector(b->dateOrder()));
    for (const std::string query : {"", "txt", "r\xEF\xBF\xBDsum", "\xC3\xA9t", "sub"})
        for (const Order order : {Order::FolderAndName, Order::NewestFirst})
            EXPECT_EQ(Search().filter(a, query, {}, order).rows, Search().filter(b, query, {}, order).rows) << query;
}

const FileIdentity kIdentity{1234, 1700000000, 123456789, 42, 4242};
const std::string kSource = "/home/someone/Docs.json";

class SnapshotTest : public ::testing::Test {
protected:
    // Writes list as a snapshot and gives back the file's bytes.
    std::string written(const EntryList& list) {
        const IoStatus status = snapshot::write(file, list, kSource, kIdentity);
        EXPECT_TRUE(status.ok()) << status.message();
        return tree.read("snap");
    }
    Entries readBack(std::string* why = nullptr) { return snapshot::read(file, kSource, kIdentity, why); }

    TempTree tree;
    fs::path file = tree.root() / "snap";
};

TEST_F(SnapshotTest, RandomListsComeBackWholeAndSearchTheSame) {
    std::mt19937 rng(20240614);
    const std::vector<std::string> queries = {"", "a", "A b", "\xC3\xA9", "a  b", "\" a\"", "-.", "zzz", "/", "a.b"};
    const std::vector<std::vector<std::string>> suffixSets = {{}, {"a"}, {"B", ""}};
    for (int round = 0; round < 30; ++round) {
        const std::size_t n = round == 0 ? 0 : round == 29 ? 70000 : 1 + rng() % 400;
        EntryListBuilder builder;
        for (const auto& s : test::randomList(rng, n, 1 + rng() % 40)) builder.add(s);
        builder.setFolderTime(0, static_cast<std::int64_t>(rng()));  // one known time, the rest unknown
        // The rules and the folder links come back as they were; unknown
        // rules stay unknown.
        ScanInfo info;
        if (round % 2 == 1) info.rules = ListRules{{"txt", ""}, {"/skip", "\xFF"}, {}, round % 4 == 1};
        for (int k = 0; k < round % 3; ++k) info.folderLinks.push_back("/data/link " + std::to_string(k));
        builder.setInfo(info);
        const Entries built = builder.finish();
        (void)written(*built);
        std::string why;
        const Entries mapped = readBack(&why);
        ASSERT_TRUE(mapped) << why;
        EXPECT_TRUE(mapped->isMapped());
        EXPECT_FALSE(built->isMapped());
        expectSameList(*built, *mapped);
        EXPECT_EQ(mapped->info().rules, info.rules);
        EXPECT_EQ(mapped->info().folderLinks, info.folderLinks);
        for (const auto& query : queries)
            for (const auto& suffixes : suffixSets)
                for (const Order order : {Order::FolderAndName, Order::NewestFirst})
                    EXPECT_EQ(Search().filter(mapped, query, suffixes, order).rows,
                              Search().filter(built, query, suffixes, order).rows)
                        << "round " << round << " query " << query;
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

// The byte offset of a value inside a section of the file.
std::size_t inSection(const std::string& bytes, snapshot::Section s, std::size_t at = 0) {
    Header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return static_cast<std::size_t>(h.sections[s].offset) + at;
}

template <class T>
void poke(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Gives a changed header the checksum it would have, so that the checks
// behind it are what refuses it.
void reseal(std::string& bytes) {
    Header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    poke(bytes, offsetof(Header, headerChecksum), snapshot::checksumOf(h));
}

template <class T>
T peek(const std::string& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Names in three kinds: lower case ("name 0.txt"), made from the lower-cased
// form by case marks ("Name 1.txt"), and kept apart whole ("Ωname 2.txt":
// capital omega, whose lower-cased bytes differ otherwise).
std::vector<FileSpec> sampleSpecs(int count) {
    static const char* const kinds[] = {"name ", "Name ", "\xCE\xA9name "};
    std::vector<FileSpec> specs;
    for (int i = 0; i < count; ++i)
        specs.push_back(FileSpec::s("2021-01-0" + std::to_string(1 + i % 9), kinds[i % 3] + std::to_string(i) + ".txt",
                                    "c:/F" + std::to_string(i % 7), std::to_string(i)));
    return specs;
}

TEST_F(SnapshotTest, EveryWayOfBeingWrongIsRefused) {
    const Entries list = build(sampleSpecs(300));
    const std::string good = written(*list);
    ASSERT_TRUE(readBack());

    struct Case {
        std::string what;
        std::function<void(std::string&)> damage;
        std::string why;  // the start of the reason
    };
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "shorter than its header"},
        {"cut inside the header", [](std::string& b) { b.resize(100); }, "shorter than its header"},
        {"cut after the header", [](std::string& b) { b.resize(sizeof(Header)); }, "truncated"},
        {"cut in the middle", [](std::string& b) { b.resize(b.size() / 2); }, "truncated"},
        {"last byte missing", [](std::string& b) { b.pop_back(); }, "truncated"},
        {"a byte more", [](std::string& b) { b.push_back('x'); }, "truncated"},
        {"not a snapshot", [](std::string& b) { b[0] = 'X'; }, "not a snapshot"},
        {"another version",
         [](std::string& b) {
             poke<std::uint32_t>(b, offsetof(Header, version), 99);
             reseal(b);
         },
         "format version 99"},
        {"another byte order", [](std::string& b) { poke<std::uint32_t>(b, offsetof(Header, byteOrder), 0x04030201); },
         "written on a machine"},
        {"a count changed", [](std::string& b) { poke<std::uint32_t>(b, offsetof(Header, count), 299); },
         "a damaged header"},
        {"a section moved", [](std::string& b) { b[offsetof(Header, sections) + 16 * snapshot::kTexts] ^= 64; },
         "a damaged header"},
        {"a section past the end",
         [](std::string& b) {
             poke<std::uint64_t>(b, offsetof(Header, sections) + 16 * snapshot::kPaths, b.size() + 64);
             reseal(b);
         },
         "a section lies outside"},
        {"a section longer than the file",
         [](std::string& b) {
             poke<std::uint64_t>(b, offsetof(Header, sections) + 16 * snapshot::kTexts + 8, ~std::uint64_t{0} - 8);
             reseal(b);
         },
         "a section lies outside"},
        {"a section not at a boundary",
         [](std::string& b) {
             poke<std::uint64_t>(b, offsetof(Header, sections) + 16 * snapshot::kFolder, 8);
             reseal(b);
         },
         "a section lies outside"},
        {"fewer entries than the arrays hold",
         [](std::string& b) {
             poke<std::uint32_t>(b, offsetof(Header, count), 299);
             reseal(b);
         },
         "a section does not fit"},
        {"more entries than the arrays hold",
         [](std::string& b) {
             poke<std::uint32_t>(b, offsetof(Header, count), 301);
             reseal(b);
         },
         "a section does not fit"},
        {"a mark of a name kept apart, without its name",
         [&](std::string& b) { b[inSection(b, snapshot::kOwnBits)] ^= 1; }, "bad name marks"},
        {"folder links that do not fit their section",
         [&](std::string& b) { poke<std::uint32_t>(b, inSection(b, snapshot::kFolderLinks), 5); },
         "bad rules or folder links"},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        ASSERT_TRUE(writeFileAtomically(file, bytes).ok());
        std::string why;
        EXPECT_FALSE(readBack(&why)) << c.what;
        EXPECT_TRUE(why.starts_with(c.why)) << c.what << ": " << why;
    }

    // The cache file it was made from, as it is now, and nothing else.
    ASSERT_TRUE(writeFileAtomically(file, good).ok());
    const struct {
        std::string what, source;
        FileIdentity identity;
        std::string why;
    } others[] = {
        {"another cache file (another tab)", "/home/someone/All.json", kIdentity, "made from another cache file"},
        {"the cache file rewritten", kSource, {1235, 1700000000, 123456789, 42, 4242}, "made from another version"},
        {"the cache file touched", kSource, {1234, 1700000000, 123456790, 42, 4242}, "made from another version"},
        {"the cache file replaced", kSource, {1234, 1700000000, 123456789, 42, 4243}, "made from another version"},
        {"on another disk", kSource, {1234, 1700000000, 123456789, 43, 4242}, "made from another version"},
        // Size and modification time put back after an edit in place: the
        // change time, which the system sets, tells.
        {"the cache file edited, its time put back",
         kSource,
         {1234, 1700000000, 123456789, 42, 4242, 1, 0},
         "made from another version"},
    };
    for (const auto& o : others) {
        std::string why;
        EXPECT_FALSE(snapshot::read(file, o.source, o.identity, &why)) << o.what;
        EXPECT_TRUE(why.starts_with(o.why)) << o.what << ": " << why;
    }
    std::string why;
    EXPECT_FALSE(snapshot::read(tree.root() / "missing", kSource, kIdentity, &why));
    EXPECT_FALSE(snapshot::read(tree.root(), kSource, kIdentity, &why)) << "a folder";
    EXPECT_TRUE(readBack(&why)) << why;
}

// The structure check: every offset and id of every array, at every place
// in it, set past what it may reach (or, in an offset array, below the one
// before it) makes the file refused, so that no reader of the list can
// reach past an array; the body changes alone, the header stays sound.
TEST_F(SnapshotTest, EveryOffsetOrIdOutOfBoundsIsRefused) {
    std::vector<FileSpec> specs = sampleSpecs(70);
    specs.push_back(FileSpec::s(" ", "", "c:/Upper", " "));
    const Entries list = build(specs);
    const std::string good = written(*list);
    Header h;
    std::memcpy(&h, good.data(), sizeof h);
    ASSERT_GT(h.ownCount, 10u);
    const std::uint64_t names = h.sections[snapshot::kLowerNames].size - EntryList::kPadding;
    struct Array {
        snapshot::Section section;
        std::size_t width;     // bytes per value
        std::size_t values;    // how many
        std::uint64_t beyond;  // the least value out of bounds
        bool rising;           // an offset array: each value at least the one before
        std::string why;
    };
    // The list's two text ids share a word: the size id in the low packShift
    // bits (past textCount there only when those bits reach beyond it), the
    // date id above (past dateTextCount).
    ASSERT_GT(h.packShift, 0u);
    ASSERT_EQ(h.sections[snapshot::kDateId].size, 0u);
    const std::uint32_t sizeMask = (std::uint32_t{1} << h.packShift) - 1;
    const Array arrays[] = {
        {snapshot::kNameStart, 4, h.count + 1u, names + 1, true, "bad name offsets"},
        {snapshot::kFolder, 4, h.count, h.folderCount, false, "bad folder ids"},
        {snapshot::kSizeId, 4, h.count, std::uint64_t{h.dateTextCount} << h.packShift, false, "bad text ids"},
        {snapshot::kOwnRank, 4, (h.count + 63u) / 64, h.ownCount + 1u, false, "bad name marks"},
        {snapshot::kOwnStart, 4, h.ownCount + 1u, h.sections[snapshot::kOwnNames].size + 1, true, "bad name marks"},
        {snapshot::kPathStart, 8, h.folderCount + 1u, h.sections[snapshot::kPaths].size + 1, true, "bad folder paths"},
        {snapshot::kLowerPathStart, 8, h.folderCount + 1u,
         h.sections[snapshot::kLowerPaths].size - EntryList::kPadding + 1, true, "bad folder paths"},
        {snapshot::kTextStart, 4, h.textCount + 1u, h.sections[snapshot::kTexts].size + 1, true,
         "bad size and date texts"},
    };
    auto set = [](std::string& b, std::size_t at, std::size_t width, std::uint64_t value) {
        if (width == 4)
            poke<std::uint32_t>(b, at, static_cast<std::uint32_t>(value));
        else
            poke<std::uint64_t>(b, at, value);
    };
    auto get = [](const std::string& b, std::size_t at, std::size_t width) -> std::uint64_t {
        return width == 4 ? peek<std::uint32_t>(b, at) : peek<std::uint64_t>(b, at);
    };
    std::size_t tried = 0;
    for (const auto& a : arrays) {
        ASSERT_EQ(h.sections[a.section].size, a.values * a.width);
        for (std::size_t k = 0; k < a.values; ++k) {
            const std::size_t at = inSection(good, a.section, k * a.width);
            std::vector<std::uint64_t> bad = {a.beyond, a.width == 4 ? 0xFFFFFFFFu : ~std::uint64_t{0}};
            if (a.section == snapshot::kSizeId && h.textCount <= sizeMask) bad.push_back(h.textCount);
            // In an offset array, a value below the one before it, or a first one that is not 0.
            if (a.rising && k == 0) bad.push_back(1);
            if (a.rising && k > 0 && get(good, at - a.width, a.width) > 0)
                bad.push_back(get(good, at - a.width, a.width) - 1);
            for (const std::uint64_t value : bad) {
                if (value == get(good, at, a.width)) continue;
                std::string bytes = good;
                set(bytes, at, a.width, value);
                tree.file("snap", bytes);  // nothing maps the file: it is written in place
                std::string why;
                EXPECT_FALSE(readBack(&why)) << a.why << " at " << k << " set to " << value;
                EXPECT_EQ(why, a.why) << "at " << k << " set to " << value;
                ++tried;
            }
        }
    }
    EXPECT_GT(tried, 300u);
}

// A list whose size and date ids do not fit one word keeps them apart in
// the snapshot too, and a date id past the texts there is refused.
TEST_F(SnapshotTest, TextIdsKeptApartComeBackAndAreChecked) {
    std::vector<FileSpec> specs;
    for (int i = 0; i < 70000; ++i)
        specs.push_back(FileSpec::s("d" + std::to_string(i), "f.txt", "c:/x", std::to_string(i + 1)));
    const Entries list = build(specs);
    const std::string good = written(*list);
    Header h;
    std::memcpy(&h, good.data(), sizeof h);
    ASSERT_EQ(h.packShift, 0u);
    ASSERT_EQ(h.sections[snapshot::kDateId].size, 4u * h.count);
    std::string why;
    const Entries mapped = readBack(&why);
    ASSERT_TRUE(mapped) << why;
    expectSameList(*list, *mapped);
    std::string bytes = good;
    poke<std::uint32_t>(bytes, inSection(bytes, snapshot::kDateId, 4 * 69999), h.textCount);
    tree.file("snap", bytes);
    EXPECT_FALSE(readBack(&why));
    EXPECT_EQ(why, "bad text ids");
}

// The texts carry no checksum: a byte changed in a name, a path or a size
// text shows as that change, and the list stays searchable.
TEST_F(SnapshotTest, AChangedTextShowsAsChangedUntilTheSnapshotIsWritten) {
    const Entries list = build(sampleSpecs(300));
    const std::string good = written(*list);
    ASSERT_EQ((*list)[1].filename, "Name 1.txt");          // made by its case marks
    ASSERT_EQ((*list)[2].filename, "\xCE\xA9name 2.txt");  // the first name kept apart
    auto nameOf = [](const EntryList& l, EntryList::Index i) { return std::string(l[i].filename); };
    struct Case {
        std::string what;
        std::function<void(std::string&)> change;
        std::function<bool(const EntryList&)> shows;
    };
    const std::size_t at0 = list->lowerNameStart(0), at1 = list->lowerNameStart(1);
    const Case cases[] = {
        {"a lower-cased name", [&](std::string& b) { b[inSection(b, snapshot::kLowerNames, at0)] = 'N'; },
         [](const EntryList& l) { return l.lowerFilename(0) == "Name 0.txt"; }},
        {"a name kept apart", [&](std::string& b) { b[inSection(b, snapshot::kOwnNames, 2)] = 'N'; },
         [&](const EntryList& l) { return nameOf(l, 2) == "\xCE\xA9Name 2.txt"; }},
        {"a case mark", [&](std::string& b) { b[inSection(b, snapshot::kCaseMarks, at1 / 8)] ^= 1 << (at1 % 8); },
         [&](const EntryList& l) { return nameOf(l, 1) == "name 1.txt"; }},
        {"a case mark of a lower-case name",
         [&](std::string& b) { b[inSection(b, snapshot::kCaseMarks, at0 / 8)] ^= 1 << (at0 % 8); },
         [&](const EntryList& l) { return nameOf(l, 0) == "Name 0.txt"; }},
        {"a path", [&](std::string& b) { b[inSection(b, snapshot::kPaths)] = 'd'; },
         [](const EntryList& l) { return l[0].path == "d:/F0"; }},
        {"a byte that is not UTF-8", [&](std::string& b) { b[inSection(b, snapshot::kLowerNames, at0)] = '\xFF'; },
         [](const EntryList& l) { return l.lowerFilename(0)[0] == '\xFF'; }},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.change(bytes);
        ASSERT_TRUE(writeFileAtomically(file, bytes).ok());
        std::string why;
        const Entries mapped = readBack(&why);
        ASSERT_TRUE(mapped) << why;
        EXPECT_TRUE(c.shows(*mapped)) << c.what;
        for (const std::string query : {"", "name", "0", "\xC3\xA9"})
            for (const Order order : {Order::FolderAndName, Order::NewestFirst, Order::NameAscending})
                EXPECT_LE(Search().filter(mapped, query, {}, order).size(), mapped->size());
    }
}

// An order that does not hold every entry once (a changed byte) is not
// used: the list makes that order anew when first asked for it.
TEST_F(SnapshotTest, AnOrderThatDoesNotHoldEachEntryOnceIsMadeAnew) {
    const Entries list = build(sampleSpecs(300));
    const std::string good = written(*list);
    const struct {
        snapshot::Section section;
        std::uint32_t value;
    } cases[] = {{snapshot::kOrderByName, 300},
                 {snapshot::kOrderByDate, 0xFFFFFFFF},
                 {snapshot::kOrderByDate, list->dateOrder()[0]},
                 {snapshot::kOrderByName, list->nameOrder()[5]}};
    for (const auto& c : cases) {
        std::string bytes = good;
        poke<std::uint32_t>(bytes, inSection(bytes, c.section, 4 * 7), c.value);
        ASSERT_TRUE(writeFileAtomically(file, bytes).ok());
        std::string why;
        const Entries mapped = readBack(&why);
        ASSERT_TRUE(mapped) << why;
        expectSameList(*list, *mapped);
        EXPECT_EQ(Search().filter(mapped, "name", {}, Order::NewestFirst).rows,
                  Search().filter(list, "name", {}, Order::NewestFirst).rows);
    }
}

// The file may be deleted or replaced at any time, also while a process
// searches the list mapped from it.
TEST_F(SnapshotTest, AMappedListOutlivesItsFile) {
    std::mt19937 rng(7);
    const Entries built = build(test::randomList(rng, 5000, 30));
    const Entries other = build(test::randomList(rng, 100, 5));
    (void)written(*built);
    const Entries mapped = readBack();
    ASSERT_TRUE(mapped);
    for (const auto& change :
         {std::function<void()>([&] { fs::remove(file); }), std::function<void()>([&] { (void)written(*other); })}) {
        change();
        expectSameList(*built, *mapped);
        EXPECT_EQ(Search().filter(mapped, "a", {}, Order::NewestFirst).rows,
                  Search().filter(built, "a", {}, Order::NewestFirst).rows);
    }
}

// Whether a file that a reader holds open can be replaced here. Not where the
// rename that replaces an open file is missing (wine; Windows before 10, FAT
// volumes): there a writer gives up while readers keep the file open.
bool replacesFilesHeldOpen(TempTree& tree) {
    const fs::path probe = tree.file("probe", "old");
    const InputFile held(openFile(probe, OpenMode::Read));
    AtomicFileWriter writer(probe);
    const bool replaced = held && writer.open().ok() && writer.write("new").ok() && writer.commit().ok();
    fs::remove(probe);
    return replaced;
}

// Two processes may write the same snapshot at once (two windows started
// together): a reader meanwhile finds one list whole or the other, never a mix.
TEST_F(SnapshotTest, ConcurrentWritersLeaveOneWholeSnapshot) {
    const bool writesAlwaysLand = replacesFilesHeldOpen(tree);
    std::mt19937 rng(11);
    const Entries lists[] = {build(test::randomList(rng, 3000, 20)), build(test::randomList(rng, 2000, 50))};
    (void)written(*lists[0]);
    std::atomic<int> writersLeft = 4;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int k = 0; k < 8; ++k) {
                const IoStatus status = snapshot::write(file, *lists[(w + k) % 2], kSource, kIdentity);
                if (writesAlwaysLand) {
                    EXPECT_TRUE(status.ok()) << status.message();
                }
            }
            --writersLeft;
        });
    int reads = 0;
    while (writersLeft > 0 || reads == 0) {
        std::string why;
        const Entries got = readBack(&why);
        ASSERT_TRUE(got) << why;
        expectSameList(got->size() == lists[0]->size() ? *lists[0] : *lists[1], *got);
        ++reads;
    }
    for (auto& t : writers) t.join();
    // No temporary file is left behind.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(tree.root())) files += e.path().filename() != "snap" ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

TEST(SnapshotPlace, InTheCacheFolderNamedByTheWholePath) {
    TempTree tree;
    const fs::path a = snapshot::fileFor("/data/one/Docs.json");
    const fs::path b = snapshot::fileFor("/data/two/Docs.json");
    EXPECT_EQ(a.parent_path(), tree.cacheHome() / "trovix");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.filename().string().starts_with("Docs-")) << a;
    EXPECT_EQ(snapshot::fileFor("/x/My Tab: 2%41.json").filename().string().substr(0, 13), "My_Tab__2_41-");
}

// The cache reads a tab's snapshot in place of its cache file exactly when
// the snapshot was made from the cache file as it is.
class CacheSnapshotTest : public ::testing::Test {
protected:
    CacheSnapshotTest() {
        Cache::reset();
        tree.file("data/a.txt", "hello");
        tree.file("data/B.doc", "x");
        tree.file("data/sub/Été.txt", "");
        tab.name = "Docs";
        tab.suffixes = {"txt", "doc"};
        tab.locations = {tree.path("data")};
    }
    ~CacheSnapshotTest() override { Cache::reset(); }

    // What a new process would get.
    Entries fresh() {
        Cache::reset();
        return Cache::get().getAllHash(scope);
    }
    bool snapshotThere() {
        Cache::get().waitForSnapshots();
        return fs::exists(Cache::snapshotFile("Docs"));
    }

    TempTree tree;
    ScanScope scope;
    TabDefinition& tab = scope.tab;
};

TEST_F(CacheSnapshotTest, AScanLeavesASnapshotThatTheNextStartMaps) {
    tab.locations.push_back(tree.path("gone"));
#ifndef _WIN32
    // Not UTF-8: its bytes and its place in the orders are kept. Windows
    // names are UTF-16: there no name holds bytes that are not UTF-8.
    tree.file("data/r\xE9sum\xE9.txt", "cv");
#endif
    const Entries scanned = Cache::get().getAllHash(scope);
    ASSERT_TRUE(snapshotThere());
    EXPECT_EQ(Cache::snapshotFile("Docs").parent_path(), tree.cacheHome() / "trovix");

    ConsoleCapture console;
    const Entries mapped = fresh();
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"not found in memory Docs",
                                        "found json file of data to use for Docs, loading and return"}));
    EXPECT_TRUE(mapped->isMapped());
    expectSameList(*scanned, *mapped);
    // It tells what a list read from the cache file tells: the file, its
    // time, the tab's locations and those missing now.
    const Entries loaded = Cache::_readJson("Docs", tab.locations);
    ASSERT_FALSE(loaded->isMapped());
    expectSameEntries(loaded, mapped);
    EXPECT_EQ(mapped->info().source, ScanInfo::Source::CacheFile);
    EXPECT_EQ(mapped->info().madeAt, loaded->info().madeAt);
    EXPECT_NE(mapped->info().madeAt, 0);
    EXPECT_EQ(mapped->info().locations, tab.locations);
    EXPECT_EQ(mapped->info().problems, loaded->info().problems);
    EXPECT_EQ(mapped->info().problems.size(), 1u);
    // The times of the folders the scan listed come along.
    bool known = false;
    for (EntryList::FolderId f = 0; f < mapped->folderCount(); ++f)
        known = known || mapped->folderTime(f) != EntryList::kUnknownTime;
    EXPECT_TRUE(known);

    // A list read from the cache file alone gets a snapshot too, folder times unknown.
    fs::remove(Cache::snapshotFile("Docs"));
    EXPECT_FALSE(fresh()->isMapped());
    ASSERT_TRUE(snapshotThere());
    const Entries again = fresh();
    EXPECT_TRUE(again->isMapped());
    for (EntryList::FolderId f = 0; f < again->folderCount(); ++f)
        EXPECT_EQ(again->folderTime(f), EntryList::kUnknownTime);
}

TEST_F(CacheSnapshotTest, ASnapshotOfAnotherVersionOfTheCacheFileIsNotUsed) {
    const std::string other = R"([{"filename":"other.txt","path":"c:/other","size":"1","datetime":"2020-01-01"}])";
    struct Case {
        std::string what;
        std::function<void(TempTree&)> change;
        std::size_t entries;  // what the tab then has
    };
    const Case cases[] = {
        {"rewritten", [&](TempTree& t) { t.file("Docs.json", other); }, 1},
        {"touched",
         [](TempTree& t) {
             fs::last_write_time(t.root() / "Docs.json",
                                 fs::last_write_time(t.root() / "Docs.json") + std::chrono::seconds(1));
         },
         4},
        {"replaced by a copy",
         [](TempTree& t) {
             const fs::path json = t.root() / "Docs.json";
             const auto when = fs::last_write_time(json);
             fs::copy_file(json, t.root() / "copy.json");
             fs::last_write_time(t.root() / "copy.json", when);
             fs::rename(t.root() / "copy.json", json);
         },
         4},
        {"deleted", [](TempTree& t) { fs::remove(t.root() / "Docs.json"); }, 4},
        // The same size, the same modification time as before (as `touch -r`
        // puts it back), another entry: only the change time tells.
        {"edited in place, its modification time put back",
         [](TempTree& t) {
             const fs::path json = t.root() / "Docs.json";
             const auto when = fs::last_write_time(json);
             // The system stamps changes by a clock that moves a few
             // milliseconds at a time: the edit comes after its next step.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             std::string text = t.read("Docs.json");
             const auto at = text.find("B.doc");
             ASSERT_NE(at, std::string::npos);
             text.replace(at, 5, "Q.doc");
             {
                 std::fstream out(json, std::ios::in | std::ios::out | std::ios::binary);
                 out.write(text.data(), static_cast<std::streamsize>(text.size()));
             }
             ASSERT_EQ(fs::file_size(json), text.size());
             fs::last_write_time(json, when);
         },
         4},
    };
    for (const auto& c : cases) {
        fs::remove(tree.root() / "Docs.json");
        fs::remove(Cache::snapshotFile("Docs"));
        (void)fresh();  // scans, writes the cache file and the snapshot
        ASSERT_TRUE(snapshotThere()) << c.what;
        c.change(tree);
        EXPECT_FALSE(Cache::_readSnapshot("Docs")) << c.what;
        const Entries list = fresh();
        EXPECT_FALSE(list->isMapped()) << c.what;
        EXPECT_EQ(list->size(), c.entries) << c.what;
        // The snapshot is made anew from the cache file as it now is.
        ASSERT_TRUE(snapshotThere()) << c.what;
        const Entries next = fresh();
        EXPECT_TRUE(next->isMapped()) << c.what;
        expectSameList(*list, *next);
    }
}

TEST_F(CacheSnapshotTest, TheSnapshotOfAnotherTabIsNotUsed) {
    (void)Cache::get().getAllHash(scope);
    ASSERT_TRUE(snapshotThere());
    // Another tab whose cache file is the very same file (a hard link): same
    // identity, another path.
    fs::create_hard_link(tree.root() / "Docs.json", tree.root() / "Copy.json");
    // The new link changed the file's status (its change time): the
    // snapshot is made anew from it first.
    (void)fresh();
    ASSERT_TRUE(snapshotThere());
    fs::copy_file(Cache::snapshotFile("Docs"), Cache::snapshotFile("Copy"));
    EXPECT_TRUE(Cache::_readSnapshot("Docs"));
    EXPECT_FALSE(Cache::_readSnapshot("Copy"));
}

TEST_F(CacheSnapshotTest, ACacheFileWithBadElementsGetsNoSnapshot) {
    // Its console lines must show at every load, which a snapshot would not do.
    tree.file("Docs.json", R"([1,{"filename":"c","path":"p","size":"1","datetime":"d"}])");
    for (int load = 0; load < 2; ++load) {
        ConsoleCapture console;
        EXPECT_EQ(fresh()->size(), 1u);
        EXPECT_TRUE(console.has("read Docs json failed for 1 not an object")) << load;
        EXPECT_FALSE(snapshotThere());
    }
}

TEST_F(CacheSnapshotTest, ClearRemovesTheSnapshot) {
    (void)Cache::get().getAllHash(scope);
    ASSERT_TRUE(snapshotThere());
    Cache::get().clear(tab);
    EXPECT_FALSE(fs::exists(Cache::snapshotFile("Docs")));
    // The scan that follows writes both again.
    ConsoleCapture console;
    (void)Cache::get().getAllHash(scope);
    EXPECT_TRUE(console.has("found nothing for Docs need to read hard-drives"));
    EXPECT_TRUE(snapshotThere());
}

TEST_F(CacheSnapshotTest, ADamagedSnapshotFallsBackToTheCacheFileAndIsRewritten) {
    (void)Cache::get().getAllHash(scope);
    ASSERT_TRUE(snapshotThere());
    const fs::path snap = Cache::snapshotFile("Docs");
    std::string bytes = readWholeFile(snap, ~std::uint64_t{0}).value();
    bytes.resize(bytes.size() - 100);
    ASSERT_TRUE(writeFileAtomically(snap, bytes).ok());
    ConsoleCapture console;
    const Entries list = fresh();
    EXPECT_FALSE(list->isMapped());
    EXPECT_EQ(list->size(), 4u);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"not found in memory Docs",
                                        "found json file of data to use for Docs, loading and return"}));
    ASSERT_TRUE(snapshotThere());
    EXPECT_TRUE(fresh()->isMapped());
}

#ifndef _WIN32
// Another process changes the mapped snapshot in place, as a backup restore,
// a copy over the file or a cleaner would: the list mapped from it reads on
// unchanged (no SIGBUS from the pages cut off), and the update of the window's
// live list that follows a change in the tree works from it.
TEST_F(CacheSnapshotTest, AMappedListOutlivesAnotherProcessChangingItsFileInPlace) {
    for (int i = 0; i < 2000; ++i) tree.file("data/many/f" + std::to_string(i) + ".txt", "x");
    (void)Cache::get().getAllHash(scope);
    ASSERT_TRUE(snapshotThere());
    const fs::path snap = Cache::snapshotFile("Docs");
    const fs::path old = tree.root() / "old.snapshot";
    fs::copy_file(snap, old);
    tree.file("bigger", std::string(std::size_t{3} << 20, 'z'));
    const Entries loaded = Cache::_readJson("Docs", tab.locations);
    const std::string commands[] = {
        "head -c 1000 '" + old.string() + "' > '" + snap.string() + "'",
        "cat '" + (tree.root() / "bigger").string() + "' > '" + snap.string() + "'",
        "truncate -s 0 '" + snap.string() + "'",
    };
    int added = 0;
    for (const std::string& command : commands) {
        fs::copy_file(old, snap, fs::copy_options::overwrite_existing);
        const Entries mapped = fresh();
        ASSERT_TRUE(mapped->isMapped()) << command;
        // truncate(1) opens without blocking: the open that tells this
        // process to let go of the file fails at once (EWOULDBLOCK), and the
        // next one finds the file free.
        test::ProcessRun ran;
        for (int attempt = 0; attempt < 50 && ran.status != 0; ++attempt)
            ran = test::runProgram("/bin/sh", {"-c", command}, tree.root() / ".out", tree.root() / ".err");
        ASSERT_EQ(ran.status, 0) << command << ran.failure << tree.read(".err");
        expectSameEntries(loaded, mapped);
        tree.file("data/new" + std::to_string(++added) + ".txt", "n");
        const scan::UpdateOutcome updated = scan::updateTab(scope, mapped, {});
        EXPECT_EQ(updated.list->size(), mapped->size() + static_cast<std::size_t>(added)) << command;
    }
}
#endif

// Nothing is read through a link in the snapshot's place, even one to a
// sound snapshot of the same cache file.
TEST_F(CacheSnapshotTest, ASnapshotIsNotReadThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << "links are made by the POSIX test";
#else
    (void)Cache::get().getAllHash(scope);
    ASSERT_TRUE(snapshotThere());
    const fs::path snap = Cache::snapshotFile("Docs");
    const fs::path elsewhere = tree.root() / "elsewhere.snapshot";
    fs::rename(snap, elsewhere);
    fs::create_symlink(elsewhere, snap);
    const auto identity = fileIdentity(fs::absolute("Docs.json"));
    ASSERT_TRUE(identity);
    std::string why;
    EXPECT_FALSE(snapshot::read(snap, fs::absolute("Docs.json").string(), *identity, &why));
    EXPECT_TRUE(why.ends_with("it is a symbolic link")) << why;
    EXPECT_FALSE(fresh()->isMapped());
    // The snapshot written after that read replaced the link, not the file it led to.
    Cache::get().waitForSnapshots();
    EXPECT_FALSE(fs::is_symlink(snap));
    EXPECT_TRUE(snapshot::read(elsewhere, fs::absolute("Docs.json").string(), *identity, &why)) << why;
#endif
}

// A refresh on a full disk: while it scans, requests are answered from the
// earlier list; after it, the new list is the tab's in memory, and the
// earlier cache file and its snapshot stay for the next start, which reads
// them instead of scanning.
TEST_F(CacheSnapshotTest, ARefreshThatCannotWriteKeepsTheEarlierFiles) {
    test::SmallDisk disk(tree.root() / "disk", 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    fs::current_path(disk.folder());
    const Entries earlier = Cache::get().getAllHash(scope);
    ASSERT_TRUE(snapshotThere());
    const std::string file = tree.read("disk/Docs.json");
    disk.fill();
    tree.file("data/later.txt", "l");

    ConsoleCapture console;
    const Cache::Refreshed refreshed = Cache::get().refresh(scope);
    EXPECT_FALSE(refreshed.saved.ok());
    EXPECT_EQ(refreshed.saved.cause(), "No space left on device");
    EXPECT_EQ(refreshed.list->size(), earlier->size() + 1);
    EXPECT_EQ(Cache::get().inMemory("Docs"), refreshed.list);
    EXPECT_EQ(Cache::get().getAllHash(scope), refreshed.list);
    EXPECT_EQ(tree.read("disk/Docs.json"), file);
    EXPECT_TRUE(console.has("found nothing for Docs need to read hard-drives"));
    EXPECT_FALSE(console.contains("cannot write"));  // the caller tells the failure

    disk.empty();
    console.clear();
    const Entries next = fresh();
    EXPECT_TRUE(next->isMapped());
    expectSameEntries(earlier, next);
    EXPECT_FALSE(console.contains("need to read hard-drives"));
    fs::current_path(tree.root());
}

// Another writer may rename its own cache file into place right after a
// save's rename: the snapshot that the save leaves names the file the save
// wrote, so it is never taken for the other writer's file.
TEST_F(CacheSnapshotTest, ASnapshotNeverStandsForAnotherWritersFile) {
    std::mt19937 rng(5);
    const Entries mine = build(test::randomList(rng, 2000, 30));
    const Entries theirs = build(test::randomList(rng, 1500, 20));
    int mixed = 0;
    for (int round = 0; round < 150 && mixed == 0; ++round) {
        std::atomic<bool> go = false;
        std::thread other([&] {
            while (!go.load()) std::this_thread::yield();
            (void)Cache::_save2disk("Docs", *theirs);
        });
        go = true;
        ASSERT_TRUE(Cache::get().save("Docs", mine));
        other.join();
        Cache::get().waitForSnapshots();
        const Entries mapped = Cache::_readSnapshot("Docs");
        const Entries file = Cache::_readJson("Docs");
        if (mapped && specsOf(*mapped) != specsOf(*file)) ++mixed;
    }
    EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace trovix
