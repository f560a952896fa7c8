// Makes a large folder tree for the scan benchmarks:
//   gen_tree FOLDER FILES [FOLDERS]
// e.g. gen_tree /tmp/trovix-bench-data/tree-1m 1000000 50000. The tree is the same
// for the same arguments (fixed seed): files at depth 2 to 8, mixed-case names
// with several extensions (txt and doc among them, some with none), some names
// with spaces or non-ASCII letters. Files are sparse (no data blocks) but have
// sizes from a few bytes to gigabytes and modification times spread over
// five years, so the size and date texts vary as they do on real disks.
// A finished tree is marked by FOLDER.done beside it; an existing finished
// tree is kept as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array kWords = {"report", "Budget",  "notes", "IMG",       "Draft", "summary", "Invoice", "data",
                               "Backup", "plan",    "LOG",   "meeting",   "photo", "Final",   "chapter", "résumé",
                               "Straße", "Ünïcode", "café",  "Übersicht", "naïve", "Zoë",     "日本語",  "Ελληνικά"};
// Weighted extensions: txt and doc make up about a fifth of the files.
constexpr std::array kExtensions = {".txt", ".doc",  ".TXT",    ".Doc", ".pdf",  ".jpg", ".png",  ".cpp", ".h",
                                    ".md",  ".xlsx", ".tar.gz", ".mp3", ".json", ".log", ".html", ".py",  ""};
constexpr std::array kExtensionWeights = {9, 7, 2, 2, 8, 10, 8, 8, 6, 5, 4, 3, 5, 5, 6, 4, 5, 3};
constexpr std::array kFolderWords = {"src",   "Documents", "Projects", "archive", "2021",  "2022",    "Photos",
                                     "misc",  "Old Stuff", "backup",   "Music",   "work",  "Privé",   "Ablage",
                                     "build", "Reports",   "shared",   "tmp",     "Notes", "Vacances"};

struct Folder {
    std::string path;
    int depth;
};

std::string pick(std::mt19937_64& rng, const auto& words) {
    return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
}

void fail(const std::string& what) {
    std::fprintf(stderr, "gen_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gen_tree FOLDER FILES [FOLDERS]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const long files = std::strtol(argv[2], nullptr, 10);
    const long folders = argc > 3 ? std::strtol(argv[3], nullptr, 10) : std::max(10L, files / 20);
    const fs::path done = root.string() + ".done";
    if (fs::exists(done)) {
        std::printf("%s is there already\n", root.c_str());
        return 0;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);

    std::mt19937_64 rng(20240611);
    // Depth 1 holds a few top folders; every further folder goes under a
    // random earlier one of depth 7 or less, so files (placed in any folder)
    // sit at depth 2 to 8 below the root.
    std::vector<Folder> tree;
    for (int i = 0; i < 12 && i < folders; ++i)
        tree.push_back({root.string() + "/" + pick(rng, kFolderWords) + "-" + std::to_string(i), 1});
    while (static_cast<long>(tree.size()) < folders) {
        const auto& parent = tree[std::uniform_int_distribution<std::size_t>(0, tree.size() - 1)(rng)];
        if (parent.depth >= 7) continue;
        std::string name = pick(rng, kFolderWords) + " " + std::to_string(tree.size());
        if (rng() % 3 == 0) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (rng() % 4 == 0) std::replace(name.begin(), name.end(), ' ', '_');
        tree.push_back({parent.path + "/" + name, parent.depth + 1});
    }
    for (const auto& f : tree)
        if (::mkdir(f.path.c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + f.path);

    std::discrete_distribution<std::size_t> extension(kExtensionWeights.begin(), kExtensionWeights.end());
    std::uniform_int_distribution<std::size_t> anyFolder(0, tree.size() - 1);
    const std::int64_t now = 1718100000;  // a fixed "now", so that the tree is the same in every run
    for (long i = 0; i < files; ++i) {
        const auto& folder = tree[anyFolder(rng)];
        std::string name = pick(rng, kWords);
        if (rng() % 2) name += (rng() % 5 == 0 ? " " : "_") + pick(rng, kWords);
        name += "-" + std::to_string(i);
        if (rng() % 7 == 0) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        name += kExtensions[extension(rng)];
        const std::string path = folder.path + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) fail("create " + path);
        // Mostly small files, a few large ones; zero-byte files too.
        const int r = static_cast<int>(rng() % 1000);
        const std::int64_t size = r < 30    ? 0
                                  : r < 700 ? static_cast<std::int64_t>(rng() % 60000)
                                  : r < 990 ? static_cast<std::int64_t>(rng() % (50LL << 20))
                                            : static_cast<std::int64_t>(rng() % (8LL << 30));
        if (size > 0 && ::ftruncate(fd, size) != 0) fail("size " + path);
        const std::int64_t mtime = now - static_cast<std::int64_t>(rng() % (5LL * 365 * 86400));
        const struct timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        if (::futimens(fd, times) != 0) fail("time " + path);
        ::close(fd);
        if ((i + 1) % 100000 == 0) std::printf("%ld files\n", i + 1);
    }
    if (FILE* f = std::fopen(done.c_str(), "w")) std::fclose(f);
    std::printf("%s: %ld files in %zu folders\n", root.c_str(), files, tree.size());
    return 0;
}
