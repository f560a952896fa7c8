#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command lines of the Windows platform form, as pure functions so that
// every platform builds and tests them. No Qt, no Windows headers.
namespace trovix::wincmd {

// The environment variable that carries the target of a cmd start.
inline constexpr std::string_view kTargetVariable = "TROVIX_TARGET";

// Opening a file or a web page with Windows' own association:
//
//     cmd /v:off /c start "" "%TROVIX_TARGET%"
//
// run with TROVIX_TARGET set to the target in cmd's environment. The target
// itself never stands on the command line. How cmd reads that line:
//  1. Its switches: /v:off turns delayed expansion off whatever the registry
//     says, so a "!" in the target is never expanded; /c runs the rest of the
//     line. The rest begins with "start", not with a quote, so the rule that
//     strips the first and the last quote of a /c line does not apply.
//  2. Percent expansion, one pass over the line: %TROVIX_TARGET% becomes the
//     target. The pass never looks again at what it put in, so a "%PATH%" or
//     "%CMDCMDLINE%" inside a file name stays as it is.
//  3. Operators: & | < > ( ) and the escape ^ count only outside double
//     quotes. The whole target stands between the two quotes around the
//     variable, so all of them are plain characters of it. Only a double quote
//     in the target could end the quoting early; such a target is refused
//     (Windows file names cannot hold one), and so is a control character (a
//     line feed ends cmd's line) and the empty text.
//  4. start takes its first quoted argument ("") as the window title and the
//     second, without its quotes, as what to open.
// Example: target ⟦C:/Data/a&b 100%.txt⟧ gives the arguments above (the same
// for every target) and the variable's value ⟦C:/Data/a&b 100%.txt⟧.
struct CmdStart {
    std::string program;    // "cmd"
    std::string arguments;  // the command line after the program name, as CreateProcess gets it
    std::string variable;   // kTargetVariable
    std::string value;      // the target, unchanged
};
[[nodiscard]] std::optional<CmdStart> cmdStart(std::string_view target);

// One argument quoted for a program that splits its command line by the
// CreateProcess conventions (explorer): always between double quotes, so that
// spaces and commas stay inside; backslashes before the closing quote are
// doubled so that they do not escape it. Refused (nullopt) when arg is empty
// or holds a double quote or a control character.
// Example: ⟦C:\My Docs\⟧ -> ⟦"C:\My Docs\\"⟧.
[[nodiscard]] std::optional<std::string> quoteArgument(std::string_view arg);

// The command line after "explorer" that opens the folder holding path with
// path selected in it:
//
//     /select,"C:\Data\report 2021.pdf"
//
// path in backslash form, quoted by quoteArgument (so that commas and spaces
// in names stay inside the one argument); refused (nullopt) when
// quoteArgument refuses it.
[[nodiscard]] std::optional<std::string> explorerSelect(std::string_view path);

// The command line that a program started by CreateProcessW splits back into
// argv (the C runtime's and CommandLineToArgvW's rules): a word stays as it
// is unless it is empty or holds a space, a tab, a line break or a double
// quote; then it stands between quotes, each quote in it escaped with a
// backslash, and the backslashes right before a quote (or before the closing
// one) doubled. Elsewhere a backslash is a plain character. Meant for
// programs other than cmd, which reads & | < > ^ % by rules of its own.
//   ⟦a b⟧,⟦c\"d⟧ -> ⟦"a b" "c\\\"d"⟧
[[nodiscard]] std::string commandLine(const std::vector<std::string>& argv);

// path with every "/" replaced by "\".
[[nodiscard]] std::string toBackslashes(std::string_view path);

}  // namespace trovix::wincmd
