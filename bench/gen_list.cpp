// Makes a tab of generated entries without a folder tree, for the benchmarks
// at sizes no tree on disk reaches (bench/support/genlist.h):
//   gen_list FOLDER SIZE [TAB]          SIZE: 1m, 10m, 200k or a number
// writes into FOLDER (made when missing) the cache file TAB.json (TAB
// defaults to "All") of SIZE entries, TAB.paths with each entry's full path
// on a line of its own (what a plain list of the same paths is, for grep),
// and settings.yaml with the one tab TAB over the entries' locations, which
// do not exist here, so that trovix and trovix-find read the entries from the
// cache file (or its snapshot), never scan, and keep them as last seen. A folder made before with the same size
// and tab is kept as it is (FOLDER/TAB.done holds the size).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchenv.h"
#include "file_index/cachefile.h"
#include "genlist.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gen_list FOLDER SIZE [TAB]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const auto size = trovix::bench::parseCount(argv[2]);
    const std::string tab = argc > 3 ? argv[3] : "All";
    if (!size || *size == 0) {
        std::fprintf(stderr, "gen_list: not a size: %s\n", argv[2]);
        return 2;
    }
    const fs::path done = folder / (tab + ".done");
    {
        std::ifstream in(done);
        std::size_t had = 0;
        if (in >> had && had == *size) {
            std::printf("%s holds %zu entries already\n", folder.c_str(), *size);
            return 0;
        }
    }
    fs::create_directories(folder);
    fs::remove(done);
    {
        std::ofstream settings(folder / "settings.yaml");
        settings << "author: 'bench'\ntabs:\n  " << tab << ":\n    suffixes: []\n    locations:\n"
                 << trovix::bench::generatedLocationsYaml("      ") << "ignore: []\n";
    }
    const trovix::Entries list = trovix::bench::makeEntryList(*size, 1);
    const std::string json = (folder / (tab + ".json")).string();
    if (trovix::IoStatus written = trovix::cachefile::write(json, *list); !written.ok()) {
        std::fprintf(stderr, "gen_list: %s\n", written.message().c_str());
        return 1;
    }
    {
        std::ofstream paths(folder / (tab + ".paths"), std::ios::binary);
        std::string line;
        for (trovix::EntryList::Index i = 0; i < list->size(); ++i) {
            const trovix::EntryRef e = (*list)[i];
            line.assign(e.path);
            if (!e.isFolder()) line.append("/").append(e.filename);
            line += '\n';
            paths << line;
        }
        if (!paths) {
            std::fprintf(stderr, "gen_list: cannot write %s.paths\n", tab.c_str());
            return 1;
        }
    }
    std::ofstream(done) << *size << "\n";
    std::printf("%s: %zu entries in %zu folders\n", json.c_str(), list->size(), list->folderCount());
    return 0;
}
