#include "file_index/filespec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "util/bytes.h"
#include "util/text.h"
#include "util/utf8.h"

namespace trovix {
namespace {

constexpr std::int64_t kKilo = 1024;
constexpr std::int64_t kMega = kKilo * kKilo;
constexpr std::int64_t kGiga = kMega * kKilo;

std::string roundedWithUnit(double value, std::string_view unit) {
    // std::round takes halves away from zero: 50.5K shows as 51K.
    const auto n = static_cast<long long>(std::round(value));
    std::array<char, 24> buf{};
    const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), n).ptr;
    std::string out(buf.data(), end);
    out += unit;
    return out;
}

// Bytes that go into a JSON string as they are: printable ASCII other than
// '"' and '\\'. Everything else needs an escape or a UTF-8 check.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of eight bytes is not plain (see kPlain). The zero-byte tests
// are exact as booleans: a borrow only ever flags bytes above a real hit.
bool needsCare(std::uint64_t w) {
    const std::uint64_t below20 = (w - kOnes * 0x20) & ~w;
    const std::uint64_t q = w ^ (kOnes * '"');
    const std::uint64_t b = w ^ (kOnes * '\\');
    const std::uint64_t quote = (q - kOnes) & ~q;
    const std::uint64_t backslash = (b - kOnes) & ~b;
    return ((below20 | quote | backslash | w) & kHighs) != 0;
}

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(u, 6);
        }
    }
}

}  // namespace

FileSpec::FileSpec(std::string_view datetime, std::string_view filename, std::string_view path, std::int64_t bytes)
    : filename(filename), path(path) {
    sizeAndDate(
        filename.empty() ? 0 : bytes, [datetime] { return datetime; }, size, this->datetime);
}

FileSpec FileSpec::s(std::string_view datetime, std::string_view filename, std::string_view path,
                     std::string_view size) {
    FileSpec spec;
    spec.filename = filename;
    spec.path = path;
    spec.size = size;
    spec.datetime = datetime;
    return spec;
}

std::string FileSpec::sizeText(std::int64_t bytes) {
    if (bytes <= 0) return " ";
    const auto s = static_cast<double>(bytes);
    if (bytes > kGiga) return roundedWithUnit(s / 1024 / 1024 / 1024, " Gb");
    if (bytes > kMega) return roundedWithUnit(s / 1024 / 1024, " Mb");
    if (bytes > 50 * kKilo) return roundedWithUnit(s / 1024, "K");
    return std::to_string(bytes);
}

std::optional<std::int64_t> FileSpec::bytesOfSizeText(std::string_view text) {
    std::int64_t n = 0;
    const char* const end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || rest == text.data() || n < 0) return std::nullopt;
    const std::string_view unit(rest, static_cast<std::size_t>(end - rest));
    if (unit.empty()) return n;
    if (unit == "K") return n * kKilo;
    if (unit == " Mb") return n * kMega;
    if (unit == " Gb") return n * kGiga;
    return std::nullopt;
}

std::string FileSpec::date2date(std::int64_t secondsSinceEpoch) {
    const auto t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return " ";
#else
    if (localtime_r(&t, &local) == nullptr) return " ";
#endif
    char buf[32];
    const int n =
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

// The local date of t as yyyy, mm, dd; false when the system cannot tell.
bool localDate(std::time_t t, std::tm& local) {
#ifdef _WIN32
    return localtime_s(&local, &t) == 0;
#else
    return localtime_r(&t, &local) != nullptr;
#endif
}

bool sameDate(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

std::string_view FileSpec::LocalDates::of(std::int64_t secondsSinceEpoch) {
    const std::int64_t t = secondsSinceEpoch;
    const std::int64_t dayNumber = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    Day& day = days_[static_cast<std::size_t>(dayNumber) % kDays];
    if (day.from <= t && t < day.to) return {day.text, sizeof day.text};
    last_ = date2date(t);
    std::tm local{};
    if (last_.size() != sizeof day.text || !localDate(static_cast<std::time_t>(t), local)) return last_;
    // The day's span when the clock does not change in it: it begins the
    // seconds shown since midnight before t and lasts 86400 seconds. Kept
    // only when the local time agrees at both ends (a day of a change of the
    // clock stays out of the table). Only localtime is asked: mktime would
    // look at the time zone file each time.
    const std::int64_t from = t - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec), to = from + 86400;
    std::tm at{}, before{}, last{}, after{};
    if (!localDate(static_cast<std::time_t>(from), at) || !localDate(static_cast<std::time_t>(from - 1), before) ||
        !localDate(static_cast<std::time_t>(to - 1), last) || !localDate(static_cast<std::time_t>(to), after) ||
        !sameDate(at, local) || at.tm_hour != 0 || at.tm_min != 0 || at.tm_sec != 0 || sameDate(before, local) ||
        !sameDate(last, local) || sameDate(after, local))
        return last_;
    day.from = from;
    day.to = to;
    std::memcpy(day.text, last_.data(), sizeof day.text);
    return {day.text, sizeof day.text};
}

std::string FileSpec::toJson() const {
    JsonPath jsonPath;
    jsonPath.assign(path);
    std::string out;
    out.reserve(48 + filename.size() + jsonPath.literal.size() + size.size() + datetime.size());
    appendJsonObject(out, filename, jsonPath, size, datetime);
    return out;
}

void FileSpec::JsonPath::assign(std::string_view path) {
    literal.clear();
    rawLiteral.clear();
    if (!appendJsonString(literal, path)) appendRawJsonString(rawLiteral, path);
}

void FileSpec::appendJsonObject(std::string& out, std::string_view filename, const JsonPath& path,
                                std::string_view size, std::string_view datetime) {
    out += "{\"filename\":";
    const bool exact = appendJsonString(out, filename);
    out += ",\"path\":";
    out += path.literal;
    out += ",\"size\":";
    appendJsonString(out, size);
    out += ",\"datetime\":";
    appendJsonString(out, datetime);
    if (!exact) {
        out += ",\"rawfilename\":";
        appendRawJsonString(out, filename);
    }
    if (!path.rawLiteral.empty()) {
        out += ",\"rawpath\":";
        out += path.rawLiteral;
    }
    out += '}';
}

bool FileSpec::appendJsonString(std::string& out, std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    bool exact = true;
    out.push_back('"');
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (true) {
        while (i + 8 <= n && !needsCare(load8(p + i))) i += 8;
        while (i < n && kPlain[static_cast<unsigned char>(p[i])]) ++i;
        if (i >= n) break;
        out.append(p + runStart, i - runStart);
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80) {
            const std::size_t len = decodeUtf8(text, i).length;
            if (len > 0) {
                out.append(p + i, len);
                i += len;
            } else {
                out += kReplacementCharacter;
                exact = false;
                ++i;
            }
        } else {
            appendEscaped(out, c);
            ++i;
        }
        runStart = i;
    }
    out.append(p + runStart, n - runStart);
    out.push_back('"');
    return exact;
}

void FileSpec::appendRawJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string lossless;
    lossless.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t len = c == '%' ? 0 : decodeUtf8(text, i).length;
        if (len == 0) {
            lossless += '%';
            lossless += kHex[c >> 4];
            lossless += kHex[c & 0xF];
            ++i;
        } else {
            lossless.append(text.substr(i, len));
            i += len;
        }
    }
    appendJsonString(out, lossless);
}

bool FileSpec::bytesFromRaw(std::string_view raw, std::string_view shown, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size() || !isHexDigit(raw[i + 1]) || !isHexDigit(raw[i + 2])) return false;
        auto digit = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
        out += static_cast<char>(digit(raw[i + 1]) << 4 | digit(raw[i + 2]));
        i += 2;
    }
    return toValidUtf8(out) == shown;
}

std::string joinedPath(std::string_view path, std::string_view filename) {
    std::string full(path);
    if (filename.empty()) return full;
    if (!full.empty() && full.back() != '/' && full.back() != '\\') {
        const bool backslashes = full.find('\\') != std::string::npos && full.find('/') == std::string::npos;
        full += backslashes ? '\\' : '/';
    }
    full += filename;
    return full;
}

}  // namespace trovix
