#include "util/text.h"

#include <utf8proc.h>

#include "util/utf8.h"

namespace trovix {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends the lower-cased form of the code point at byte i of text and returns
// how many bytes of text it took: a byte that is not valid UTF-8 becomes U+FFFD.
inline std::size_t appendLoweredStep(std::string& out, std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return 1;
    }
    const Utf8Step step = decodeUtf8(text, i);
    if (step.length == 0) {  // not valid UTF-8
        out.append(kReplacementCharacter);
        return 1;
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t written =
        utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(step.codePoint)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(written));
    return step.length;
}

}  // namespace

void appendLowerUtf8(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) i += appendLoweredStep(out, text, i);
}

std::string lowerUtf8WithOrigin(std::string_view text, std::vector<std::size_t>& origin) {
    std::string out;
    out.reserve(text.size());
    origin.clear();
    origin.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = appendLoweredStep(out, text, i);
        origin.resize(out.size(), i);
        i += length;
    }
    origin.push_back(text.size());
    return out;
}

std::string lowerUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendLowerUtf8(out, text);
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = decodeUtf8(text, i).length;
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = decodeUtf8(text, i).length;
        if (length == 0) {
            out.append(kReplacementCharacter);
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string replaceAll(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

}  // namespace trovix
