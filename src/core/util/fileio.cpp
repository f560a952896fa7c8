#include "util/fileio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include "util/fileio_platform.h"

// What the platforms share of the file access; the rest is in fileio_posix.cpp
// and fileio_windows.cpp (util/fileio_platform.h).
namespace fs = std::filesystem;

namespace trovix {
using namespace fileio_detail;

namespace {

// A number for the next temporary file name. It starts at random, so that
// two processes writing beside the same file seldom try the same name.
std::uint64_t nextTemporaryNumber() {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return counter.fetch_add(1);
}

// Whether name is that of a temporary file of a writer of target (a file
// name): target, ".", up to 20 digits, ".tmp".
template <class Char>
bool isTemporaryOf(std::basic_string_view<Char> name, std::basic_string_view<Char> target) {
    constexpr Char kTmp[] = {'.', 't', 'm', 'p', 0};
    if (!name.starts_with(target) || !name.ends_with(kTmp)) return false;
    name.remove_prefix(target.size());
    name.remove_suffix(4);
    if (name.size() < 2 || name.size() > 21 || name.front() != '.') return false;
    return std::all_of(name.begin() + 1, name.end(), [](Char c) { return c >= '0' && c <= '9'; });
}

// Removes the temporary files beside target that killed writers left.
void removeStaleTemporaries(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    using View = std::basic_string_view<fs::path::value_type>;
    const fs::path targetName = target.filename();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (isTemporaryOf(View(name.native()), View(targetName.native()))) removeIfAbandoned(it->path());
    }
}

}  // namespace

bool isWindowsDeviceName(std::string_view fileName) {
    std::string_view stem = fileName.substr(0, fileName.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    auto isWord = [&stem](std::string_view word) {
        if (stem.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((stem[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (stem.size() == 3) return isWord("con") || isWord("prn") || isWord("aux") || isWord("nul");
    if ((stem.size() == 6 && isWord("conin$")) || (stem.size() == 7 && isWord("conout$"))) return true;
    if (!isWord("com") && !isWord("lpt")) return false;
    const std::string_view number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

IoResult<bool> pathExists(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return IoStatus::failure("cannot read " + textOfPath(path), ec.message());
    return fs::exists(status);
}

IoResult<std::string> readWholeFile(const fs::path& path, std::uint64_t maxBytes) {
    IoResult<InputFile> opened = openFileForReading(path);
    if (!opened.ok()) return opened.status();
    std::FILE* file = opened.value().get();
    const std::string what = "cannot read " + textOfPath(path);
    const std::string tooLarge = "it is larger than " + sizeInWords(maxBytes);
    // Told by its size before it is read; while reading too, as a file may
    // grow meanwhile or not tell its size.
    if (sizeOf(file) > maxBytes) return IoStatus::failure(what, tooLarge);
    std::string text;
    char buffer[16 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + got > maxBytes) return IoStatus::failure(what, tooLarge);
        text.append(buffer, got);
    }
    if (std::ferror(file) != 0) return IoStatus::fromErrno(what, errno);
    return text;
}

std::string sizeInWords(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

AtomicFileWriter::AtomicFileWriter(fs::path target, std::optional<fs::perms> permissions, Links links)
    : target_(std::move(target)), permissions_(permissions), links_(links) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
    if (!done_ && !temporary_.empty()) removeFile(temporary_);
}

IoStatus AtomicFileWriter::open() {
    if (links_ == Links::Follow) target_ = linkTarget(target_);
    std::error_code ec;
    // Renaming over a folder fails anyway; over a FIFO or a device (a link to
    // /dev/zero) it would replace what is no file of ours. A link that is to
    // be replaced is replaced whatever it leads to.
    const auto status = links_ == Links::Follow ? fs::status(target_, ec) : fs::symlink_status(target_, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status))
        return IoStatus::failure("cannot write " + textOfPath(target_),
                                 fs::is_directory(status) ? kFolder : kNotRegular);
    removeStaleTemporaries(target_);
    int error = 0;
    for (int attempt = 0; attempt < 16 && file_ == nullptr; ++attempt) {
        temporary_ = target_;
        temporary_ += "." + std::to_string(nextTemporaryNumber()) + ".tmp";
        file_ = openFile(temporary_, OpenMode::CreateNew);
        error = errno;
        if (file_ == nullptr) {
            if (error != EEXIST) break;
            continue;
        }
        // Between making the file and claiming it, another writer's clean-up
        // may have taken it for litter; then a new name is tried.
        if (!claimTemporary(file_, temporary_)) {
            std::fclose(file_);
            file_ = nullptr;
            error = EEXIST;
        }
    }
    if (file_ == nullptr) {
        IoStatus status = IoStatus::fromErrno("cannot write " + textOfPath(temporary_), error);
        temporary_.clear();  // nothing of ours to remove
        return status;
    }
    return {};
}

IoStatus AtomicFileWriter::write(std::string_view bytes) {
    if (file_ == nullptr) return IoStatus::failure("cannot write " + textOfPath(target_), "the file is not open");
    if (bytes.empty()) return {};  // an empty view may have no pointer at all
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), errno);
    return {};
}

IoStatus AtomicFileWriter::commit() {
    if (file_ == nullptr) return IoStatus::failure("cannot write " + textOfPath(target_), "the file is not open");
    auto close = [this] {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return closed;
    };
    std::error_code ignored;
    const bool written = std::fflush(file_) == 0 && syncToDisk(file_);
    if (!written) {
        const int writeError = errno;
        close();
        return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), writeError);
    }
    // A replaced link lends the new file nothing: it gets its own rights.
    if (permissions_ || links_ == Links::Follow || !fs::is_symlink(fs::symlink_status(target_, ignored)))
        keepPermissions(temporary_, target_, permissions_);
    settleWriteTime(file_);
    identity_ = fileIdentity(file_);
    // The file stays open (and, but on Windows, locked) until it has its
    // name, so that no other writer's clean-up takes it before.
    const IoStatus moved = moveIntoPlace(file_, temporary_, target_);
    // The rename sets the file's change time: its identity is read again
    // from the still open file, which is the file written whatever the name
    // leads to by now. A platform that had to close it first keeps the one
    // read before.
    if (moved.ok() && file_ != nullptr) identity_ = fileIdentity(file_);
    const bool closed = file_ == nullptr || close();
    const int closeError = errno;
    if (!moved.ok()) {
        identity_.reset();
        return moved;
    }
    done_ = true;
    if (!closed) return IoStatus::fromErrno("cannot write " + textOfPath(target_), closeError);
    return {};
}

IoStatus writeFileAtomically(const fs::path& target, std::string_view bytes, std::optional<fs::perms> permissions) {
    AtomicFileWriter writer(target, permissions);
    IoStatus status = writer.open();
    if (status.ok()) status = writer.write(bytes);
    if (status.ok()) status = writer.commit();
    return status;
}

}  // namespace trovix
