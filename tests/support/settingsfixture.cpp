#include "settingsfixture.h"

#include "file_index/cache.h"
#include "settings/settings.h"

namespace trovix::test {
namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

void appendList(std::string& out, const std::string& indent, const char* key, const std::vector<std::string>& items) {
    out += indent + key + ":";
    if (items.empty()) {
        out += " []\n";
        return;
    }
    out += "\n";
    for (const auto& item : items) out += indent + "  - " + quoted(item) + "\n";
}

}  // namespace

FreshStores::FreshStores() {
    SettingsYaml::reset();
    Cache::reset();
}

FreshStores::~FreshStores() {
    SettingsYaml::reset();
    Cache::reset();
}

std::string settingsYaml(const std::vector<FixtureTab>& tabs, const std::vector<std::string>& ignore) {
    std::string out = "author: 'Velmora'\ntabs:\n";
    for (const auto& tab : tabs) {
        out += "  " + tab.name + ":\n";
        appendList(out, "    ", "suffixes", tab.suffixes);
        appendList(out, "    ", "locations", tab.locations);
    }
    appendList(out, "", "ignore", ignore);
    return out;
}

}  // namespace trovix::test
