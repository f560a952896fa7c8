#include "settings/yamlscalar.h"

#include <cstdint>

#include "util/text.h"
#include "util/utf8.h"

namespace trovix {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes one or more characters that satisfy pred from the front of s.
template <class Pred>
bool eatSome(std::string_view& s, Pred pred) {
    size_t n = 0;
    while (n < s.size() && pred(s[n])) ++n;
    s.remove_prefix(n);
    return n > 0;
}

bool eatSign(std::string_view& s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        s.remove_prefix(1);
        return true;
    }
    return false;
}

// [-+]? [0-9]+  |  0o [0-7]+  |  0x [0-9a-fA-F]+
bool isCoreInt(std::string_view s) {
    if (s.size() > 2 && s[0] == '0' && s[1] == 'o') return s.substr(2).find_first_not_of("01234567") == s.npos;
    if (s.size() > 2 && s[0] == '0' && s[1] == 'x') {
        s.remove_prefix(2);
        return eatSome(s, isHexDigit) && s.empty();
    }
    eatSign(s);
    return eatSome(s, isDigit) && s.empty();
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
// | [-+]? ( \.inf | \.Inf | \.INF )  |  \.nan | \.NaN | \.NAN
bool isCoreFloat(std::string_view s) {
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
    eatSign(s);
    if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
    if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
        if (!eatSome(s, isDigit)) return false;
    } else {
        if (!eatSome(s, isDigit)) return false;
        if (!s.empty() && s.front() == '.') {
            s.remove_prefix(1);
            eatSome(s, isDigit);
        }
    }
    if (!s.empty() && (s.front() == 'e' || s.front() == 'E')) {
        s.remove_prefix(1);
        eatSign(s);
        if (!eatSome(s, isDigit)) return false;
    }
    return s.empty();
}

// Code points that a YAML file cannot hold as they are (outside the printable
// set, or line breaks of YAML 1.1 that some readers would fold): written as
// escapes inside double quotes. Tab and line feed are handled by the callers.
bool needsEscape(int32_t cp) {
    if (cp == '\t' || cp == '\n') return false;
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
           cp == 0xFFFE || cp == 0xFFFF;
}

// Calls f(codePoint, bytes) for each code point of valid UTF-8 text.
template <class F>
void forEachCodePoint(std::string_view text, F f) {
    size_t i = 0;
    while (i < text.size()) {
        Utf8Step step = decodeUtf8(text, i);
        if (step.length == 0) step = {0xFFFD, 1};  // callers pass valid UTF-8; stay total anyway
        f(static_cast<int32_t>(step.codePoint), text.substr(i, step.length));
        i += step.length;
    }
}

bool hasEscapeOnlyCharacter(std::string_view text) {
    bool found = false;
    forEachCodePoint(text, [&](int32_t cp, std::string_view) { found = found || needsEscape(cp); });
    return found;
}

void appendHex(std::string& out, uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0xF]);
}

void appendDoubleQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    forEachCodePoint(text, [&](int32_t cp, std::string_view bytes) {
        switch (cp) {
            case '\\':
                out += "\\\\";
                return;
            case '"':
                out += "\\\"";
                return;
            case '\0':
                out += "\\0";
                return;
            case '\t':
                out += "\\t";
                return;
            case '\n':
                out += "\\n";
                return;
            case '\r':
                out += "\\r";
                return;
            case 0x1B:
                out += "\\e";
                return;
            default:
                break;
        }
        if (!needsEscape(cp)) {
            out.append(bytes);
        } else if (cp <= 0xFF) {
            out += "\\x";
            appendHex(out, static_cast<uint32_t>(cp), 2);
        } else {
            out += "\\u";
            appendHex(out, static_cast<uint32_t>(cp), 4);
        }
    });
    out.push_back('"');
}

// A literal block reads back unchanged when its first line decides the
// indentation (no leading blank or tab, not empty) and at most one final line
// break has to be kept ("|" keeps one, "|-" none; "|+" would swallow the
// empty lines that follow the block in the file).
bool literalBlockFits(std::string_view text) {
    if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n') return false;
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n") return false;
    return true;
}

void appendLiteralBlock(std::string& out, std::string_view text, int indent) {
    const bool finalBreak = text.back() == '\n';
    if (finalBreak) text.remove_suffix(1);
    out += finalBreak ? "|" : "|-";
    const std::string margin(static_cast<size_t>(indent) + 2, ' ');
    for (const auto& line : split(text, '\n')) {
        out.push_back('\n');
        if (!line.empty()) out += margin + line;  // an empty line carries no blanks
    }
}

// Characters that cannot begin a plain scalar without changing its meaning.
constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";

std::string validUtf8(std::string_view text) { return isValidUtf8(text) ? std::string(text) : toValidUtf8(text); }

}  // namespace

ScalarKind resolvePlainScalar(std::string_view value) {
    if (value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL")
        return ScalarKind::Empty;
    if (value == "true" || value == "True" || value == "TRUE" || value == "false" || value == "False" ||
        value == "FALSE")
        return ScalarKind::Boolean;
    if (isCoreInt(value) || isCoreFloat(value)) return ScalarKind::Number;
    return ScalarKind::Text;
}

void appendYamlText(std::string& out, std::string_view raw, int indent) {
    const std::string text = validUtf8(raw);
    const bool lineBreak = text.find('\n') != std::string::npos;
    const bool escapes = hasEscapeOnlyCharacter(text);
    if (lineBreak && !escapes && literalBlockFits(text)) {
        appendLiteralBlock(out, text, indent);
    } else if (lineBreak || escapes || text.find('\'') != std::string::npos) {
        appendDoubleQuoted(out, text);
    } else {
        out.push_back('\'');
        out += text;
        out.push_back('\'');
    }
}

bool keyNeedsQuotes(std::string_view key) {
    if (resolvePlainScalar(key) != ScalarKind::Text) return true;  // also the empty key
    if (kIndicators.find(key.front()) != std::string_view::npos) return true;
    if (key.front() == ' ' || key.back() == ' ' || key.back() == ':') return true;
    if (key.find(": ") != key.npos || key.find(" #") != key.npos) return true;
    if (key.find('\t') != key.npos || key.find('\n') != key.npos) return true;
    return !isValidUtf8(key) || hasEscapeOnlyCharacter(key);
}

void appendYamlKey(std::string& out, std::string_view raw) {
    if (!keyNeedsQuotes(raw)) {
        out += raw;
        return;
    }
    const std::string key = validUtf8(raw);
    if (key.find('\'') != std::string::npos || key.find('\n') != std::string::npos || key.find('\t') != key.npos ||
        hasEscapeOnlyCharacter(key)) {
        appendDoubleQuoted(out, key);
    } else {
        out.push_back('\'');
        out += key;
        out.push_back('\'');
    }
}

}  // namespace trovix
