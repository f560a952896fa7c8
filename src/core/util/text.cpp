#include "util/text.h"

#include <utf8proc.h>

namespace trovix {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The length of the step at i that lower-casing takes as a unit: 1 for ASCII
// and for a byte that does not start valid UTF-8, else the code point's length
// (its value in cp).
utf8proc_ssize_t lowerStep(const utf8proc_uint8_t* p, utf8proc_ssize_t n, utf8proc_ssize_t i, utf8proc_int32_t& cp) {
    if (p[i] < 0x80) {
        cp = p[i];
        return 1;
    }
    const utf8proc_ssize_t len = utf8proc_iterate(p + i, n - i, &cp);
    if (len <= 0) {
        cp = -1;
        return 1;
    }
    return len;
}

// Appends the lowered form of the step at i whose value lowerStep gave as cp.
void appendLoweredStep(std::string& out, const utf8proc_uint8_t* p, utf8proc_ssize_t i, utf8proc_int32_t cp) {
    if (cp < 0) {  // not valid UTF-8: keep the byte as it is
        out.push_back(static_cast<char>(p[i]));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp));
    } else {
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(written));
    }
}

}  // namespace

void appendLowerUtf8(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const utf8proc_ssize_t n = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            ++i;
            continue;
        }
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len = lowerStep(p, n, i, cp);
        appendLoweredStep(out, p, i, cp);
        i += len;
    }
}

std::string lowerUtf8WithOrigin(std::string_view text, std::vector<std::size_t>& origin) {
    std::string out;
    out.reserve(text.size());
    origin.clear();
    origin.reserve(text.size() + 1);
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const utf8proc_ssize_t n = static_cast<utf8proc_ssize_t>(text.size());
    for (utf8proc_ssize_t i = 0; i < n;) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len = lowerStep(p, n, i, cp);
        appendLoweredStep(out, p, i, cp);
        origin.resize(out.size(), static_cast<std::size_t>(i));
        i += len;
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
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const utf8proc_ssize_t n = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len = utf8proc_iterate(p + i, n - i, &cp);
        if (len <= 0) return false;
        i += len;
    }
    return true;
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const utf8proc_ssize_t n = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            out.push_back(static_cast<char>(p[i++]));
            continue;
        }
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len = utf8proc_iterate(p + i, n - i, &cp);
        if (len <= 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(len));
        i += len;
    }
    return out;
}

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
