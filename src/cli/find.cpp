#include "find.h"

#include <cstdlib>
#include <ctime>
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

// Collects output in large chunks: a million lines go out in a few hundred writes.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kChunk + 4096); }
    ~Output() { flush(); }
    std::string& text() { return buffer_; }
    void lineDone() {
        if (buffer_.size() >= kChunk) flush();
    }
    void flush() {
        writeText(file_, buffer_);
        buffer_.clear();
        std::fflush(file_);
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    std::FILE* file_;
    std::string buffer_;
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

std::string fullPath(const EntryRef& e) {
    std::string path(e.path);
    if (!e.isFolder()) {
        path += '/';
        path += e.filename;
    }
    return path;
}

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
        const std::size_t offset = found.where == MatchSpans::Where::Name ? e.path.size() + 1 : 0;
        appendMarked(text, path, found.spans, offset, raw);
    }
    text += raw ? '\0' : '\n';
    out.lineDone();
}

void writeEntry(Output& out, const EntryRef& e, Format format) {
    std::string& text = out.text();
    switch (format) {
        case Format::Path: writePath(out, e, false, nullptr); return;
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
        case Format::Json: text += e.toFileSpec().toJson(); break;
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
        text += tab.childFolders ? ",\"childFolders\":true}" : ",\"childFolders\":false}";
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

}  // namespace

int runFind(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
    std::string error;
    const auto options = parseFindOptions(args, error);
    if (!options) {
        printError(err, error);
        writeText(err, usageText().substr(0, usageText().find("\n\n") + 1));
        return 2;
    }
    if (options->help) {
        writeText(out, usageText());
        return 0;
    }
    if (options->version) {
        writeText(out, std::string("trovix-find ") + kVersion + "\n");
        return 0;
    }

    // The core's diagnostic lines stay off standard output, which carries only results.
    ConsoleSink previous = setConsoleSink([err](std::string_view line) { writeText(err, std::string(line) + "\n"); });
    struct RestoreSink {
        ConsoleSink previous;
        ~RestoreSink() { setConsoleSink(std::move(previous)); }
    } restore{std::move(previous)};

    if (!datafolder::enterChosen(options->dir, options->user, error)) {
        printError(err, error);
        return 2;
    }

    const auto& tabs = SettingsYaml::get().tabs;
    Output output(out);
    if (options->listTabs) {
        if (options->format == Format::Json) {
            writeTabsJson(output, tabs);
            return 0;
        }
        for (const auto& tab : tabs) {
            if (options->print0) {
                output.text() += tab->name;
                output.text() += '\0';
            } else {
                appendEscaped(output.text(), tab->name);
                output.text() += '\n';
            }
        }
        return 0;
    }
    std::shared_ptr<TabDefinition> tab;
    if (options->tab) {
        for (const auto& t : tabs) {
            if (t->name == *options->tab) {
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
            appendEscaped(shown, *options->tab);
            printError(err, "no tab named \"" + shown + "\"; the tabs are: " + names);
            return 2;
        }
    } else if (!tabs.empty()) {
        tab = tabs.front();
    }
    if (!tab) {
        printError(err, "no tabs in the settings");
        return 2;
    }

    Search search;
    // A refresh whose cache file cannot be written (a full disk) still
    // answers from its scan, and the earlier file stays for the next run;
    // the failure is told and the exit status is 2.
    const ScanScope scope{*tab, SettingsYaml::get().ignore};
    const Order order = options->newest ? Order::NewestFirst : Order::FolderAndName;
    IoStatus stored;
    Entries refreshed;
    if (options->refresh) {
        Cache::Refreshed fresh = Cache::get().refresh(scope);
        refreshed = std::move(fresh.list);
        stored = std::move(fresh.saved);
        if (!stored.ok()) printError(err, stored.message() + "; the earlier cache file stays");
    }
    if (options->update) (void)Cache::get().update(scope);
    const SearchResult result = refreshed && !options->update
                                    ? search.filter(refreshed, options->query, tab->suffixes, order)
                                    : search.searchForFilesAndFolders(options->query, scope, order);

    // The filters, then the limit, in the order of the result.
    EntryFilter filter;
    const std::time_t now = std::time(nullptr);
    if (options->changedWithin) filter.since = resolveDate(*options->changedWithin, now);
    if (options->changedBefore) filter.before = resolveDate(*options->changedBefore, now);
    filter.sizes = options->sizes;
    const std::size_t limit = options->maxResults.value_or(result.size());
    std::vector<std::size_t> chosen;  // rows of result
    for (std::size_t row = 0; row < result.size() && chosen.size() < limit; ++row)
        if (filter.empty() || filter.passes(result[row])) chosen.push_back(row);
    const int found = !stored.ok() ? 2 : chosen.empty() ? 1 : 0;

    if (!options->exec.empty()) {
        const int ran = runCommands(*options, result, chosen, out, err);
        return stored.ok() ? ran : 2;
    }
    if (options->count) {
        output.text() += std::to_string(chosen.size()) + "\n";
        return found;
    }
    if (options->format == Format::Path) {
        const bool color = colorWanted(options->color, out);
        const std::vector<std::string> tokens = color ? Search::_tokenize(options->query) : std::vector<std::string>();
        for (std::size_t row : chosen) writePath(output, result[row], options->print0, color ? &tokens : nullptr);
        return found;
    }
    if (options->format == Format::Json) output.text() += '[';
    for (std::size_t row = 0; row < chosen.size(); ++row) {
        if (options->format == Format::Json && row > 0) output.text() += ',';
        writeEntry(output, result[chosen[row]], options->format);
    }
    if (options->format == Format::Json) output.text() += "]\n";
    return found;
}

}  // namespace trovix::cli
