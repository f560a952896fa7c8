#include "find.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "exec.h"
#include "file_index/cache.h"
#include "file_index/entrylist.h"
#include "file_index/filespec.h"
#include "findoptions.h"
#include "search/search.h"
#include "settings/settings.h"
#include "textout.h"
#include "util/console.h"
#include "util/datafolder.h"
#include "util/fileio.h"
#include "util/version.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace trovix::cli {
namespace {

// How matched words are marked on a terminal: bold red, as grep marks its matches.
constexpr std::string_view kMarkOn = "\x1b[1;31m";
constexpr std::string_view kMarkOff = "\x1b[0m";

// Collects output in large chunks: a million lines go out in a few hundred
// writes. Remembers the first write that failed (a full disk, a closed
// descriptor, a pipe whose reader has gone) and writes nothing after it.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kChunk + 4096); }
    std::string& text() { return buffer_; }
    void lineDone() {
        if (buffer_.size() >= kChunk) flush();
    }
    void flush() {
        if (error_ == 0) {
            errno = 0;
            writeText(file_, buffer_);
            if (std::fflush(file_) != 0 || std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
        }
        buffer_.clear();
    }
    // The errno of the first write that failed; 0 while all went out.
    [[nodiscard]] int error() const { return error_; }

private:
    static constexpr size_t kChunk = 1 << 20;
    std::FILE* file_;
    std::string buffer_;
    int error_ = 0;
};

int descriptorOf(std::FILE* file) {
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

bool isTerminal(std::FILE* file) {
#ifdef _WIN32
    return _isatty(_fileno(file)) != 0;
#else
    return isatty(fileno(file)) != 0;
#endif
}

void printError(std::FILE* err, std::string_view message) {
    writeText(err, "trovix-find: " + std::string(message) + "\n");
}

std::string fullPath(const EntryRef& e) { return joinedPath(e.path, e.filename); }

// Appends text, escaped unless raw, with the byte ranges of spans (shifted by
// offset) between the marks.
void appendMarked(std::string& out, std::string_view text, const std::vector<textmatch::Span>& spans,
                  std::size_t offset, bool raw) {
    auto put = [&](std::string_view part) {
        if (raw) {
            out += part;
        } else {
            appendEscaped(out, part);
        }
    };
    std::size_t at = 0;
    for (const auto& s : spans) {
        put(text.substr(at, s.begin + offset - at));
        out += kMarkOn;
        put(text.substr(s.begin + offset, s.end - s.begin));
        out += kMarkOff;
        at = s.end + offset;
    }
    put(text.substr(at));
}

// One entry of path output: its path, marked where the query matched when
// tokens is given, ended by a line break or (raw) a NUL.
void writePath(Output& out, const EntryRef& e, bool raw, const std::vector<std::string>* tokens) {
    std::string& text = out.text();
    const std::string path = fullPath(e);
    if (tokens == nullptr) {
        appendMarked(text, path, {}, 0, raw);
    } else {
        const MatchSpans found = Search::matchSpans(*tokens, e);
        const std::size_t offset = found.where == MatchSpans::Where::Name ? path.size() - e.filename.size() : 0;
        appendMarked(text, path, found.spans, offset, raw);
    }
    text += raw ? '\0' : '\n';
    out.lineDone();
}

void writeEntry(Output& out, const EntryRef& e, Format format) {
    std::string& text = out.text();
    switch (format) {
        case Format::Path:
            writePath(out, e, false, nullptr);
            return;
        case Format::Tsv:
            appendEscaped(text, e.filename);
            text += '\t';
            appendEscaped(text, e.path);
            text += '\t';
            appendEscaped(text, e.size);
            text += '\t';
            appendEscaped(text, e.datetime);
            text += '\n';
            break;
        case Format::Json:
            text += e.toFileSpec().toJson();
            break;
    }
    out.lineDone();
}

void appendJsonList(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        FileSpec::appendJsonString(out, items[i]);
    }
    out += ']';
}

// --list-tabs --format json: what tools need to know of each tab.
void writeTabsJson(Output& out, const std::vector<std::shared_ptr<TabDefinition>>& tabs) {
    std::string& text = out.text();
    text += '[';
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const TabDefinition& tab = *tabs[i];
        text += i > 0 ? ",{\"name\":" : "{\"name\":";
        FileSpec::appendJsonString(text, tab.name);
        text += ",\"suffixes\":";
        appendJsonList(text, tab.suffixes);
        text += ",\"locations\":";
        appendJsonList(text, tab.locations);
        text += ",\"ignore\":";
        appendJsonList(text, tab.ignore);
        text += tab.childFolders ? ",\"childFolders\":true" : ",\"childFolders\":false";
        if (tab.isCatalog()) {
            text += ",\"catalog\":";
            FileSpec::appendJsonString(text, tab.catalog);
            text += ",\"map\":{";
            for (std::size_t m = 0; m < tab.map.size(); ++m) {
                if (m > 0) text += ',';
                FileSpec::appendJsonString(text, tab.map[m].first);
                text += ':';
                FileSpec::appendJsonString(text, tab.map[m].second);
            }
            text += '}';
        }
        text += '}';
    }
    text += "]\n";
}

bool colorWanted(Color color, std::FILE* out) {
    if (color != Color::Auto) return color == Color::Always;
    const char* noColor = std::getenv("NO_COLOR");
    return isTerminal(out) && (noColor == nullptr || *noColor == '\0');
}

// Runs the -x / -X command for the entries; the exit status of trovix-find.
int runCommands(const FindOptions& options, const SearchResult& result, const std::vector<std::size_t>& rows,
                std::FILE* out, std::FILE* err) {
    if (rows.empty()) return 1;
    const CommandTemplate command(options.exec);
    std::vector<std::vector<std::string>> commands;
    if (options.execBatch) {
        std::vector<std::string> paths;
        paths.reserve(rows.size());
        for (std::size_t row : rows) paths.push_back(fullPath(result[row]));
        commands = command.forPaths(paths, batchBytes());
    } else {
        commands.reserve(rows.size());
        for (std::size_t row : rows) commands.push_back(command.forPath(fullPath(result[row])));
    }
    bool allSucceeded = true;
    for (const auto& argv : commands) {
        // Whatever went out before stays before the command's own output.
        std::fflush(out);
        std::fflush(err);
        std::string error;
        const int status = runCommand(argv, descriptorOf(out), descriptorOf(err), error);
        if (status < 0) {
            printError(err, error);
            return 2;  // the program is missing or unusable for every entry alike
        }
        allSucceeded = allSucceeded && status == 0;
    }
    return allSucceeded ? 0 : 2;
}

// The search and what it prints; the exit status but for write errors.
int search(const FindOptions& options, Output& output, std::FILE* out, std::FILE* err) {
    const std::filesystem::path started = std::filesystem::current_path();
    std::string error;
    if (!datafolder::enterSettingsFolder(options.dir, options.user, error)) {
        printError(err, error);
        return 2;
    }
    const SettingsYaml& settings = SettingsYaml::get();
    if (!settings.readFailure().empty()) {
        // The failure tab is the window's way to show it; here it is an error,
        // and nothing is searched or written.
        std::string where;
        if (std::error_code ec; std::filesystem::current_path(ec) != started && !ec)
            where = " (in " + textOfPath(std::filesystem::current_path()) + ")";
        printError(err, settings.readFailure() + where);
        return 2;
    }
    std::vector<std::shared_ptr<TabDefinition>> tabs;
    for (const auto& t : settings.tabs)
        if (!settings.isPlaceholderTab(*t)) tabs.push_back(t);
    if (tabs.empty()) {
        printError(err, "the settings in " + textOfPath(std::filesystem::current_path()) + " name no tab");
        return 2;
    }

    if (options.listTabs) {
        if (options.format == Format::Json) {
            writeTabsJson(output, tabs);
            return 0;
        }
        for (const auto& tab : tabs) {
            if (options.print0) {
                output.text() += tab->name;
                output.text() += '\0';
            } else {
                appendEscaped(output.text(), tab->name);
                output.text() += '\n';
            }
        }
        return 0;
    }
    std::shared_ptr<TabDefinition> tab = tabs.front();
    if (options.tab) {
        tab = nullptr;
        for (const auto& t : tabs) {
            if (t->name == *options.tab) {
                tab = t;
                break;
            }
        }
        if (!tab) {
            std::string names;
            for (const auto& t : tabs) {
                names += names.empty() ? "" : ", ";
                appendEscaped(names, t->name);
            }
            std::string shown;
            appendEscaped(shown, *options.tab);
            printError(err, "no tab named \"" + shown + "\"; the tabs are: " + names);
            return 2;
        }
    }

    Search search;
    // What --refresh and --update write is what other machines may read as
    // a catalog: each cache file written gets the note of where and when.
    if (options.refresh || options.update) Cache::get().setNotesOrigin(true);
    // A refresh or an update whose cache file cannot be written (a full
    // disk) still answers from its scan, and the earlier file stays for the
    // next run; the failure is told and the exit status is 2, which a cron
    // job sees.
    const ScanScope scope{*tab, settings.ignore};
    const Order order = options.newest ? Order::NewestFirst : Order::FolderAndName;
    IoStatus stored;
    Entries refreshed;
    if (options.refresh) {
        Cache::Refreshed fresh = Cache::get().refresh(scope);
        refreshed = std::move(fresh.list);
        stored = std::move(fresh.saved);
        if (!stored.ok()) printError(err, stored.message() + "; the earlier cache file stays");
    }
    if (options.update) {
        (void)Cache::get().update(scope);
        // Told by its warning already; what was found is still printed.
        if (stored.ok() && Cache::get().lastWriteFailed(tab->name))
            stored = IoStatus::failure("the cache file of " + tab->name + " was not written");
    }
    const Entries list = refreshed && !options.update ? refreshed : Cache::get().getAllHash(scope);
    // A location that is not there is no console line (the window shows it
    // in its status line); here it is a warning, for the list lacks it.
    if (list)
        for (const ScanProblem& problem : list->info().problems) {
            if (problem.kind == ScanProblem::Kind::MissingLocation)
                printError(err, "location " + problem.path + " is missing: " + problem.cause);
            // A catalog that cannot be read leaves nothing to search; the
            // warning that says why is out already.
            if (problem.kind == ScanProblem::Kind::Catalog) return 2;
        }
    // A count of everything found needs no rows: the entries are counted
    // where they are marked, and no order is read.
    if (options.count && options.exec.empty() && !options.changedWithin && !options.changedBefore &&
        options.sizes.empty() && !options.maxResults) {
        const std::size_t n = search.count(list, options.query, scope.tab.suffixes);
        output.text() += std::to_string(n) + "\n";
        return !stored.ok() ? 2 : n == 0 ? 1 : 0;
    }
    const SearchResult result = search.filter(list, options.query, scope.tab.suffixes, order);

    // The filters, then the limit, in the order of the result.
    EntryFilter filter;
    const std::time_t now = std::time(nullptr);
    if (options.changedWithin) filter.since = resolveDate(*options.changedWithin, now);
    if (options.changedBefore) filter.before = resolveDate(*options.changedBefore, now);
    filter.sizes = options.sizes;
    const std::size_t limit = options.maxResults.value_or(result.size());
    std::vector<std::size_t> chosen;  // rows of result
    for (std::size_t row = 0; row < result.size() && chosen.size() < limit; ++row)
        if (filter.empty() || filter.passes(result[row])) chosen.push_back(row);
    const int found = !stored.ok() ? 2 : chosen.empty() ? 1 : 0;

    if (!options.exec.empty()) {
        const int ran = runCommands(options, result, chosen, out, err);
        return stored.ok() ? ran : 2;
    }
    if (options.count) {
        output.text() += std::to_string(chosen.size()) + "\n";
        return found;
    }
    if (options.format == Format::Path) {
        const bool color = colorWanted(options.color, out);
        const std::vector<std::string> tokens = color ? Search::_tokenize(options.query) : std::vector<std::string>();
        for (std::size_t row : chosen) writePath(output, result[row], options.print0, color ? &tokens : nullptr);
        return found;
    }
    if (options.format == Format::Json) output.text() += '[';
    for (std::size_t row = 0; row < chosen.size(); ++row) {
        if (options.format == Format::Json && row > 0) output.text() += ',';
        writeEntry(output, result[chosen[row]], options.format);
    }
    if (options.format == Format::Json) output.text() += "]\n";
    return found;
}

}  // namespace

int runFind(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
    std::string error;
    const auto options = parseFindOptions(args, error);
    if (!options) {
        printError(err, error);
        writeText(err, usageText().substr(0, usageText().find("\n\n") + 1));
        return 2;
    }

    // The core's console lines stay off standard output, which carries only
    // results: its warnings always, as trovix-find's own; its notes on what
    // it does only with --verbose, as the window prints them.
    const bool verbose = options->verbose;
    ConsoleSink previous = setConsoleSink([err, verbose](ConsoleLevel level, std::string_view line) {
        if (level == ConsoleLevel::Warning) {
            printError(err, line);
        } else if (verbose) {
            writeText(err, std::string(line) + "\n");
        }
    });
    struct RestoreSink {
        ConsoleSink previous;
        ~RestoreSink() { setConsoleSink(std::move(previous)); }
    } restore{std::move(previous)};

    Output output(out);
    int status = 0;
    if (options->help) {
        output.text() += usageText();
    } else if (options->version) {
        output.text() += std::string("trovix-find ") + kVersion + "\n";
    } else {
        status = search(*options, output, out, err);
    }
    output.flush();
    // A reader that stopped reading (a closed pipe: "| head -1") asked for no
    // more: that is no error to tell, but the output was not all delivered.
    // Where SIGPIPE keeps its default action the process ends by it before.
    if (output.error() == EPIPE) return 2;
    if (output.error() != 0) {
        printError(err, std::string("write error: ") + std::strerror(output.error()));
        return 2;
    }
    return status;
}

}  // namespace trovix::cli
