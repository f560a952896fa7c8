#include "genlist.h"

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace trovix::bench {
namespace {

constexpr std::array kRoots = {"C:/Users/Alex/Documents", "D:/Projects", "E:/Photos", "//nas/share/Archiv"};

constexpr std::array kWords = {
    "report",    "budget",   "invoice",  "notes",   "meeting", "draft",    "final",    "summary", "project",
    "plan",      "letter",   "contract", "photo",   "scan",    "backup",   "data",     "test",    "config",
    "main",      "holiday",  "family",   "minutes", "review",  "schedule", "travel",   "receipt", "tax",
    "statement", "proposal", "design",   "sketch",  "export",  "chapter",  "thesis",   "lecture", "exercise",
    "solution",  "garden",   "kitchen",  "server",  "client",  "wedding",  "birthday", "school",  "music",
};
constexpr std::array kUnicodeWords = {"Été", "Übersicht", "Résumé", "Straße",   "Документ",      "写真",
                                      "Ærø", "Café",      "Niño",   "Ångström", "Öffnungszeiten"};
constexpr std::array kFolderWords = {
    "Documents", "src",       "old",        "Photos",   "Backup",  "Projects",  "2019",    "2020",
    "2021",      "Archive",   "New Folder", "Work",     "Private", "Music",     "include", "test",
    "Reports",   "Invoices",  "Taxes",      "Holidays", "Scans",   "build",     "docs",    "Downloads",
    "Été 2021",  "Übersicht", "Clients",    "Drafts",   "Misc",    "Shared",    "Temp",    "assets",
    "Videos",    "Kids",      "Garden",     "Cars",     "Bank",    "Insurance", "Recipes", "Travel"};
constexpr std::array kDocExtensions = {"pdf", "docx", "doc", "txt", "xlsx", "pptx", "md", "odt", "PDF", "DOCX"};
constexpr std::array kCodeExtensions = {"cpp", "h", "py", "js", "ts", "java", "json", "yaml"};
constexpr std::array kMusicExtensions = {"mp3", "flac", "m4a", "MP3"};
constexpr std::array kOddNames = {"Makefile",       "README",      "LICENSE",        ".gitignore", ".env",
                                  "archive.tar.gz", "notes.v2.md", "CMakeLists.txt", "Thumbs.db",  "desktop.ini"};

enum class Style { Documents, Photos, Code, Music, Mixed };

// Reproducible on every standard library: plain mt19937 output, no
// distributions (whose results differ between libraries).
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t n) { return engine_() % n; }
    bool oneIn(std::uint32_t n) { return below(n) == 0; }
    template <class A>
    auto pick(const A& a) {
        return a[below(static_cast<std::uint32_t>(a.size()))];
    }

private:
    std::mt19937 engine_;
};

std::string casing(std::string word, Random& r) {
    switch (r.below(4)) {
        case 0:
            return word;
        case 1:
            for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            return word;
        default:
            if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
            return word;
    }
}

std::string number(unsigned value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*u", width, value);
    return buf;
}

std::string year(Random& r) { return std::to_string(2005 + r.below(20)); }

std::string fileName(Style style, unsigned seq, Random& r) {
    if (r.oneIn(100)) return r.pick(kOddNames);
    std::string word = casing(r.pick(kWords), r), word2 = casing(r.pick(kWords), r);
    if (r.oneIn(20)) word = r.pick(kUnicodeWords);
    std::string name;
    switch (style) {
        case Style::Photos:
            switch (r.below(4)) {
                case 0:
                    name = "IMG_" + number(seq, 4) + ".JPG";
                    break;
                case 1:
                    name = "DSC" + number(seq, 5) + ".jpg";
                    break;
                case 2:
                    name = word + " " + year(r) + " " + std::to_string(seq) + ".jpeg";
                    break;
                default:
                    name = "Screenshot " + year(r) + "-" + number(1 + r.below(12), 2) + "-" +
                           number(1 + r.below(28), 2) + " " + number(r.below(240000), 6) + ".png";
            }
            break;
        case Style::Code:
            name = word + "_" + word2 + "." + r.pick(kCodeExtensions);
            break;
        case Style::Music:
            name = number(seq % 30 + 1, 2) + " - " + word + " " + word2 + "." + r.pick(kMusicExtensions);
            break;
        default:
            switch (r.below(4)) {
                case 0:
                    name = word + " " + word2 + " " + year(r);
                    break;
                case 1:
                    name = word + "_" + year(r) + "-" + number(1 + r.below(12), 2) + "-" + number(1 + r.below(28), 2);
                    break;
                case 2:
                    name = word + " " + word2 + " v" + std::to_string(1 + r.below(9));
                    break;
                default:
                    name = word + " (" + std::to_string(seq) + ")";
            }
            name += ".";
            name += style == Style::Mixed && r.oneIn(3) ? r.pick(kCodeExtensions) : r.pick(kDocExtensions);
    }
    if (r.oneIn(10000)) name = "Quokka " + name;
    return name;
}

std::string sizeText(Random& r) {
    const unsigned digits = r.below(10);
    std::uint64_t bytes = 1 + r.below(9);
    for (unsigned i = 0; i < digits; ++i) bytes = bytes * 10 + r.below(10);
    if (bytes <= 51200) return std::to_string(bytes);
    if (bytes < 50ull << 20) return std::to_string(bytes >> 10) + "K";
    if (bytes < 50ull << 30) return std::to_string(bytes >> 20) + " Mb";
    return std::to_string(bytes >> 30) + " Gb";
}

std::string date(Random& r) { return year(r) + "-" + number(1 + r.below(12), 2) + "-" + number(1 + r.below(28), 2); }

}  // namespace

void generateEntries(std::size_t n, std::uint32_t seed, const EntrySink& sink) {
    if (n == 0) return;
    Random r(seed);
    const std::size_t folders = std::max<std::size_t>(1, n / 20);
    const std::size_t roots = std::min(folders, kRoots.size());

    // The tree: each folder hangs below a recent one (deep chains) or any
    // earlier one (wide folders), at most 10 levels below its location.
    std::vector<std::uint32_t> parent(folders, 0), depth(folders, 0);
    std::vector<std::vector<std::uint32_t>> children(folders);
    for (std::size_t f = roots; f < folders; ++f) {
        std::uint32_t p = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            p = r.oneIn(3) ? r.below(static_cast<std::uint32_t>(f))
                           : static_cast<std::uint32_t>(
                                 f - 1 - r.below(static_cast<std::uint32_t>(std::min<std::size_t>(f, 30))));
            if (depth[p] < 10) break;
            p = r.below(static_cast<std::uint32_t>(roots));
        }
        parent[f] = p;
        depth[f] = depth[p] + 1;
        children[p].push_back(static_cast<std::uint32_t>(f));
    }

    // Files per folder: spread over all folders, with a share going to a few
    // crowded ones.
    std::vector<std::uint32_t> fileCount(folders, 0);
    const auto hot = static_cast<std::uint32_t>(std::max<std::size_t>(1, folders / 20));
    for (std::size_t i = folders; i < n; ++i) {
        const std::uint32_t f = r.oneIn(3) ? r.below(hot) * 20 % static_cast<std::uint32_t>(folders)
                                           : r.below(static_cast<std::uint32_t>(folders));
        ++fileCount[f];
    }

    // Names: the children of one folder take distinct words.
    std::vector<std::string> path(folders);
    for (std::size_t f = 0; f < roots; ++f) path[f] = kRoots[f];
    std::vector<std::uint32_t> stack;
    for (std::size_t f = roots; f-- > 0;) stack.push_back(static_cast<std::uint32_t>(f));
    while (!stack.empty()) {
        const std::uint32_t f = stack.back();
        stack.pop_back();
        const auto& kids = children[f];
        const std::uint32_t start = r.below(kFolderWords.size());
        for (std::size_t j = 0; j < kids.size(); ++j) {
            std::string name = kFolderWords[(start + j) % kFolderWords.size()];
            if (j >= kFolderWords.size()) name += " " + std::to_string(j / kFolderWords.size() + 1);
            if (r.oneIn(10000)) name = "Quokka " + name;
            path[kids[j]] = path[f] + "/" + name;
        }

        sink("", path[f], " ", " ");
        const auto style = static_cast<Style>(r.below(5));
        for (std::uint32_t k = 0; k < fileCount[f]; ++k) {
            const std::string name = fileName(style, k + 1, r);
            if (r.oneIn(50))
                sink(name, path[f], " ", " ");  // an empty file: no size, no date
            else
                sink(name, path[f], sizeText(r), date(r));
        }
        for (std::size_t j = kids.size(); j-- > 0;) stack.push_back(kids[j]);
    }
}

std::string generatedLocationsYaml(const std::string& indent) {
    std::string yaml;
    for (const char* root : kRoots) yaml += indent + "- '" + root + "'\n";
    return yaml;
}

Entries makeEntryList(std::size_t n, std::uint32_t seed) {
    EntryListBuilder builder;
    std::string lastPath;
    EntryList::FolderId lastFolder = 0;
    bool any = false;
    generateEntries(
        n, seed,
        [&](std::string_view filename, std::string_view path, std::string_view size, std::string_view datetime) {
            if (!any || path != lastPath) {
                lastFolder = builder.addFolder(path);
                lastPath = path;
                any = true;
            }
            builder.addEntry(lastFolder, filename, size, datetime);
        });
    return builder.finish();
}

}  // namespace trovix::bench
