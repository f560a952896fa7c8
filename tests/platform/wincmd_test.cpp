// The Windows command lines, checked on every platform against a model of how
// cmd reads a /c line: one pass of percent expansion, then quotes and
// operators, then start's own split into title and target.
#include "wincmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

namespace {

using Env = std::map<std::string, std::string>;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Percent expansion as cmd does it on a command line (not in a batch file):
// %NAME% becomes the variable's value when NAME is set (names are
// case-insensitive); otherwise the "%" stays and the scan goes on right after
// it. What was put in is not scanned again.
std::string expandPercent(const std::string& line, const Env& env) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '%') {
            const auto end = line.find('%', i + 1);
            if (end != std::string::npos) {
                const auto it = env.find(upper(line.substr(i + 1, end - i - 1)));
                if (it != env.end()) {
                    out += it->second;
                    i = end + 1;
                    continue;
                }
            }
        }
        out += line[i++];
    }
    return out;
}

struct Parsed {
    bool safe = true;                // no operator, escape or line end outside quotes
    std::vector<std::string> words;  // split at spaces outside quotes, quotes removed
};

Parsed parseOperators(const std::string& line) {
    Parsed p;
    bool quoted = false;
    std::string word;
    bool inWord = false;
    for (char c : line) {
        if (c == '\n' || c == '\r') p.safe = false;
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && std::string_view("&|<>()^").find(c) != std::string_view::npos) p.safe = false;
        if (!quoted && c == ' ') {
            if (inWord) p.words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord) p.words.push_back(word);
    if (quoted) p.safe = false;
    return p;
}

// What cmd would open for "cmd <arguments>" in environment env, or nullopt
// when the line could run anything else than start with one target.
std::optional<std::string> cmdOpens(const std::string& arguments, const Env& environment) {
    const std::string switches = "/v:off /c ";
    if (arguments.rfind(switches, 0) != 0) return std::nullopt;  // delayed expansion must be off
    Env env;
    for (const auto& [k, v] : environment) env[upper(k)] = v;
    env["CMDCMDLINE"] = "cmd " + arguments;  // one of cmd's dynamic variables
    env["CD"] = "C:\\Users\\alex";
    const Parsed p = parseOperators(expandPercent(arguments.substr(switches.size()), env));
    if (!p.safe || p.words.size() != 3 || p.words[0] != "start" || !p.words[1].empty()) return std::nullopt;
    return p.words[2];
}

const Env kUserEnv = {{"Path", "C:\\Windows;C:\\Tools"}, {"USERNAME", "alex"}, {"TEMP", "C:\\Temp"}};

}  // namespace

TEST(WinCmd, StartOpensExactlyTheTarget) {
    const std::string targets[] = {
        "C:/Data/a&b.txt",
        "C:/Data/100%.txt",
        "C:/Data/x^y (1).doc",
        "C:/My Files/annual report 2021.pdf",
        "C:/Data/%PATH%.txt",
        "C:/Data/%USERNAME%%TEMP%.txt",
        "C:/Data/%CMDCMDLINE%&calc&.txt",
        "C:/Data/%TROVIX_TARGET%.txt",
        "C:/Data/!USERNAME!.txt",
        "C:/Data/a|b<c>d.txt",
        "C:/Data/^&^^.txt",
        "\\\\server\\share\\\xC3\x89t\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F.jpg",
        "https://example.org/find?q=a&b=%20c",
    };
    for (const std::string& t : targets) {
        const auto command = trovix::wincmd::cmdStart(t);
        ASSERT_TRUE(command) << t;
        EXPECT_EQ(command->program, "cmd") << t;
        EXPECT_EQ(command->value, t);
        // The target never stands on the command line itself.
        EXPECT_EQ(command->arguments, "/v:off /c start \"\" \"%TROVIX_TARGET%\"") << t;
        Env env = kUserEnv;
        env[command->variable] = command->value;
        EXPECT_EQ(cmdOpens(command->arguments, env), std::optional<std::string>(t)) << t;
    }
}

// The model above is strict enough to catch the obvious mistake: the
// target quoted right on the line.
TEST(WinCmd, ModelCatchesTargetsOnTheLine) {
    const auto naive = [](const std::string& t) { return "/v:off /c start \"\" \"" + t + "\""; };
    EXPECT_FALSE(cmdOpens(naive("C:/Data/%CMDCMDLINE%&calc&.txt"), kUserEnv));
    EXPECT_EQ(cmdOpens(naive("C:/Data/%PATH%.txt"), kUserEnv),
              std::optional<std::string>("C:/Data/C:\\Windows;C:\\Tools.txt"));
    EXPECT_EQ(cmdOpens(naive("C:/Data/a&b.txt"), kUserEnv), std::optional<std::string>("C:/Data/a&b.txt"));
}

TEST(WinCmd, RefusedTargets) {
    struct Case {
        const char* name;
        std::string target;
    };
    const Case cases[] = {
        {"empty", ""},
        {"double quote", "C:/Data/\"quoted\".txt"},
        {"quote breaking out", "C:/x\" & calc & \".txt"},
        {"line feed", "C:/x\ncalc.txt"},
        {"carriage return", "C:/x\rcalc.txt"},
        {"NUL", std::string("C:/x\0y.txt", 10)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(trovix::wincmd::cmdStart(c.target)) << c.name;
        EXPECT_FALSE(trovix::wincmd::quoteArgument(c.target)) << c.name;
        EXPECT_FALSE(trovix::wincmd::explorerSelect(c.target)) << c.name;
    }
}

TEST(WinCmd, ExplorerArguments) {
    struct Case {
        const char* name;
        std::string folder, argument;
    };
    const Case cases[] = {
        {"plain", "c:/docs/old", "\"c:\\docs\\old\""},
        {"spaces and comma", "C:/My Docs/a,b", "\"C:\\My Docs\\a,b\""},
        {"operators are plain for explorer", "C:/a&b (1)/100%", "\"C:\\a&b (1)\\100%\""},
        {"drive root", "C:/", "\"C:\\\\\""},
        {"share with trailing separators", "//server/share//", "\"\\\\server\\share\\\\\\\\\""},
    };
    for (const auto& c : cases) {
        const auto quoted = trovix::wincmd::quoteArgument(trovix::wincmd::toBackslashes(c.folder));
        ASSERT_TRUE(quoted) << c.name;
        EXPECT_EQ(*quoted, c.argument) << c.name;
    }
}

// explorer /select,<path>: the whole path stays one quoted argument, so a
// comma, a space or an operator in a name cannot split it or start anything.
TEST(WinCmd, ExplorerSelectArguments) {
    struct Case {
        const char* name;
        std::string path, arguments;
    };
    const Case cases[] = {
        {"file", "c:/docs/old/a.txt", "/select,\"c:\\docs\\old\\a.txt\""},
        {"comma and spaces", "C:/My Docs/a, b.txt", "/select,\"C:\\My Docs\\a, b.txt\""},
        {"operators and percent", "C:/a&b (1)/%PATH%!x!.txt", "/select,\"C:\\a&b (1)\\%PATH%!x!.txt\""},
        {"looks like a switch", "/e,C:/Windows", "/select,\"\\e,C:\\Windows\""},
        {"folder row", "C:/docs/old", "/select,\"C:\\docs\\old\""},
        {"share", "//server/share/\xC3\x89t\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F.jpg",
         "/select,\"\\\\server\\share\\\xC3\x89t\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F.jpg\""},
    };
    for (const auto& c : cases) {
        const auto line = trovix::wincmd::explorerSelect(c.path);
        ASSERT_TRUE(line) << c.name;
        EXPECT_EQ(*line, c.arguments) << c.name;
    }
}

namespace {

// How a program started by CreateProcessW splits its command line into
// arguments (the C runtime's rules, those of CommandLineToArgvW after the
// program name): 2n backslashes before a quote are n and the quote opens or
// closes a quoted part, 2n+1 are n and a plain quote; other backslashes are
// plain; a space or tab outside quotes ends an argument.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            arg.append(backslashes, '\\');
            if (i == line.size()) break;
            if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
            arg += line[i];
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace

TEST(WinCmd, CommandLineSplitsBackIntoTheSameArguments) {
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    };
    const Case cases[] = {
        {{"notepad", "C:/a.txt"}, "notepad C:/a.txt"},
        {{"cmd", "a b"}, "cmd \"a b\""},
        {{"x", ""}, "x \"\""},
        {{"x", "say \"hi\""}, "x \"say \\\"hi\\\"\""},
        {{"x", "C:\\My Docs\\"}, "x \"C:\\My Docs\\\\\""},  // backslashes before the closing quote doubled
        {{"x", "a\\\\\"b"}, "x \"a\\\\\\\\\\\"b\""},        // and before an escaped quote
        {{"x", "C:\\plain\\path"}, "x C:\\plain\\path"},    // elsewhere left alone
        {{"x", "&|<>^%"}, "x &|<>^%"},                      // no shell reads this line
        {{"x", "tab\there", "\"", "\\\"", "\\\\"}, "x \"tab\there\" \"\\\"\" \"\\\\\\\"\" \\\\"},
        {{"x", "$(touch pwned).txt", "; rm -rf x", "-leading", "it's"},
         "x \"$(touch pwned).txt\" \"; rm -rf x\" -leading it's"},
    };
    for (const auto& c : cases) {
        const std::string line = trovix::wincmd::commandLine(c.argv);
        EXPECT_EQ(line, c.line) << ::testing::PrintToString(c.argv);
        EXPECT_EQ(splitCommandLine(line), c.argv) << line;
#ifdef _WIN32
        // And Windows' own splitting agrees (the texts here are ASCII).
        const std::wstring wide(line.begin(), line.end());
        int count = 0;
        wchar_t** split = CommandLineToArgvW(wide.c_str(), &count);
        ASSERT_NE(split, nullptr);
        std::vector<std::string> back;
        for (int i = 0; i < count; ++i) {
            const std::wstring arg(split[i]);
            back.emplace_back(arg.begin(), arg.end());
        }
        LocalFree(split);
        EXPECT_EQ(back, c.argv) << line;
#endif
    }
}
