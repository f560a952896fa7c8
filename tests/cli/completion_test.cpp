// trovix-find's completions, each in a real shell (bash, zsh, fish) on a
// pseudo-terminal: keys are typed as a user types them, Tab included, and the
// command line the shell then runs shows what the completion inserted, word
// by word, as the program would get it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>

#include "temptree.h"
#include "util/fileio.h"
#endif

namespace trovix::cli {
namespace {

#ifdef _WIN32
TEST(Completions, InRealShells) { GTEST_SKIP() << "bash, zsh and fish completions are tested on POSIX systems"; }
#else

namespace fs = std::filesystem;

struct Shell {
    std::string name;
    std::vector<std::string> argv;  // argv[0] looked up on PATH
    std::string setup;              // loads the completion
};

void PrintTo(const Shell& shell, std::ostream* out) { *out << shell.name; }

std::optional<std::string> onPath(const std::string& program) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

const std::string kCompletions = fs::path(TROVIX_FIND_BASH_COMPLETION).parent_path().string();

const Shell kShells[] = {
    {"bash", {"bash", "--norc", "--noprofile", "-i"}, "source '" + std::string(TROVIX_FIND_BASH_COMPLETION) + "'"},
    {"zsh", {"zsh", "-f", "-i"}, "fpath=('" + kCompletions + "' $fpath); autoload -Uz compinit; compinit -u -D"},
    {"fish", {"fish", "--no-config", "-i"}, "source '" + std::string(TROVIX_FIND_FISH_COMPLETION) + "'"},
};

// A shell on a pseudo-terminal in folder, with PATH leading to bin.
class ShellSession {
public:
    ShellSession(const std::string& program, const Shell& shell, const test::TempTree& tree, const fs::path& folder) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            std::vector<std::string> env = {"PATH=" + tree.path("bin") + ":/usr/bin:/bin", "HOME=" + tree.path("home"),
                                            "TERM=xterm", "PS1=$ ", "LC_ALL=C.UTF-8"};
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::vector<std::string> words = shell.argv;
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~ShellSession() {
        if (master_ >= 0) close(master_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    [[nodiscard]] bool started() const { return pid_ > 0 && master_ >= 0; }

    void type(const std::string& keys) {
        for (std::size_t at = 0; at < keys.size();) {
            const ssize_t n = write(master_, keys.data() + at, keys.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }

    // Reads what the shell writes until it has written marker; false on a time-out or its end.
    bool waitFor(const std::string& marker) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen_.find(marker) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;  // EIO: the shell has ended
            screen_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    [[nodiscard]] const std::string& screen() const { return screen_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string screen_;
};

// Tabs with blanks and a colon in the current folder; another tab in ~/x.
class Completions : public ::testing::TestWithParam<Shell> {
protected:
    void SetUp() override {
        const Shell& shell = GetParam();
        const auto found = onPath(shell.argv.front());
        if (!found) GTEST_SKIP() << shell.name << " is not installed here (scripts/install-deps installs it)";
        program = *found;
        tree.file("here/settings.yaml",
                  "tabs:\n"
                  "  'My Docs': {suffixes: [txt], locations: []}\n"
                  "  'Work: 2024': {suffixes: [txt], locations: []}\n"
                  "  Plain: {suffixes: [txt], locations: []}\n");
        tree.file("home/x/settings.yaml", "tabs:\n  Far Away: {suffixes: [txt], locations: []}\n");
        // trovix-find as the shell finds it: the real one for the completions'
        // --list-tabs, else a stand-in that writes down the words it got.
        const fs::path fake = tree.file("bin/trovix-find",
                                        "#!/bin/sh\n"
                                        "for a; do [ \"$a\" = --list-tabs ] && exec '" TROVIX_FIND_EXE
                                        "' \"$@\"; done\n"
                                        "for a; do printf '<%s>' \"$a\"; done >> '" +
                                            tree.path("args.txt") + "'\necho STAND-IN-RAN\n");
        fs::permissions(fake, fs::perms::owner_all);
    }

    // The words trovix-find gets when keys (with a Tab in them) are typed and
    // the line is run.
    std::string completed(const std::string& keys) {
        ShellSession session(program, GetParam(), tree, tree.root() / "here");
        EXPECT_TRUE(session.started());
        fs::remove(tree.root() / "args.txt");
        // The shell's echo of what is typed never holds the markers: printf
        // makes the first, the stand-in prints the second.
        session.type(GetParam().setup + "; printf 'RE%sDY\\n' A\n");
        EXPECT_TRUE(session.waitFor("READY")) << session.screen();
        session.type(keys + "\n");
        EXPECT_TRUE(session.waitFor("STAND-IN-RAN")) << session.screen();
        session.type("exit\n");
        return tree.exists("args.txt") ? tree.read("args.txt") : "(nothing ran)\n" + session.screen();
    }

    test::TempTree tree;
    std::string program;
};

TEST_P(Completions, InsertWholeQuotedNamesAndOptions) {
    struct Case {
        std::string keys, words;
    };
    const Case cases[] = {
        {"trovix-find --tab My\t x", "<--tab><My Docs><x>"},        // quoted, one word
        {"trovix-find --tab Work:\t x", "<--tab><Work: 2024><x>"},  // on from the colon
        {"trovix-find --tab Wo\t x", "<--tab><Work: 2024><x>"},     // whole, colon and all
        {"trovix-find --tab 'Wo\t x", "<--tab><Work: 2024><x>"},    // inside the quote begun
        {"trovix-find --tab=Pl\t x", "<--tab=Plain><x>"},
        {"trovix-find --dir ~/x --tab F\t x", "<--dir><" + tree.path("home/x") + "><--tab><Far Away><x>"},
        {"trovix-find --coun\t x", "<--count><x>"},
        {"trovix-find --verb\t x", "<--verbose><x>"},
        {"trovix-find --format j\t x", "<--format><json><x>"},
    };
    for (const auto& c : cases) EXPECT_EQ(completed(c.keys), c.words) << GetParam().name << ": " << c.keys;
}

INSTANTIATE_TEST_SUITE_P(Shells, Completions, ::testing::ValuesIn(kShells),
                         [](const ::testing::TestParamInfo<Shell>& info) { return info.param.name; });

#endif

}  // namespace
}  // namespace trovix::cli
