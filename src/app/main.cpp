// Until the window exists: prints the tabs that the settings store read.
#include <iostream>

#include "settings/settings.h"

int main() {
    for (const auto& tab : trovix::SettingsYaml::get().tabs) {
        std::cout << tab->name << ":";
        for (const auto& location : tab->locations) std::cout << " " << location;
        std::cout << "\n";
    }
    return 0;
}
