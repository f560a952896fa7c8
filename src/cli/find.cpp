#include "find.h"

#include <memory>
#include <string>

#include "file_index/entrylist.h"
#include "findoptions.h"
#include "search/search.h"
#include "settings/settings.h"
#include "textout.h"
#include "util/console.h"
#include "util/version.h"

namespace trovix::cli {
namespace {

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

void printError(std::FILE* err, std::string_view message) {
    writeText(err, "trovix-find: " + std::string(message) + "\n");
}

void writeEntry(Output& out, const EntryRef& e, Format format) {
    std::string& text = out.text();
    switch (format) {
        case Format::Path:
            appendEscaped(text, e.path);
            if (!e.isFolder()) {
                text += '/';
                appendEscaped(text, e.filename);
            }
            text += '\n';
            break;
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

    const auto& tabs = SettingsYaml::get().tabs;
    Output output(out);
    if (options->listTabs) {
        for (const auto& tab : tabs) {
            appendEscaped(output.text(), tab->name);
            output.text() += '\n';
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
    if (options->refresh) search.clear(*tab);
    const SearchResult result =
        search.searchForFilesAndFolders(options->query, ScanScope{*tab, SettingsYaml::get().ignore},
                                        options->newest ? Order::NewestFirst : Order::FolderAndName);

    if (options->count) {
        output.text() += std::to_string(result.size()) + "\n";
        return result.size() > 0 ? 0 : 1;
    }
    if (options->format == Format::Json) output.text() += '[';
    for (size_t row = 0; row < result.size(); ++row) {
        if (options->format == Format::Json && row > 0) output.text() += ',';
        writeEntry(output, result[row], options->format);
    }
    if (options->format == Format::Json) output.text() += "]\n";
    return result.size() > 0 ? 0 : 1;
}

}  // namespace trovix::cli
