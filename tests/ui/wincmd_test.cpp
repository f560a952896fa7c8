// The Windows command lines, checked on every platform against a model of how
// cmd reads a /c line: one pass of percent expansion, then quotes and
// operators, then start's own split into title and target.
#include "wincmd.h"

#include <QtTest>
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

class WinCmdTest : public QObject {
    Q_OBJECT

private slots:
    void startOpensExactlyTheTarget_data() {
        QTest::addColumn<QString>("target");
        const char* const targets[] = {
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
            "\\\\server\\share\\Été 写真.jpg",
            "https://example.org/find?q=a&b=%20c",
        };
        for (const char* t : targets) QTest::newRow(t) << QString::fromUtf8(t);
    }

    void startOpensExactlyTheTarget() {
        QFETCH(QString, target);
        const std::string t = target.toStdString();
        const auto command = trovix::wincmd::cmdStart(t);
        QVERIFY(command);
        QCOMPARE(command->program, std::string("cmd"));
        QCOMPARE(command->value, t);
        // The target never stands on the command line itself.
        QCOMPARE(command->arguments, std::string("/v:off /c start \"\" \"%TROVIX_TARGET%\""));
        Env env = kUserEnv;
        env[command->variable] = command->value;
        const auto opened = cmdOpens(command->arguments, env);
        QVERIFY(opened);
        QCOMPARE(*opened, t);
    }

    // The model above is strict enough to catch the obvious mistake: the
    // target quoted right on the line.
    void modelCatchesTargetsOnTheLine() {
        const auto naive = [](const std::string& t) { return "/v:off /c start \"\" \"" + t + "\""; };
        QVERIFY(!cmdOpens(naive("C:/Data/%CMDCMDLINE%&calc&.txt"), kUserEnv));
        QCOMPARE(cmdOpens(naive("C:/Data/%PATH%.txt"), kUserEnv),
                 std::optional<std::string>("C:/Data/C:\\Windows;C:\\Tools.txt"));
        QCOMPARE(cmdOpens(naive("C:/Data/a&b.txt"), kUserEnv), std::optional<std::string>("C:/Data/a&b.txt"));
    }

    void refusedTargets_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("double quote") << QByteArray("C:/Data/\"quoted\".txt");
        QTest::newRow("quote breaking out") << QByteArray("C:/x\" & calc & \".txt");
        QTest::newRow("line feed") << QByteArray("C:/x\ncalc.txt");
        QTest::newRow("carriage return") << QByteArray("C:/x\rcalc.txt");
        QTest::newRow("NUL") << QByteArray("C:/x\0y.txt", 10);
    }

    void refusedTargets() {
        QFETCH(QByteArray, target);
        const std::string t(target.constData(), static_cast<std::size_t>(target.size()));
        QVERIFY(!trovix::wincmd::cmdStart(t));
        QVERIFY(!trovix::wincmd::quoteArgument(t));
        QVERIFY(!trovix::wincmd::explorerSelect(t));
    }

    void explorerArguments_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("argument");
        QTest::newRow("plain") << "c:/docs/old"
                               << "\"c:\\docs\\old\"";
        QTest::newRow("spaces and comma") << "C:/My Docs/a,b"
                                          << "\"C:\\My Docs\\a,b\"";
        QTest::newRow("operators are plain for explorer") << "C:/a&b (1)/100%"
                                                          << "\"C:\\a&b (1)\\100%\"";
        QTest::newRow("drive root") << "C:/"
                                    << "\"C:\\\\\"";
        QTest::newRow("share with trailing separators") << "//server/share//"
                                                        << "\"\\\\server\\share\\\\\\\\\"";
    }

    void explorerArguments() {
        QFETCH(QString, folder);
        QFETCH(QString, argument);
        const auto quoted = trovix::wincmd::quoteArgument(trovix::wincmd::toBackslashes(folder.toStdString()));
        QVERIFY(quoted);
        QCOMPARE(QString::fromStdString(*quoted), argument);
    }

    // explorer /select,<path>: the whole path stays one quoted argument, so a
    // comma, a space or an operator in a name cannot split it or start anything.
    void explorerSelectArguments_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("file") << "c:/docs/old/a.txt"
                              << "/select,\"c:\\docs\\old\\a.txt\"";
        QTest::newRow("comma and spaces") << "C:/My Docs/a, b.txt"
                                          << "/select,\"C:\\My Docs\\a, b.txt\"";
        QTest::newRow("operators and percent") << "C:/a&b (1)/%PATH%!x!.txt"
                                               << "/select,\"C:\\a&b (1)\\%PATH%!x!.txt\"";
        QTest::newRow("looks like a switch") << "/e,C:/Windows"
                                             << "/select,\"\\e,C:\\Windows\"";
        QTest::newRow("folder row") << "C:/docs/old"
                                    << "/select,\"C:\\docs\\old\"";
        QTest::newRow("share") << "//server/share/Été 写真.jpg"
                               << QString::fromUtf8("/select,\"\\\\server\\share\\Été 写真.jpg\"");
    }

    void explorerSelectArguments() {
        QFETCH(QString, path);
        QFETCH(QString, arguments);
        const auto line = trovix::wincmd::explorerSelect(path.toStdString());
        QVERIFY(line);
        QCOMPARE(QString::fromStdString(*line), arguments);
    }
};

QTEST_APPLESS_MAIN(WinCmdTest)
#include "wincmd_test.moc"
