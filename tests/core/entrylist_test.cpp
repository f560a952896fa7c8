#include "file_index/entrylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

std::vector<EntryList::Index> asVector(std::span<const EntryList::Index> s) { return {s.begin(), s.end()}; }

void expectOrdersMatchNaive(const std::vector<FileSpec>& specs) {
    const Entries list = build(specs);
    ASSERT_EQ(list->size(), specs.size());
    EXPECT_EQ(asVector(list->nameOrder()), naiveNameOrder(specs));
    EXPECT_EQ(asVector(list->dateOrder()), naiveDateOrder(specs));
}

std::string_view e3(const Entries& list) { return (*list)[3].filename; }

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

TEST(EntryListOrder, AnOrderAskedForByManyThreadsAtOnceIsMadeOnce) {
    std::mt19937 rng(7);
    const auto specs = test::randomList(rng, 20000, 500);
    for (const Order kind : {Order::NewestFirst, Order::FolderAndName}) {
        const Entries list = build(specs);
        std::vector<std::span<const EntryList::Index>> seen(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t)
            threads.emplace_back([&, t] { seen[t] = list->order(kind); });
        for (auto& t : threads) t.join();
        for (const auto& s : seen) EXPECT_EQ(s.data(), seen[0].data());
        EXPECT_EQ(asVector(seen[0]), kind == Order::NewestFirst ? naiveDateOrder(specs) : naiveNameOrder(specs));
    }
}

}  // namespace
}  // namespace trovix
