#include "file_index/entrylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_index/entrylist_orders.h"
#include "randomlist.h"
#include "util/text.h"

namespace trovix {
namespace {

Entries build(const std::vector<FileSpec>& specs) {
    EntryListBuilder builder;
    for (const auto& s : specs) builder.add(s);
    return builder.finish();
}

// The orders as their definition states them: sort by the text
// shown(path) + "." + lower(filename), byte by byte, where shown(path) has
// U+FFFD for each byte that is not UTF-8; equal texts by the real
// path + "." + filename, then in scan order; and newest first by date text,
// equal dates in that order.
std::vector<EntryList::Index> naiveNameOrder(const std::vector<FileSpec>& specs) {
    std::vector<EntryList::Index> order(specs.size());
    for (EntryList::Index i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& s : specs)
        keys.emplace_back(toValidUtf8(s.path) + "." + lowerUtf8(s.filename), s.path + "." + s.filename);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return keys[a] < keys[b]; });
    return order;
}

std::vector<EntryList::Index> naiveDateOrder(const std::vector<FileSpec>& specs) {
    auto order = naiveNameOrder(specs);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return specs[a].datetime > specs[b].datetime; });
    return order;
}

// Every order by its definition: a stable sort of the name order by the
// column's key (the reversed name order aside).
std::vector<EntryList::Index> naiveOrder(const std::vector<FileSpec>& specs, Order kind) {
    auto order = naiveNameOrder(specs);
    auto bytes = [&](EntryList::Index i) { return FileSpec::bytesOfSizeText(specs[i].size).value_or(-1); };
    auto name = [&](EntryList::Index i) { return lowerUtf8(specs[i].filename); };
    auto sortBy = [&](auto less) { std::stable_sort(order.begin(), order.end(), less); };
    switch (kind) {
        case Order::FolderAndName:
            break;
        case Order::NewestFirst:
            return naiveDateOrder(specs);
        case Order::FolderAndNameReversed:
            std::reverse(order.begin(), order.end());
            break;
        case Order::OldestFirst:
            sortBy([&](auto a, auto b) { return specs[a].datetime < specs[b].datetime; });
            break;
        case Order::NameAscending:
            sortBy([&](auto a, auto b) { return name(a) < name(b); });
            break;
        case Order::NameDescending:
            sortBy([&](auto a, auto b) { return name(a) > name(b); });
            break;
        case Order::SmallestFirst:
            sortBy([&](auto a, auto b) { return bytes(a) < bytes(b); });
            break;
        case Order::LargestFirst:
            sortBy([&](auto a, auto b) { return bytes(a) > bytes(b); });
            break;
        case Order::Count:
            break;
    }
    return order;
}

constexpr Order kAllOrders[] = {Order::FolderAndName, Order::NewestFirst,   Order::FolderAndNameReversed,
                                Order::OldestFirst,   Order::NameAscending, Order::NameDescending,
                                Order::SmallestFirst, Order::LargestFirst};
static_assert(std::size(kAllOrders) == kOrderCount);

std::vector<EntryList::Index> asVector(std::span<const EntryList::Index> s) { return {s.begin(), s.end()}; }

void expectOrdersMatchNaive(const std::vector<FileSpec>& specs) {
    const Entries list = build(specs);
    ASSERT_EQ(list->size(), specs.size());
    for (const Order kind : kAllOrders)
        EXPECT_EQ(asVector(list->order(kind)), naiveOrder(specs, kind)) << "order " << static_cast<int>(kind);
}

std::string e3(const Entries& list) { return std::string((*list)[3].filename); }

TEST(EntryList, ViewsGiveBackEveryText) {
    const std::string longName(300, 'N');      // a two-byte length
    const std::string hugeName(5 << 20, 'h');  // larger than a storage block
    const std::vector<FileSpec> specs = {
        FileSpec::s(" ", "", "C:\\Data", " "),
        FileSpec::s("2021-03-04", "Report.PDF", "c:/data", "50K"),
        FileSpec::s("2020-01-01", "\xC3\x89T\xC3\x89.txt", "c:/Été", "1"),
        FileSpec::s("",
                    "a\xFF"
                    "B.txt",
                    "c:/data", "an odd size text"),
        FileSpec::s("2021-03-04", longName + ".txt", "c:/data", "50K"),
        FileSpec::s("2021-03-04", hugeName, "", ""),
        FileSpec::s("2021-03-04", "lower.txt", "c:/data", "7"),
    };
    const Entries list = build(specs);
    ASSERT_EQ(list->size(), specs.size());
    for (EntryList::Index i = 0; i < specs.size(); ++i) {
        const EntryRef e = (*list)[i];
        EXPECT_EQ(e.toFileSpec(), specs[i]) << i;
        EXPECT_EQ(e.isFolder(), specs[i].filename.empty());
        EXPECT_EQ(list->lowerFilename(i), lowerUtf8(specs[i].filename)) << i;
        EXPECT_EQ(list->folderPath(list->folderOf(i)), specs[i].path);
        EXPECT_EQ(list->lowerFolderPath(list->folderOf(i)), lowerUtf8(specs[i].path));
    }
    EXPECT_EQ(list->lowerFilename(2), "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(e3(list),
              "a\xFF"
              "B.txt");  // the entry keeps its real bytes
    EXPECT_EQ(list->lowerFilename(3),
              "a\xEF\xBF\xBD"
              "b.txt");  // matched as U+FFFD
    EXPECT_EQ(list->lowerFolderPath(list->folderOf(2)), "c:/été");
}

// Names that differ from their lower-cased form only in bytes ^ 0x20 (ASCII
// letters, É, Д) are stored as that form with case marks and made again when
// asked for; others (Ω, whose lower-cased bytes differ otherwise, İ, whose
// lower-cased form is longer, bytes that are not UTF-8, more than
// kMadeNameMax bytes) are kept whole. Either way the real bytes come back, through every
// accessor and every copy of an EntryRef, and names equal but for case
// order by their real bytes.
TEST(EntryList, NamesComeBackInTheirRealBytesHoweverTheyAreKept) {
    const std::string longUpper = "A" + std::string(kMadeNameMax, 'b');  // one byte too long to be made
    const std::vector<std::string> names = {
        "plain.txt",
        "Report.PDF",
        "\xC3\x89T\xC3\x89.txt",
        "\xD0\x94\xD0\xBE\xD0\xBA.doc",
        "Stra\xC3\x9F"
        "E",
        "\xC4\xB0stanbul",
        "bad\xFF"
        "Name",
        longUpper,
        "A" + std::string(kMadeNameMax - 1, 'b'),
        "README",
        "readme",
        "ReadMe",
        "\xCE\xA9mega",
    };
    std::vector<FileSpec> specs;
    for (const auto& n : names) specs.push_back(FileSpec::s("2021-01-01", n, "c:/same", "1"));
    const Entries list = build(specs);
    std::vector<EntryRef> copies;
    for (EntryList::Index i = 0; i < names.size(); ++i) {
        NameBuffer buffer;
        EXPECT_EQ(list->filename(i, buffer), names[i]) << i;
        EXPECT_EQ((*list)[i].filename, names[i]) << i;
        EXPECT_EQ(list->lowerFilename(i), lowerUtf8(names[i])) << i;
        copies.push_back((*list)[i]);  // copied out of a temporary, then moved about as the vector grows
    }
    for (EntryList::Index i = 0; i < names.size(); ++i) {
        EXPECT_EQ(copies[i].filename, names[i]) << i;
        EntryRef assigned = copies[0];
        assigned = copies[i];
        EXPECT_EQ(assigned.filename, names[i]) << i;
    }
    // README, readme and ReadMe: one lower-cased name, ordered by their bytes.
    std::vector<std::string> readmes;
    for (const EntryList::Index i : list->nameOrder())
        if (list->lowerFilename(i) == "readme") readmes.emplace_back((*list)[i].filename);
    EXPECT_EQ(readmes, (std::vector<std::string>{"README", "ReadMe", "readme"}));
}

TEST(EntryList, EntriesOfOnePathShareAFolder) {
    EntryListBuilder builder;
    const auto data = builder.addFolder("c:/data");
    builder.addEntry(data, "", " ", " ");
    builder.addEntry(data, "a.txt", "1", "2021-01-01");
    builder.add("b.txt", "c:/other", "2", "2021-01-02");
    builder.add("c.txt", "c:/data", "3", "2021-01-03");
    EXPECT_EQ(builder.addFolder("c:/other"), builder.addFolder("c:/other"));
    EXPECT_NE(builder.addFolder("C:/data"), data);  // paths compare exactly
    EXPECT_EQ(builder.size(), 4u);
    const Entries list = builder.finish();
    EXPECT_EQ(builder.size(), 0u);
    EXPECT_EQ(list->folderCount(), 3u);
    EXPECT_EQ(list->folderOf(0), list->folderOf(1));
    EXPECT_EQ(list->folderOf(0), list->folderOf(3));
    EXPECT_NE(list->folderOf(0), list->folderOf(2));
    EXPECT_EQ((*list)[3].path, "c:/data");
    EXPECT_EQ((*list)[0].size, " ");

    // The builder starts afresh after finish.
    builder.add("x", "p", "1", "d");
    const Entries second = builder.finish();
    EXPECT_EQ(second->size(), 1u);
    EXPECT_EQ(second->folderCount(), 1u);
    EXPECT_EQ(list->size(), 4u);
}

TEST(EntryList, FolderTimesAreKeptAndUnknownUntilSet) {
    EntryListBuilder builder;
    const auto a = builder.addFolder("c:/a");
    const auto b = builder.addFolder("c:/b");  // a folder without entries stays a folder
    builder.addEntry(a, "x.txt", "1", "2021-01-01");
    builder.setFolderTime(b, -5);
    builder.setFolderTime(a, 1700000000123456789);
    const Entries list = builder.finish();
    EXPECT_EQ(list->folderCount(), 2u);
    EXPECT_EQ(list->folderTime(a), 1700000000123456789);
    EXPECT_EQ(list->folderTime(b), -5);
    EXPECT_EQ(build({FileSpec::s("d", "y", "c:/c", "1")})->folderTime(0), EntryList::kUnknownTime);
}

TEST(EntryList, EmptyList) {
    const Entries list = EntryListBuilder().finish();
    EXPECT_TRUE(list->empty());
    EXPECT_TRUE(list->nameOrder().empty());
    EXPECT_TRUE(list->dateOrder().empty());
    EXPECT_EQ(list->folderCount(), 0u);
}

TEST(EntryListOrder, FolderAndNameOrderOnTrickyPaths) {
    // "-" < "." < "/" and upper case before lower case in paths; a path that
    // extends another by "." interleaves with that folder's files.
    const std::vector<FileSpec> specs = {
        FileSpec::s(" ", "", "a/b", " "),
        FileSpec::s("2021-01-01", "z.txt", "a/b", "1"),
        FileSpec::s("2021-01-02", "c.txt", "a/b", "1"),
        FileSpec::s("2021-01-01", "C.txt", "a/b", "1"),  // ties with c.txt: by the real bytes, C first
        FileSpec::s("2021-01-01", "C.txt", "a/b", "1"),  // the same again: scan order
        FileSpec::s("2021-01-02", "x.txt", "a/b-x", "1"),
        FileSpec::s(" ", "", "a/b.d", " "),
        FileSpec::s("2021-01-03", "e.txt", "a/b.d", "1"),
        FileSpec::s("2021-01-03", "d.txt", "a/b", "1"),  // "a/b.d.txt" vs "a/b.d." + name
        FileSpec::s("2021-01-03", "d", "a/b", "1"),
        FileSpec::s("2021-01-03", "d.", "a/b", "1"),
        FileSpec::s("2021-01-04", "x.txt", "a/b/c", "1"),
        FileSpec::s("2021-01-04", "x.txt", "a/b c", "1"),
        FileSpec::s("2021-01-04", "x.txt", "A/b", "1"),
        FileSpec::s("2021-01-04", "x.txt", "a/B", "1"),
        FileSpec::s("2021-01-05", "x.txt", "a/\xC3\xA9", "1"),
        FileSpec::s("2021-01-05", "\xC3\x89.txt", "a/b", "1"),
        FileSpec::s("2021-01-05", "x.txt", "", "1"),
        FileSpec::s("2021-01-05", "", "", " "),
        FileSpec::s("2021-01-06", "y.txt", "a/b.d.e", "1"),
        FileSpec::s("2021-01-06", "b.d.e.y.txt", "a", "1"),  // the same text as the previous entry
        FileSpec::s("2021-01-06", "", "a/b.", " "),
        FileSpec::s("2021-01-06", ".x", "a/b.", "1"),
        FileSpec::s("2021-01-06", "x", "a/b..", "1"),
        // Bytes that are not UTF-8 order as U+FFFD, whose first byte is 0xEF,
        // then by the real bytes: a path or name shown alike interleaves.
        FileSpec::s("2021-01-07", "x\xFF.txt", "a/b", "1"),
        FileSpec::s("2021-01-07", "x\xEF\xBF\xBD.txt", "a/b", "1"),
        FileSpec::s("2021-01-07", "x\xF0.txt", "a/b", "1"),
        FileSpec::s("2021-01-07", "y.txt", "a/\xFF", "1"),
        FileSpec::s("2021-01-07", "x.txt", "a/\xFE", "1"),
        FileSpec::s("2021-01-07", "", "a/\xFE", " "),
        FileSpec::s("2021-01-07", "z.txt", "a/\xEF\xBF\xBD", "1"),
        FileSpec::s("2021-01-07", "a.txt", "a/\xFE.d", "1"),
    };
    expectOrdersMatchNaive(specs);

    // A name and a folder that differ only in bytes that are not UTF-8.
    const std::vector<FileSpec> odd = {
        FileSpec::s("d", "r\xE9sum\xE9.txt", "/cv", "1"),  // 0: /cv.r\uFFFDsum\uFFFD.txt
        FileSpec::s("d", "r\xE8sum\xE8.txt", "/cv", "1"),  // 1: the same shown; 0xE8 < 0xE9
        FileSpec::s("d", "a.txt",
                    "/\xFF"
                    "cv",
                    "1"),  // 2: /\uFFFDcv.a.txt
        FileSpec::s("d", "b.txt",
                    "/\xFE"
                    "cv",
                    "1"),  // 3: /\uFFFDcv.b.txt
        FileSpec::s("d", "a.txt",
                    "/\xFE"
                    "cv",
                    "1"),  // 4: /\uFFFDcv.a.txt, before 2 by its bytes
    };
    EXPECT_EQ(asVector(build(odd)->nameOrder()), (std::vector<EntryList::Index>{1, 0, 4, 2, 3}));

    // Spelled out for the first few, so that a wrong naive sort shows too.
    const std::vector<FileSpec> small = {
        FileSpec::s(" ", "", "a/b", " "),         // 0: a/b.
        FileSpec::s("d", "z.txt", "a/b", "1"),    // 1: a/b.z.txt
        FileSpec::s("d", "x.txt", "a/b-x", "1"),  // 2: a/b-x.x.txt
        FileSpec::s("d", "x.txt", "a/b/c", "1"),  // 3: a/b/c.x.txt
        FileSpec::s("d", "e.txt", "a/b.d", "1"),  // 4: a/b.d.e.txt
    };
    EXPECT_EQ(asVector(build(small)->nameOrder()), (std::vector<EntryList::Index>{2, 0, 4, 1, 3}));
}

TEST(EntryListOrder, NewestFirstTiesInNameOrder) {
    const std::vector<FileSpec> specs = {
        FileSpec::s("2020-05-01", "b.txt", "c:/x", "1"),
        FileSpec::s("2021-05-01", "z.txt", "c:/x", "1"),
        FileSpec::s(" ", "", "c:/x", " "),
        FileSpec::s("2021-05-01", "a.txt", "c:/x", "1"),
        FileSpec::s("", "odd.txt", "c:/x", "1"),
    };
    EXPECT_EQ(asVector(build(specs)->dateOrder()), (std::vector<EntryList::Index>{3, 1, 0, 2, 4}));
    expectOrdersMatchNaive(specs);
}

TEST(EntryListOrder, SizesSortByTheirBytesAndNamesIgnoreCase) {
    const std::vector<FileSpec> specs = {
        FileSpec::s("2021-01-01", "b.txt", "c:/x", "1 Mb"),   // 0
        FileSpec::s("2021-01-01", "A.txt", "c:/x", "50K"),    // 1
        FileSpec::s(" ", "", "c:/x", " "),                    // 2
        FileSpec::s("2021-01-01", "c.txt", "c:/x", "900"),    // 3
        FileSpec::s("2021-01-01", "a.txt", "c:/w", "51200"),  // 4: the same bytes as 50K
    };
    const Entries list = build(specs);
    // Name order: c:/w.a.txt, c:/x., c:/x.a.txt, c:/x.b.txt, c:/x.c.txt.
    EXPECT_EQ(asVector(list->order(Order::SmallestFirst)), (std::vector<EntryList::Index>{2, 3, 4, 1, 0}));
    EXPECT_EQ(asVector(list->order(Order::LargestFirst)), (std::vector<EntryList::Index>{0, 4, 1, 3, 2}));
    EXPECT_EQ(asVector(list->order(Order::NameAscending)), (std::vector<EntryList::Index>{2, 4, 1, 0, 3}));
    EXPECT_EQ(asVector(list->order(Order::NameDescending)), (std::vector<EntryList::Index>{3, 0, 4, 1, 2}));
    expectOrdersMatchNaive(specs);
}

// Names that agree in their first 16, 32 or more bytes, that are prefixes of
// one another, or that go on with zero bytes, the same name in several folders.
TEST(EntryListOrder, LongNamesSharingPrefixesSortByTheirWholeText) {
    const std::string base(16, 'q');
    const std::vector<std::string> names = {base + base + "b",
                                            base,
                                            base + std::string(1, '\0'),
                                            base + "a",
                                            base + base,
                                            base + base + "a",
                                            base.substr(0, 15),
                                            base + base + std::string(3, '\0'),
                                            base + "B",
                                            "Q" + base,
                                            base + base + "b"};
    std::vector<FileSpec> specs;
    for (const char* folder : {"c:/y", "c:/x"})
        for (const auto& name : names) specs.push_back(FileSpec::s("2021-01-01", name, folder, "1"));
    expectOrdersMatchNaive(specs);
}

// Size and date text ids share a word when they fit (date texts numbered
// first); with more distinct dates and sizes than that, they stay apart. The
// texts and every order are the same either way.
std::vector<FileSpec> distinctTexts(std::size_t n) {
    std::vector<FileSpec> specs;
    for (std::size_t i = 0; i < n; ++i)
        specs.push_back(FileSpec::s("d" + std::to_string(n - i), "f" + std::to_string(i % 97),
                                    "c:/x" + std::to_string(i % 13), std::to_string(i * 7 % n)));
    return specs;
}

TEST(EntryListOrder, TextIdsApartOrTogetherGiveTheSameTextsAndOrders) {
    for (const std::size_t n : {std::size_t{500}, std::size_t{70000}}) {  // 70000: past what a word holds
        const std::vector<FileSpec> specs = distinctTexts(n);
        const Entries list = build(specs);
        for (EntryList::Index i = 0; i < n; i += 97) EXPECT_EQ((*list)[i].toFileSpec(), specs[i]) << i;
        expectOrdersMatchNaive(specs);
    }
}

TEST(EntryListOrder, RandomListsMatchTheNaiveSort) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 200; ++round) {
        const auto specs = test::randomList(rng, 1 + rng() % 300, 1 + rng() % 40);
        expectOrdersMatchNaive(specs);
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
    // Past one storage chunk of entries.
    expectOrdersMatchNaive(test::randomList(rng, 70000, 3000));
}

// A spliced list holds the kept folders' entries of its base, then the added
// ones (without a second own entry of a kept folder); every order, carried
// over from the base or made afresh, is the order of those entries by its
// definition.
TEST(EntryListSplice, KeepsTheBaseFoldersAskedForAndMergesTheAddedEntriesIntoEveryOrder) {
    std::mt19937 rng(1512);
    for (int round = 0; round < 120; ++round) {
        const auto baseSpecs = test::randomList(rng, 1 + rng() % 400, 1 + rng() % 40);
        auto addedSpecs = test::randomList(rng, rng() % 30, 1 + rng() % 6);
        const Entries base = build(baseSpecs);
        // Some rounds with every order made in the base (they are carried
        // over), some with the name order alone (the others come afresh).
        if (round % 3 != 0)
            for (const Order kind : kAllOrders) (void)base->order(kind);
        std::vector<char> keep(base->folderCount());
        for (auto& k : keep) k = static_cast<char>(rng() % 4 != 0);
        // An added entry in a kept folder's path, and a second own entry of
        // a kept folder, which the splice leaves out.
        for (EntryList::FolderId f = 0; f < base->folderCount() && addedSpecs.size() < 40; ++f)
            if (keep[f] != 0 && rng() % 3 == 0) {
                addedSpecs.push_back(FileSpec::s("2022-02-02", "added.txt", std::string(base->folderPath(f)), "7K"));
                addedSpecs.push_back(FileSpec::s(" ", "", std::string(base->folderPath(f)), " "));
            }
        EntryListBuilder addedBuilder;
        for (const auto& s : addedSpecs) addedBuilder.add(s);
        addedBuilder.setFolderTime(addedBuilder.addFolder("time/of/an/added/folder"), 42);
        const Entries added = addedBuilder.finish();

        std::vector<FileSpec> expected;
        std::vector<std::string> ownEntryKept;
        for (EntryList::Index i = 0; i < base->size(); ++i)
            if (keep[base->folderOf(i)] != 0) {
                expected.push_back(baseSpecs[i]);
                if (baseSpecs[i].filename.empty()) ownEntryKept.push_back(baseSpecs[i].path);
            }
        for (const auto& s : addedSpecs)
            if (!s.filename.empty() ||
                std::find(ownEntryKept.begin(), ownEntryKept.end(), s.path) == ownEntryKept.end())
                expected.push_back(s);

        ScanInfo info;
        info.madeAt = 7;
        const Entries list = EntryList::splice(*base, keep, *added, info);
        ASSERT_EQ(list->size(), expected.size()) << "round " << round;
        for (EntryList::Index i = 0; i < list->size(); ++i) {
            const EntryRef e = (*list)[i];
            ASSERT_EQ(std::vector<std::string_view>({e.filename, e.path, e.size, e.datetime}),
                      std::vector<std::string_view>(
                          {expected[i].filename, expected[i].path, expected[i].size, expected[i].datetime}))
                << "round " << round << ", entry " << i;
        }
        for (const Order kind : kAllOrders)
            ASSERT_EQ(asVector(list->order(kind)), naiveOrder(expected, kind))
                << "round " << round << ", order " << static_cast<int>(kind);
        // The matcher's bits and the folders' times come along.
        const Entries fresh = build(expected);
        for (std::size_t w = 0; w < (list->size() + 63) / 64; ++w)
            ASSERT_EQ(list->dotRuleWord(w), fresh->dotRuleWord(w)) << "round " << round;
        EXPECT_EQ(list->info().madeAt, 7);
        for (EntryList::FolderId f = 0; f < list->folderCount(); ++f)
            if (list->folderPath(f) == "time/of/an/added/folder") {
                EXPECT_EQ(list->folderTime(f), 42);
            }
    }
}

// The check an order read from a file must pass: every entry once, none
// past the list; also where the order is split over threads and the
// duplicate lies in another thread's stretch.
TEST(EntryListOrder, AnOrderHoldsEachEntryOnceOrIsRefused) {
    using entrylist::holdsEachOnce;
    EXPECT_TRUE(holdsEachOnce({}));
    std::mt19937 rng(17);
    for (const std::size_t n : {std::size_t{1}, std::size_t{65}, std::size_t{200000}}) {
        std::vector<EntryList::Index> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<EntryList::Index>(i);
        std::shuffle(order.begin(), order.end(), rng);
        EXPECT_TRUE(holdsEachOnce(order)) << n;
        const std::size_t first = 0, last = n - 1, middle = n / 2;
        for (const std::size_t at : {first, middle, last}) {
            auto bad = order;
            bad[at] = static_cast<EntryList::Index>(n);  // past the list
            EXPECT_FALSE(holdsEachOnce(bad)) << n << " at " << at;
            bad[at] = 0xFFFFFFFF;
            EXPECT_FALSE(holdsEachOnce(bad)) << n << " at " << at;
            if (n > 1) {
                bad = order;
                bad[at] = order[at == last ? first : last];  // one entry twice, another missing
                EXPECT_FALSE(holdsEachOnce(bad)) << n << " at " << at;
            }
        }
    }
}

TEST(EntryListOrder, AnOrderAskedForByManyThreadsAtOnceIsMadeOnce) {
    std::mt19937 rng(7);
    const auto specs = test::randomList(rng, 20000, 500);
    for (const Order kind : kAllOrders) {
        const Entries list = build(specs);
        std::vector<std::span<const EntryList::Index>> seen(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = list->order(kind); });
        for (auto& t : threads) t.join();
        for (const auto& s : seen) EXPECT_EQ(s.data(), seen[0].data());
        EXPECT_EQ(asVector(seen[0]), naiveOrder(specs, kind));
    }
}

}  // namespace
}  // namespace trovix
