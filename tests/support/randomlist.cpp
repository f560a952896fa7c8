#include "randomlist.h"

#include <string>

namespace trovix::test {

std::vector<FileSpec> randomList(std::mt19937& rng, std::size_t n, std::size_t folders) {
    // A zero byte and a stray high byte too: texts compare as unsigned bytes.
    const std::vector<std::string> parts = {
        "a", "b", "A", "-", ".", "/", " ", "\xC3\xA9", "\xC3\x89", "~", "0", std::string(1, '\0'), "\xFF", "abcdefgh"};
    auto text = [&](std::size_t maxLen) {
        std::string s;
        const std::size_t len = std::uniform_int_distribution<std::size_t>(0, maxLen)(rng);
        for (std::size_t k = 0; k < len; ++k) s += parts[rng() % parts.size()];
        return s;
    };
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < folders; ++f) {
        // Grow some paths out of earlier ones so that prefixes are common.
        if (!paths.empty() && rng() % 2) {
            paths.push_back(paths[rng() % paths.size()] + text(3));
        } else {
            paths.push_back(text(5));
        }
    }
    const std::vector<std::string> dates = {" ", "2021-01-01", "2021-01-02", "2020-12-31", ""};
    std::vector<FileSpec> specs;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& path = paths[rng() % paths.size()];
        if (rng() % 8 == 0)
            specs.push_back(FileSpec::s(" ", "", path, " "));
        else
            specs.push_back(FileSpec::s(dates[rng() % dates.size()], text(4), path, "1"));
    }
    return specs;
}

}  // namespace trovix::test
