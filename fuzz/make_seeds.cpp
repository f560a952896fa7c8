// Writes the snapshot target's seeds: sound snapshots of a few small lists,
// made from the source and identity that snapshot_fuzz.cpp seals its inputs
// with.
//   fuzz_make_seeds fuzz/corpus/snapshot
#include <cstdio>
#include <filesystem>

#include "file_index/snapshot.h"

int main(int argc, char** argv) {
    using namespace trovix;
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const FileIdentity identity{1234, 1700000000, 5, 7, 11};
    auto seed = [&](const char* name, auto fill) {
        EntryListBuilder builder;
        fill(builder);
        const Entries list = builder.finish();
        (void)list->order(Order::NewestFirst);
        if (!snapshot::write(folder / name, *list, "/fuzz/Docs.json", identity).ok()) std::exit(1);
    };
    seed("empty", [](EntryListBuilder&) {});
    seed("one-folder", [](EntryListBuilder& b) { b.add("", "/d", " ", " "); });
    seed("small", [](EntryListBuilder& b) {
        b.add("", "/home/me/Docs", " ", " ");
        b.add("Report 2019.PDF", "/home/me/Docs", "412K", "2024-03-01");
        b.add(".hidden", "/home/me/Docs", "1", "2023-12-31");
        b.add("", "/home/me/Docs/Ärger", " ", " ");
        b.add("Straße.txt", "/home/me/Docs/Ärger", "2 Mb", "2020-01-01");
        b.add("r\xE9sum\xE9.txt", "/cv", "2", "2024-03-01");
    });
    return 0;
}
