/*
 * Checks how lists of entries go to disk as JSON and come back, and how a tab's name becomes the
 * name of its file. The reading tests put a text into a temporary folder, run it through readFile
 * and compare the list, the failure's text and the number of elements passed over; a
 * ConsoleCapture made before the read collects what is printed. File names are given without a
 * folder, so the tests depend on the temporary folder being the current one.
 */
#include "file_index/cachefile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "entryrows.h"
#include "temptree.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::ConsoleCapture;
using test::filesIn;
using test::specsOf;
using test::TempTree;

// What reading a file of the current folder gives: its list, or null and the
// failure's text (the line the cache prints for it), and the number of
// elements passed over.
struct Read {
    Entries list;
    std::string failure;
    std::size_t passedOver = 0;
};

// Finishes the builder only after a good status, so whatever it holds at a failure does not reach
// the test: the list stays null and the message is kept instead.
Read readFile(const std::string& file) {
    EntryListBuilder builder;
    const cachefile::ReadOutcome outcome = cachefile::read(file, "T", builder);
    Read read;
    read.passedOver = outcome.passedOver;
    if (outcome.status.ok())
        read.list = builder.finish();
    else
        read.failure = outcome.status.message();
    return read;
}

class CacheFileTest : public ::testing::Test {
protected:
    TempTree tree;
};

TEST_F(CacheFileTest, CacheFileBytes) {
    EntryListBuilder builder;
    builder.add("", "C:\\Data", " ", " ");
    builder.add("say \"hi\".txt", "c:/data", "50K", "2021-03-04");
    builder.add("caf\xC3\xA9\tx.txt", "c:/data", "1", "2020-01-01");
    // The byte FF cannot occur in UTF-8, so this name is written twice: "filename" has the
    // replacement character EF BF BD in its place, and "rawfilename" has %FF, from which the
    // reader gets the byte back.
    builder.add("bad\xFF.txt", "c:/data", "2", "2020-01-01");
    const Entries list = builder.finish();
    ASSERT_TRUE(cachefile::write("T.json", *list).ok());
    EXPECT_EQ(tree.read("T.json"),
              R"([{"filename":"","path":"C:\\Data","size":" ","datetime":" "},)"
              R"({"filename":"say \"hi\".txt","path":"c:/data","size":"50K","datetime":"2021-03-04"},)"
              "{\"filename\":\"caf\xC3\xA9\\tx.txt\",\"path\":\"c:/data\",\"size\":\"1\",\"datetime\":\"2020-01-01\"},"
              "{\"filename\":\"bad\xEF\xBF\xBD.txt\",\"path\":\"c:/data\",\"size\":\"2\",\"datetime\":\"2020-01-01\","
              "\"rawfilename\":\"bad%FF.txt\"}]");

    ConsoleCapture console;
    const Read back = readFile("T.json");
    ASSERT_TRUE(back.list) << back.failure;
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(specsOf(*back.list), specsOf(*list)) << "the stray byte comes back from \"rawfilename\"";

    // An empty list is an empty array, and writing again replaces the file.
    ASSERT_TRUE(cachefile::write("T.json", *EntryListBuilder().finish()).ok());
    EXPECT_EQ(tree.read("T.json"), "[]");
    EXPECT_EQ(filesIn(tree.root()), std::set<std::string>{"T.json"});
}

// A file that is no cache file is told by its first batch, however large it
// is, and one whose elements never end is given up after 16 MiB: neither is
// read whole into memory.
TEST_F(CacheFileTest, HugeOrEndlessFilesAreRejectedEarly) {
    struct Case {
        std::string label, head;
        std::uintmax_t size;  // the rest up to this size is zero bytes (a sparse file)
        std::string line;
    };
    const std::uintmax_t kHuge = std::uintmax_t{2} << 30;
    // The first byte that is no white space decides: anything but [ means no array, while zero
    // bytes after a [ are bad JSON. The last two heads hold 17 << 20 = 17825792 bytes of filling,
    // more than the limit of 16777216, and must fail although the element has no end.
    const Case cases[] = {
        {"zero bytes", "", kHuge, "cache file Big.json does not hold a JSON array"},
        {"an object", "{\"filename\":", kHuge, "cache file Big.json does not hold a JSON array"},
        {"white space, then no array", "  \n\t x", kHuge, "cache file Big.json does not hold a JSON array"},
        {"an array of zero bytes", "[", kHuge, "cache file Big.json is not valid JSON: "},
        {"zero bytes after good elements", R"([{"filename":"a","path":"p","size":"1","datetime":"d"},)", kHuge,
         "cache file Big.json is not valid JSON: "},
        {"a string that never ends", "[\"" + std::string(17 << 20, 'a'), 0,
         "cache file Big.json holds an element longer than 16 MiB"},
        {"white space that never ends", "[" + std::string(17 << 20, ' '), 0,
         "cache file Big.json holds an element longer than 16 MiB"},
    };
    for (const auto& c : cases) {
        tree.file("Big.json", c.head);
        // Growing the file after the write adds the zero bytes. A size of 0 means that the head is
        // the whole file; passing it on would cut the file to nothing.
        if (c.size > 0) fs::resize_file(tree.root() / "Big.json", c.size);
        ConsoleCapture console;
        const Read read = readFile("Big.json");
        EXPECT_FALSE(read.list) << c.label;
        EXPECT_TRUE(read.failure.starts_with(c.line)) << c.label << ": " << read.failure;
        EXPECT_TRUE(console.lines().empty()) << c.label;
    }
}

TEST_F(CacheFileTest, ReaderTakesMembersInAnyOrderAndIgnoresOthers) {
    tree.file(
        "T.json",
        R"( [ {"datetime":"2020-01-02", "size":"5", "extra":[1,{"a":null}], "path":"p\\q", "filename":"f\u00e9.txt"},)"
        R"( {"filename":"","path":"p","size":" ","datetime":" ","filename":""} ] )");
    ConsoleCapture console;
    const Read read = readFile("T.json");
    ASSERT_TRUE(read.list) << read.failure;
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(read.passedOver, 0u);
    // FileSpec::s takes date, name, path and size, another order than that of
    // EntryListBuilder::add.
    EXPECT_EQ(specsOf(*read.list), (std::vector<FileSpec>{FileSpec::s("2020-01-02", "f\xC3\xA9.txt", "p\\q", "5"),
                                                          FileSpec::s(" ", "", "p", " ")}));
}

// Files of a few MiB are read in several pieces; each way of splitting them
// must give the same entries as reading them whole would.
TEST_F(CacheFileTest, LargeFilesReadInPieces) {
    constexpr int kCount = 30000;
    // The extra text goes in just before the closing brace, so it must bring its own leading
    // comma. A hundred elements in a row share a folder: 0 to 99 have the path ending in 0, 100 to
    // 199 the one ending in 1.
    auto element = [](int i, std::string_view extra = {}) {
        return R"({"filename":"f)" + std::to_string(i) + R"(.txt","path":"c:/a/long/enough/folder/path/)" +
               std::to_string(i / 100) + R"(","size":"1","datetime":"2021-01-01")" + std::string(extra) + "}";
    };
    // The element at index bad becomes the number 12345, which is valid JSON but no object. The
    // default of -1 matches no index.
    auto join = [&](std::string_view separator, std::string_view extra, int bad = -1) {
        std::string text = "[";
        for (int i = 0; i < kCount; ++i) {
            if (i > 0) text += separator;
            text += i == bad ? "12345" : element(i, extra);
        }
        return text + "]";
    };
    struct Case {
        std::string label, content;
        std::size_t entries;
        int lines;  // console lines for bad elements
    };
    // Elements written without white space are separated by the text },{ and the extras put the
    // same text inside strings and nested arrays, where cutting the file would split an element.
    const Case cases[] = {
        {"as written", join(",", ""), kCount, 0},
        {"cut points inside strings", join(",", R"(,"x":"},{\"},{")"), kCount, 0},
        {"more cut points inside a string than are tried", join(",", R"(,"x":"},{},{},{},{},{},{},{},{},{},{},{")"),
         kCount, 0},
        {"cut points inside nested values", join(",", R"(,"x":[{"a":1},{"b":[{},{}]}])"), kCount, 0},
        {"white space between elements", join(",\n  ", ""), kCount, 0},
        {"a bad element in the middle", join(",", "", kCount / 2), kCount - 1, 1},
        {"white space around the array", "\n\t " + join(",", "") + " \n", kCount, 0},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.content.size(), std::size_t{2} << 20) << c.label;
        tree.file("Big.json", c.content);
        ConsoleCapture console;
        const Read read = readFile("Big.json");
        ASSERT_TRUE(read.list) << c.label << ": " << read.failure;
        const Entries& list = read.list;
        EXPECT_EQ(static_cast<int>(console.lines().size()), c.lines) << c.label;
        EXPECT_EQ(read.passedOver, static_cast<std::size_t>(c.lines)) << c.label;
        ASSERT_EQ(list->size(), c.entries) << c.label;
        for (EntryList::Index i = 0; i < list->size(); i += 997) {
            // Once element 15000 has been passed over, the entries after it sit one place lower
            // than their number: index 14955 still holds f14955.txt, but 15952 holds f15953.txt.
            const int n =
                c.lines > 0 && static_cast<int>(i) >= kCount / 2 ? static_cast<int>(i) + 1 : static_cast<int>(i);
            EXPECT_EQ((*list)[i].filename, "f" + std::to_string(n) + ".txt") << c.label;
        }
        // The steps of 997 end at index 29910, so the last entry is looked at on its own.
        EXPECT_EQ((*list)[c.entries - 1].filename, "f" + std::to_string(kCount - 1) + ".txt") << c.label;
    }

    // Broken at the end or in the middle: nothing is loaded.
    const std::string whole = join(",", "");
    const std::string spaced = join(",\n  ", "");
    // In the spaced texts the stray brace and the doubled comma are placed at a separator that was
    // searched for, so they stand between two elements and not inside one. The 1 MiB of spaces
    // puts the second closing bracket far behind the first.
    const std::string broken[] = {
        whole.substr(0, whole.size() - 10),
        whole.substr(0, whole.size() / 2) + "]",
        whole.substr(0, 100000) + "}}" + whole.substr(100000),
        whole + "x",
        whole.substr(0, whole.size() / 2) + "] " + std::string(1 << 20, ' ') + "]",
        spaced.substr(0, spaced.find(",\n", 600000)) + "}" + spaced.substr(spaced.find(",\n", 600000)),
        spaced.substr(0, 700000) + "\x01" + spaced.substr(700000),
        spaced.substr(0, spaced.find(",\n", spaced.size() / 2)) + "," +
            spaced.substr(spaced.find(",\n", spaced.size() / 2))};
    for (const auto& text : broken) {
        tree.file("Big.json", text);
        ConsoleCapture console;
        const Read read = readFile("Big.json");
        EXPECT_FALSE(read.list) << &text - broken;
        EXPECT_TRUE(console.lines().empty());
        EXPECT_TRUE(read.failure.starts_with("cache file Big.json is not valid JSON: ")) << read.failure;
    }

    // The writer's own output of names full of "},{", read back.
    EntryListBuilder builder;
    // Each name also holds a quote and a backslash, so the false separators stand next to escapes
    // in the written text. Fifty entries share a folder, whose path holds },{ as well.
    for (int i = 0; i < kCount; ++i)
        builder.add("n},{" + std::to_string(i) + "\"},{\\.txt", "c:/x},{y/" + std::to_string(i / 50), "1", "d");
    const Entries written = builder.finish();
    ASSERT_TRUE(cachefile::write("Big.json", *written).ok());
    const Read back = readFile("Big.json");
    ASSERT_TRUE(back.list) << back.failure;
    EXPECT_EQ(specsOf(*back.list), specsOf(*written));
}

TEST(CacheFileName, StaysInTheCurrentFolderAndIsOneToOne) {
    struct Case {
        std::string tab, file;
    };
    // Characters with a meaning in paths or on Windows become % and two hex digits, as do control
    // characters and runs of two or more dots; a single dot stays. A % is itself escaped when
    // something else in the name is, or when two hex digits follow it: "50% off" stays, "100% a/b"
    // gives "100%25 a%2Fb". Of a device name the first letter alone is escaped, C giving %43.
    const Case cases[] = {
        {"Docs", "Docs.json"},
        {"My Photos 2021", "My Photos 2021.json"},
        {"x.y", "x.y.json"},
        {"50% off", "50% off.json"},
        {"caf\xC3\xA9", "caf\xC3\xA9.json"},
        {"", ".json"},
        {"a/b", "a%2Fb.json"},
        {"..\\x", "%2E%2E%5Cx.json"},
        {"..", "%2E%2E.json"},
        {"a...b", "a%2E%2E%2Eb.json"},
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.json"},
        {"c:x", "c%3Ax.json"},
        {"<>\"|?*", "%3C%3E%22%7C%3F%2A.json"},
        {"tab\there", "tab%09here.json"},
        {"100% a/b", "100%25 a%2Fb.json"},
        {"a%2Fb", "a%252Fb.json"},  // else it would meet "a/b"
        {"a%2", "a%2.json"},
        // Names that Windows takes for devices, with or without an extension.
        {"CON", "%43ON.json"},
        {"nul.txt", "%6Eul.txt.json"},
        {"Com3", "%43om3.json"},
        {"lPt9.tar.gz", "%6CPt9.tar.gz.json"},
        {"aux ", "%61ux .json"},
        {"PRN .x", "%50RN .x.json"},
        {"com\xC2\xB9", "%63om\xC2\xB9.json"},
        {"%43ON", "%2543ON.json"},  // else it would meet "CON"
        {"con/x", "con%2Fx.json"},  // the file's name does not start with a device name
        {"CON..x", "%43ON%2E%2Ex.json"},
        // Names that only look like them keep their name.
        {"CONSOLE", "CONSOLE.json"},
        {"con-x", "con-x.json"},
        {"COM0", "COM0.json"},
        {"COM10", "COM10.json"},
        {"LPT", "LPT.json"},
        {"xnul", "xnul.json"},
        {" nul", " nul.json"},
    };
    std::set<std::string> files;
    for (const auto& c : cases) {
        EXPECT_EQ(cachefile::fileFor(c.tab), c.file) << c.tab;
        files.insert(cachefile::fileFor(c.tab));
    }
    // The tabs in the table all differ, so a smaller count means that two of them share a file. A
    // new case must bring a tab not yet listed.
    EXPECT_EQ(files.size(), std::size(cases));
}

}  // namespace
}  // namespace trovix
