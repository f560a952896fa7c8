#include "util/datafolder.h"

#include <cstdlib>
#include <system_error>

#include "util/console.h"
#include "util/fileio.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace trovix::datafolder {
namespace {

namespace fs = std::filesystem;

fs::path executablePath() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    return fs::path(buffer);
#else
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
#endif
}

}  // namespace

std::optional<fs::path> userFolder() {
#ifdef _WIN32
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0') return std::nullopt;
    return fs::path(appData) / "trovix";
#else
    // The XDG rule: a relative XDG_DATA_HOME is invalid and is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        return fs::path(data) / "trovix";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return fs::path(home) / ".local" / "share" / "trovix";
#endif
}

fs::path shareFileFor(const fs::path& exe, const std::string& relative) {
    if (exe.empty()) return {};
    const fs::path programs = exe.parent_path();
    const fs::path installed = programs.parent_path() / "share" / pathFromText(relative);
    const fs::path beside = programs / "share" / pathFromText(relative);
    const fs::path built = programs.parent_path().parent_path() / "share" / pathFromText(relative);
    std::error_code ec;
    for (const fs::path& place : {installed, beside, built})
        if (fs::exists(place, ec)) return place;
#ifdef _WIN32
    // trovix comes to Windows as a zip of one folder.
    return beside;
#else
    return installed;
#endif
}

fs::path shareFile(const std::string& relative) { return shareFileFor(executablePath(), relative); }

fs::path installedSampleSettings() { return shareFile("trovix/sample-settings.yaml"); }

bool enter(const fs::path& folder, bool create, const fs::path& seed, std::string& error) {
    std::error_code ec;
    if (create) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot make the folder " + textOfPath(folder) + ": " + ec.message();
            return false;
        }
    }
    if (!fs::is_directory(folder, ec)) {
        error = "no such folder: " + textOfPath(folder);
        return false;
    }
    fs::current_path(folder, ec);
    if (ec) {
        error = "cannot use the folder " + textOfPath(folder) + ": " + ec.message();
        return false;
    }
    if (create && !seed.empty() && !fs::exists("settings.yaml", ec) && !fs::exists("sample-settings.yaml", ec) &&
        fs::is_regular_file(seed, ec)) {
        fs::copy_file(seed, "sample-settings.yaml", ec);
        if (ec)
            consoleWarning("could not copy " + textOfPath(seed) + " into " + textOfPath(folder) + ": " + ec.message());
    }
    return true;
}

bool enterChosen(const std::optional<std::string>& dir, bool user, std::string& error) {
    if (dir) return enter(pathFromText(*dir), false, {}, error);
    if (!user) return true;
    const auto folder = userFolder();
    if (!folder) {
#ifdef _WIN32
        error = "--user needs APPDATA to be set";
#else
        error = "--user needs HOME (or XDG_DATA_HOME) to be set";
#endif
        return false;
    }
    return enter(*folder, true, installedSampleSettings(), error);
}

namespace {

constexpr const char* kSettings = "settings.yaml";
constexpr const char* kSample = "sample-settings.yaml";

// Whether folder holds the file name (or may: its presence cannot be told).
bool mayHold(const fs::path& folder, const char* name) {
    const IoResult<bool> there = pathExists(folder / name);
    return !there.ok() || there.value();
}

bool holdsSettings(const fs::path& folder, bool orSample) {
    return mayHold(folder, kSettings) || (orSample && mayHold(folder, kSample));
}

}  // namespace

bool enterSettingsFolder(const std::optional<std::string>& dir, bool user, std::string& error) {
    if (dir || user) {
        if (!enterChosen(dir, user, error)) return false;
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        if (!ec && holdsSettings(here, true)) return true;
        error = std::string("no ") + kSettings + " or " + kSample + " in " + textOfPath(here);
        return false;
    }
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec) {
        error = "cannot tell the current folder: " + ec.message();
        return false;
    }
    if (holdsSettings(here, true)) return true;
    const auto folder = userFolder();
    std::error_code dirEc;
    if (folder && fs::is_directory(*folder, dirEc) && holdsSettings(*folder, false))
        return enter(*folder, false, {}, error);
    error = std::string("no settings found: no ") + kSettings + " or " + kSample + " in " + textOfPath(here);
    error += folder ? std::string(", no ") + kSettings + " in " + textOfPath(*folder)
#ifdef _WIN32
                    : std::string(", and APPDATA is not set");
#else
                    : std::string(", and neither HOME nor XDG_DATA_HOME is set");
#endif
    error += " (give the folder with --dir)";
    return false;
}

}  // namespace trovix::datafolder
