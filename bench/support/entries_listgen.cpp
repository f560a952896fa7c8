#include "entries_listgen.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "file_index/filespec.h"

namespace trovix::bench {
namespace {

const std::vector<std::string_view> kLocations = {
    "C:/Users/alice/Documents",
    "C:/Users/alice/Pictures",
    "C:/Users/alice/Downloads",
    "C:/Users/alice/Desktop",
    "D:/Projects",
    "D:/Archive/Backup 2019",
    "E:/Music/Library",
    "D:/Work/Clients",
};

const std::vector<std::string_view> kFolderWords = {
    "2015",
    "2016",
    "2017",
    "2018",
    "2019",
    "2020",
    "2021",
    "2022",
    "2023",
    "Invoices",
    "Taxes",
    "Holiday in Spain",
    "Family",
    "Scans",
    "Contracts",
    "Reports",
    "Q1",
    "Q2",
    "Q3",
    "Q4",
    "src",
    "include",
    "tests",
    "docs",
    "build",
    "assets",
    "images",
    "icons",
    "old",
    "New folder",
    "Meeting notes",
    "Drafts",
    "Final",
    "Clients",
    "Acme Corp",
    "Müller GmbH",
    "Résumés",
    "Photos",
    "Camera Roll",
    "Screenshots",
    "Misc",
    "archive",
    "lib",
    "vendor",
    "data",
    "Presentations",
    "Budget",
    "Travel",
    "Wedding",
    "Kids",
    "Receipts",
    "Letters",
    "Designs",
    "v2",
    "backup",
};

const std::vector<std::string_view> kWords = {
    "report",   "Report",    "invoice",  "Invoice",  "budget",  "Budget",       "meeting", "Meeting",  "notes",
    "Notes",    "final",     "FINAL",    "draft",    "Draft",   "summary",      "Summary", "contract", "Contract",
    "plan",     "Plan",      "letter",   "Letter",   "minutes", "presentation", "review",  "Review",   "proposal",
    "Proposal", "schedule",  "overview", "analysis", "Annual",  "annual",       "monthly", "weekly",   "team",
    "Team",     "project",   "Project",  "client",   "Client",  "copy",         "scan",    "Scan",     "receipt",
    "Receipt",  "statement", "bank",     "tax",      "Tax",     "salary",       "offer",   "cv",       "CV",
};

const std::vector<std::string_view> kCodeWords = {
    "main",  "util", "parser", "reader", "writer", "config", "index", "cache", "search", "file", "list",   "view",
    "model", "test", "helper", "string", "buffer", "stream", "node",  "tree",  "map",    "http", "client", "server",
};

const std::vector<std::string_view> kNonAscii = {
    "Отчёт", "Übersicht", "Straße", "café", "Ärger", "報告書", "写真", "résumé", "Gruß", "naïve", "Zürich", "Ελλάδα",
};

const std::vector<std::string_view> kDocExt = {".pdf", ".docx", ".xlsx", ".txt", ".md", ".pptx", ".doc", ".odt"};
const std::vector<std::string_view> kCodeExt = {".cpp", ".h", ".py", ".js", ".json", ".ts", ".java", ".go"};

// days since 1970-01-01 to "yyyy-MM-dd" (proleptic Gregorian).
std::string dateText(int days) {
    const int z = days + 719468;
    const int era = z / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp < 10 ? mp + 3 : mp - 9;
    const int y = yoe + era * 400 + (m <= 2);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

class NameMaker {
public:
    explicit NameMaker(std::mt19937& rng) : rng_(rng) {}

    std::string make() {
        const unsigned kind = pick(100);
        std::string s;
        if (kind < 20) {
            char buf[32];
            if (pick(2) == 0)
                std::snprintf(buf, sizeof buf, "IMG_%04u.JPG", pick(10000));
            else
                std::snprintf(buf, sizeof buf, "DSC0%04u.jpg", pick(10000));
            s = buf;
        } else if (kind < 60) {
            const char seps[] = {' ', '_', '-'};
            const char sep = seps[pick(3)];
            const unsigned words = 1 + pick(4);
            for (unsigned w = 0; w < words; ++w) {
                if (w > 0) s += sep;
                s += kWords[pick(kWords.size())];
            }
            const unsigned extra = pick(6);
            if (extra == 0) s += " (1)";
            if (extra == 1) s += " v" + std::to_string(2 + pick(5));
            if (extra == 2) s += sep + std::to_string(2010 + pick(14));
            s += kDocExt[pick(kDocExt.size())];
        } else if (kind < 90) {
            const unsigned words = 1 + pick(3);
            for (unsigned w = 0; w < words; ++w) {
                if (w > 0) s += '_';
                s += kCodeWords[pick(kCodeWords.size())];
            }
            s += kCodeExt[pick(kCodeExt.size())];
        } else if (kind < 95) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02u - ", 1 + pick(20));
            s = buf;
            s += kWords[pick(kWords.size())];
            s += ' ';
            s += kWords[pick(kWords.size())];
            s += ".mp3";
        } else {
            s += kNonAscii[pick(kNonAscii.size())];
            s += ' ';
            s += kWords[pick(kWords.size())];
            s += kDocExt[pick(kDocExt.size())];
        }
        return s;
    }

private:
    unsigned pick(std::size_t n) { return static_cast<unsigned>(rng_() % n); }
    std::mt19937& rng_;
};

}  // namespace

void generateEntries(std::size_t n, std::size_t folders, std::uint32_t seed, const EntrySink& emit) {
    std::mt19937 rng(seed);
    // The folder tree: every folder below one location, children made by
    // picking a random folder that is not too deep.
    struct Folder {
        std::string path;
        int depth;
        std::size_t location;
        std::vector<std::size_t> children;
    };
    std::vector<Folder> tree;
    for (std::size_t l = 0; l < kLocations.size(); ++l) tree.push_back({std::string(kLocations[l]), 0, l, {}});
    while (tree.size() < std::max(folders, kLocations.size())) {
        // Prefer recent folders, so that branches grow deep as real ones do.
        const std::size_t parent =
            rng() % 3 == 0 ? rng() % tree.size() : tree.size() - 1 - rng() % std::min<std::size_t>(tree.size(), 50);
        if (tree[parent].depth >= 7) continue;
        std::string path = tree[parent].path + "/" + std::string(kFolderWords[rng() % kFolderWords.size()]);
        if (rng() % 3 == 0) path += " " + std::to_string(rng() % 100);
        tree[parent].children.push_back(tree.size());
        tree.push_back({std::move(path), tree[parent].depth + 1, tree[parent].location, {}});
    }
    // Files per folder: uneven, as real trees are; the total is exactly n
    // less the locations' own entries.
    const std::size_t files = n > kLocations.size() ? n - kLocations.size() : 0;
    std::vector<double> weight(tree.size());
    std::exponential_distribution<double> spread(1.0);
    double total = 0;
    for (auto& w : weight) total += (w = spread(rng));
    std::vector<std::size_t> count(tree.size());
    std::size_t given = 0;
    for (std::size_t f = 0; f < tree.size(); ++f)
        given += (count[f] = static_cast<std::size_t>(weight[f] / total * files));
    for (std::size_t f = 0; given < files; f = (f + 1) % tree.size(), ++given) ++count[f];

    NameMaker names(rng);
    std::uniform_real_distribution<double> logSize(0.0, std::log(8.0e9));
    std::uniform_int_distribution<int> day(14610, 14610 + 15 * 365);  // 2010 .. 2025
    std::size_t emitted = 0;
    // Depth first from each location, files of a folder before its sub-folders.
    for (std::size_t l = 0; l < kLocations.size() && emitted < n; ++l) {
        emit("", tree[l].path, " ", " ");
        ++emitted;
        std::vector<std::size_t> stack = {l};
        while (!stack.empty() && emitted < n) {
            const std::size_t f = stack.back();
            stack.pop_back();
            for (std::size_t k = 0; k < count[f] && emitted < n; ++k, ++emitted) {
                const std::string name = names.make();
                const auto bytes = rng() % 50 == 0 ? 0 : static_cast<std::int64_t>(std::exp(logSize(rng)));
                const std::string size = FileSpec::sizeText(bytes);
                emit(name, tree[f].path, size, bytes == 0 ? " " : dateText(day(rng)));
            }
            for (auto it = tree[f].children.rbegin(); it != tree[f].children.rend(); ++it) stack.push_back(*it);
        }
    }
}

Entries generateEntryList(std::size_t n, std::size_t folders, std::uint32_t seed) {
    EntryListBuilder builder;
    generateEntries(n, folders, seed,
                    [&](std::string_view f, std::string_view p, std::string_view s, std::string_view d) {
                        builder.add(f, p, s, d);
                    });
    return builder.finish();
}

std::string benchDataFolder() {
    const char* env = std::getenv("TROVIX_BENCH_DATA");
    std::string folder = env != nullptr && *env != '\0' ? env : "/work/bench-data";
    std::filesystem::create_directories(folder);
    return folder;
}

std::size_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long total = 0;
    unsigned long resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &total, &resident);
    std::fclose(f);
    return got == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace trovix::bench
