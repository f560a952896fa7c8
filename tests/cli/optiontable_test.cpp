// The option table of trovix-find against the parser, --help, the man page and
// the shell completions: every file that names the options names exactly the
// table's, and the ones that take a value as taking one.
#include "optiontable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "findoptions.h"
#include "util/fileio.h"

namespace trovix::cli {
namespace {

using Names = std::set<std::string>;

// The long and short names of the table's rows, all of them or those that
// take what follows them (a value, or a value or a command).
Names tableNames(bool (*keep)(const OptionSpec&)) {
    Names names;
    for (const OptionSpec& option : optionTable()) {
        if (!keep(option)) continue;
        if (!option.name.empty()) names.emplace(option.name);
        if (!option.shortName.empty()) names.emplace(option.shortName);
    }
    return names;
}

Names allOptions() {
    return tableNames([](const OptionSpec&) { return true; });
}
Names valueOptions() {
    return tableNames([](const OptionSpec& o) { return o.takes == Takes::Value; });
}
Names valueOrCommandOptions() {
    return tableNames([](const OptionSpec& o) { return o.takes != Takes::Nothing; });
}

std::string readSource(const char* path) {
    IoResult<std::string> text = readWholeFile(pathFromText(path), 1 << 20);
    EXPECT_TRUE(text.ok()) << text.status().message();
    return text.ok() ? std::move(text).value() : std::string();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a checkout with CRLF line ends
        lines.push_back(line);
    }
    return lines;
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\\") + 1 - begin);
}

// The words of text that are options: "-" or "--" then a letter or digit, at
// the start or after a space, quote or bracket ("+N|-N" and "2024-01-31" hold none).
Names optionWords(const std::string& text) {
    static const std::regex word(R"((?:^|[\s"'({,])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
    Names names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

// The option words of shell case patterns: bash and zsh "--a | -b)" and fish
// "case --a '--b=*'"; a "=*" is no part of the name.
Names casePatternOptions(const std::string& text) {
    static const std::regex shPattern(R"(^\s*('?-[^\s)]*'?(?:\s*\|\s*'?-[^\s)]*'?)*)\))");
    static const std::regex fishCase(R"(^\s*case\s+(.*)$)");
    Names names;
    for (const std::string& line : linesOf(text)) {
        std::smatch m;
        std::string patterns;
        if (std::regex_search(line, m, shPattern) || std::regex_search(line, m, fishCase)) patterns = m[1];
        for (std::string name : optionWords(patterns)) names.insert(name);
    }
    return names;
}

std::string listed(const Names& names) {
    std::string out;
    for (const auto& name : names) out += " " + name;
    return out.empty() ? " (none)" : out;
}

// What the file names and what the table has, told both ways.
void expectSameNames(const Names& inFile, const Names& inTable, const std::string& what) {
    Names missing, extra;
    for (const auto& name : inTable) {
        if (!inFile.count(name)) missing.insert(name);
    }
    for (const auto& name : inFile) {
        if (!inTable.count(name)) extra.insert(name);
    }
    EXPECT_TRUE(missing.empty() && extra.empty())
        << what << ": missing" << listed(missing) << "; not in the option table" << listed(extra);
}

void expectOnlyTableOptions(const Names& inFile, const std::string& what) {
    Names extra;
    for (const auto& name : inFile) {
        if (!allOptions().count(name)) extra.insert(name);
    }
    EXPECT_TRUE(extra.empty()) << what << ": options that are not in the table:" << listed(extra);
}

TEST(OptionTable, RowsAreWellFormedAndListedInHelp) {
    Names seen;
    const std::string help(usageText());
    for (const OptionSpec& option : optionTable()) {
        const std::string label = option.name.empty() ? std::string(option.shortName) : std::string(option.name);
        EXPECT_FALSE(label.empty()) << "a row without a name";
        EXPECT_TRUE(option.name.empty() || (option.name.size() > 2 && option.name.substr(0, 2) == "--")) << label;
        EXPECT_TRUE(option.shortName.empty() || (option.shortName.size() == 2 && option.shortName[0] == '-' &&
                                                 std::isalnum(static_cast<unsigned char>(option.shortName[1]))))
            << label;
        for (std::string_view name : {option.name, option.shortName}) {
            if (!name.empty()) {
                EXPECT_TRUE(seen.emplace(name).second) << std::string(name) << " named twice";
            }
        }
        EXPECT_NE(option.apply, nullptr) << label;
        EXPECT_EQ(option.takes == Takes::Nothing, option.valueName.empty()) << label << ": a value needs its name";
        if (!option.help.empty()) {
            EXPECT_NE(option.group, Group::Usage) << label << ": its help text would not be shown";
            std::string shown = "  " + std::string(option.shortName);
            if (!option.shortName.empty() && !option.name.empty()) shown += ", ";
            shown += std::string(option.name);
            EXPECT_NE(help.find("\n" + shown + " "), std::string::npos) << label << " is not in --help";
        }
    }
    for (const std::string& line : linesOf(help)) EXPECT_LE(line.size(), 80u) << line;
}

// What the table's rows ask of the parser, beyond the cases of cli_test.cpp.
TEST(ParseFindOptions, WordsAfterTheEndOfOptionsAndUnknownOptions) {
    struct Case {
        std::vector<std::string_view> args;
        std::string query, error;
    };
    const Case cases[] = {
        {{"--", "-h", "-0", "-1", "-x", "--tab"}, "-h -0 -1 -x --tab", ""},
        {{"-", "a", "--", "-X1", "--"}, "- a -X1 --", ""},
        {{"-0x"}, "", "unknown option -0x (a query word that begins with \"-\" goes after --)"},
        {{"a", "-X1"}, "", "unknown option -X1 (a query word that begins with \"-\" goes after --)"},
        {{"--colour=red"}, "", "unknown option --colour (a query word that begins with \"-\" goes after --)"},
        {{"-x", "echo", ";", "--exec", "echo"}, "", "only one -x or -X command can be given"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parseFindOptions(c.args, error);
        EXPECT_EQ(error, c.error) << ::testing::PrintToString(c.args);
        if (!c.error.empty()) continue;
        ASSERT_TRUE(options) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options->query, c.query);
        EXPECT_FALSE(options->help || options->print0 || options->maxResults || options->tab);
    }
    std::string error;
    const auto batch = parseFindOptions({"--exec-batch=echo", "{}"}, error);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->execBatch);
    EXPECT_EQ(batch->exec, (std::vector<std::string>{"echo", "{}"}));
}

// The man page lists each option as a tagged paragraph of OPTIONS (.BI for
// one that takes a value or a command), and names only the table's options
// there and in the sentence that lists the short ones.
TEST(OptionDocs, ManPageNamesEveryOption) {
    const std::vector<std::string> lines = linesOf(readSource(TROVIX_FIND_MAN_PAGE));
    Names tagged, taggedWithValue, inSection, shortOnes;
    bool inOptions = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // "\-" is a dash in the page's source.
        std::string line = std::regex_replace(lines[i], std::regex(R"(\\-)"), "-");
        if (line.rfind(".SH ", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (i > 0 && lines[i - 1].find("plus the short ones") != std::string::npos) shortOnes = optionWords(line);
        if (!inOptions) continue;
        const Names words = optionWords(line);
        inSection.insert(words.begin(), words.end());
        if (i == 0 || lines[i - 1] != ".TP") continue;
        tagged.insert(words.begin(), words.end());
        if (line.rfind(".BI ", 0) == 0) taggedWithValue.insert(words.begin(), words.end());
    }
    expectSameNames(tagged, allOptions(), "the man page's OPTIONS entries");
    expectSameNames(taggedWithValue, valueOrCommandOptions(), "the man page's entries with a value (.BI)");
    expectOnlyTableOptions(inSection, "the man page's OPTIONS");
    Names shortNames;
    for (const OptionSpec& option : optionTable()) {
        if (!option.shortName.empty()) shortNames.emplace(option.shortName);
    }
    expectSameNames(shortOnes, shortNames, "the man page's sentence of the short options");
}

TEST(OptionDocs, BashCompletionNamesEveryOption) {
    const std::string text = readSource(TROVIX_FIND_BASH_COMPLETION);
    // The words offered for "-...", and the options after which a value is completed.
    const auto offered = text.find("compgen -W \"", text.find("\"$cur\" == -*"));
    ASSERT_NE(offered, std::string::npos) << "no compgen -W list of the options";
    const auto begin = offered + std::string("compgen -W \"").size();
    std::istringstream words(text.substr(begin, text.find('"', begin) - begin));
    Names options;
    for (std::string word; words >> word;) options.insert(word);
    expectSameNames(options, allOptions(), "the bash completion's options");

    const auto prev = text.find("case \"$prev\" in");
    ASSERT_NE(prev, std::string::npos);
    expectSameNames(casePatternOptions(text.substr(prev, text.find("esac", prev) - prev)), valueOptions(),
                    "the bash completion's options with a value (case \"$prev\")");
    expectOnlyTableOptions(casePatternOptions(text), "the bash completion's case patterns");
}

// Each option is one spec of _arguments: "(exclusions)--name=[...]" with "="
// when it takes a value, or "(...)"{-s,--long}"[...]" for both forms.
TEST(OptionDocs, ZshCompletionNamesEveryOption) {
    const std::string text = readSource(TROVIX_FIND_ZSH_COMPLETION);
    Names options, withValue, excluded;
    bool inArguments = false;
    static const std::regex spec(R"(^'(?:\(([^)]*)\))?'?(?:\{([^}]*)\}|\*?(-[A-Za-z0-9-]+)(=?)))");
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("_arguments", 0) == 0) inArguments = true;
        std::smatch m;
        const std::string s = trimmed(line);
        if (!inArguments || !std::regex_search(s, m, spec)) continue;
        const Names exclusions = optionWords(m[1]);
        excluded.insert(exclusions.begin(), exclusions.end());
        const Names names = m[2].matched ? optionWords("," + std::string(m[2])) : Names{m[3]};
        options.insert(names.begin(), names.end());
        if (m[4] == "=") withValue.insert(names.begin(), names.end());
    }
    expectSameNames(options, allOptions(), "the zsh completion's options");
    expectSameNames(withValue, valueOptions(), "the zsh completion's options with a value (--name=)");
    expectOnlyTableOptions(excluded, "the zsh completion's exclusions");
    expectOnlyTableOptions(casePatternOptions(text), "the zsh completion's case patterns");
}

// Each option is a "complete -c trovix-find" line with -s and -l; -r or -x
// when something must follow it.
TEST(OptionDocs, FishCompletionNamesEveryOption) {
    const std::string text = readSource(TROVIX_FIND_FISH_COMPLETION);
    Names options, withValue;
    static const std::regex token(R"('[^']*'|\S+)");
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("complete -c trovix-find ", 0) != 0) continue;
        std::vector<std::string> tokens;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), token); it != std::sregex_iterator(); ++it) {
            tokens.push_back(it->str());
        }
        Names names;
        bool value = false;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            if ((t == "-s" || t == "-l") && i + 1 < tokens.size()) {
                names.insert((t == "-s" ? "-" : "--") + tokens[++i]);
            } else if (t == "-r" || t == "-x") {
                value = true;
            } else if ((t == "-c" || t == "-a" || t == "-d" || t == "-n") && i + 1 < tokens.size()) {
                ++i;
            }
        }
        options.insert(names.begin(), names.end());
        if (value) withValue.insert(names.begin(), names.end());
    }
    expectSameNames(options, allOptions(), "the fish completion's options");
    expectSameNames(withValue, valueOrCommandOptions(), "the fish completion's options with a value (-r, -x)");
    expectOnlyTableOptions(casePatternOptions(text), "the fish completion's case patterns");
}

}  // namespace
}  // namespace trovix::cli
