#include "wincmd.h"

#include <algorithm>

namespace trovix::wincmd {
namespace {

// Texts that cannot be handed over safely: see the header.
bool passable(std::string_view text) {
    if (text.empty()) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || u < 0x20 || u == 0x7f;
    });
}

}  // namespace

std::optional<CmdStart> cmdStart(std::string_view target) {
    if (!passable(target)) return std::nullopt;
    CmdStart out;
    out.program = "cmd";
    out.arguments = "/v:off /c start \"\" \"%" + std::string(kTargetVariable) + "%\"";
    out.variable = std::string(kTargetVariable);
    out.value = std::string(target);
    return out;
}

std::optional<std::string> quoteArgument(std::string_view arg) {
    if (!passable(arg)) return std::nullopt;
    std::string out;
    out.reserve(arg.size() + 4);
    out += '"';
    out += arg;
    // Backslashes are plain characters except right before a quote, where 2n
    // of them stand for n. Only the closing quote follows any here.
    const auto trailing = arg.size() - std::min(arg.size(), arg.find_last_not_of('\\') + 1);
    out.append(trailing, '\\');
    out += '"';
    return out;
}

std::optional<std::string> explorerSelect(std::string_view path) {
    const auto quoted = quoteArgument(toBackslashes(path));
    if (!quoted) return std::nullopt;
    return "/select," + *quoted;
}

std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& word : argv) {
        if (!line.empty()) line += ' ';
        if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += word;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (char c : word) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');  // they stand before the closing quote
        line += '"';
    }
    return line;
}

std::string toBackslashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

}  // namespace trovix::wincmd
