#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where trovix keeps its settings and cache files. Run from a terminal, both
// programs use the current directory; asked to (the window from the desktop
// menu, or --user), they use a per-user folder of their own; --dir names one.
// Everything else reads the current directory, so the choice is made once at
// start-up by changing into the folder before any settings are read.
namespace trovix::datafolder {

// $XDG_DATA_HOME/trovix when that variable holds an absolute path, else
// $HOME/.local/share/trovix; %APPDATA%\trovix on Windows. nullopt when the
// variables it needs are not set.
[[nodiscard]] std::optional<std::filesystem::path> userFolder();

// A file that comes with the program, relative to its share folder
// ("trovix/sample-settings.yaml"), for the executable at exe: in share/ of
// the folder above the executable's own, as installed (/usr/bin/trovix ->
// /usr/share/...), else in share/ beside the executable, as the Windows zip
// holds it (trovix-1.3.4/trovix.exe -> trovix-1.3.4/share/...), else in
// share/ of the build tree, which CMake fills alike and whose programs lie
// two folders deeper (build/src/app/trovix -> build/share/...). Where none
// exists, the installed path (on Windows the zip's), which a message may
// name; empty when exe is.
[[nodiscard]] std::filesystem::path shareFileFor(const std::filesystem::path& exe, const std::string& relative);
// shareFileFor the running executable.
[[nodiscard]] std::filesystem::path shareFile(const std::string& relative);

// The sample settings that come with the program: shareFile("trovix/sample-settings.yaml").
[[nodiscard]] std::filesystem::path installedSampleSettings();

// Makes folder the current directory. With create, the folder (and its
// parents) is made when missing, and seed is copied in as
// "sample-settings.yaml" when the folder holds neither "settings.yaml" nor
// "sample-settings.yaml" and seed exists (a failed copy is a console line:
// trovix then starts with its placeholder tab). False, with a one-line error,
// when the folder is missing (without create) or cannot be made or entered.
[[nodiscard]] bool enter(const std::filesystem::path& folder, bool create, const std::filesystem::path& seed,
                         std::string& error);

// The choice of both programs' --dir and --user: enters dir as it is, or the
// user folder made and seeded with the installed sample settings; with
// neither, stays in the current directory. False with a one-line error when
// the folder cannot be used, or the user folder cannot be told (no HOME).
[[nodiscard]] bool enterChosen(const std::optional<std::string>& dir, bool user, std::string& error);

// trovix-find's choice, which never searches a made-up tab: the folder of
// the first of these that holds settings, entered:
//   1. dir, when given ("settings.yaml" or "sample-settings.yaml" in it);
//   2. with user, the user folder, made and seeded as by enterChosen;
//   3. the current directory, when it holds "settings.yaml" or
//      "sample-settings.yaml";
//   4. the user folder, when it holds "settings.yaml" (set up from the menu).
// A file whose presence cannot be told counts as there, so that reading it
// says why it cannot be read. False with a one-line error when the folder
// named cannot be used or holds no settings, or when neither the current
// directory nor the user folder does: the error names where it looked.
[[nodiscard]] bool enterSettingsFolder(const std::optional<std::string>& dir, bool user, std::string& error);

}  // namespace trovix::datafolder
