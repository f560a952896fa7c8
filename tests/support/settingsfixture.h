#pragma once

#include <string>
#include <vector>

namespace trovix::test {

// A fresh settings store and scan cache for the fixture's life: both are
// dropped when it is made and again when it goes, so that the next use of
// either reads the files of the current folder. Make it after the TempTree
// that the test runs in, so that it goes first.
class FreshStores {
public:
    FreshStores();
    ~FreshStores();
    FreshStores(const FreshStores&) = delete;
    FreshStores& operator=(const FreshStores&) = delete;
};

// One tab of a settings file that a test writes.
struct FixtureTab {
    std::string name;
    std::vector<std::string> suffixes;
    std::vector<std::string> locations;
};

// The text of a settings.yaml with these tabs, in the layout that trovix
// writes itself. Texts are single-quoted, so a backslash stays as it is:
//   settingsYaml({{"Docs", {"txt"}, {}}}) gives
//   author: 'Velmora'
//   tabs:
//     Docs:
//       suffixes:
//         - 'txt'
//       locations: []
//   ignore: []
[[nodiscard]] std::string settingsYaml(const std::vector<FixtureTab>& tabs,
                                       const std::vector<std::string>& ignore = {});

}  // namespace trovix::test
