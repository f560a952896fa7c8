#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"

namespace trovix {

// Texts laid end to end in one block, with kPadding readable bytes behind
// each, so that a matcher streams through them and loads 16 bytes at a time.
class PackedTexts final {
public:
    static constexpr std::size_t kPadding = 64;

    // Copies text(i) for every i below n, on a few threads.
    PackedTexts(std::size_t n, const std::function<std::string_view(std::size_t)>& text);

    [[nodiscard]] std::size_t size() const { return start_.size() - 1; }
    [[nodiscard]] std::string_view operator[](std::size_t i) const {
        return {bytes_.get() + start_[i], static_cast<std::size_t>(start_[i + 1] - start_[i])};
    }
    // All texts end to end: text i is bytes()[start(i), start(i + 1)).
    [[nodiscard]] const char* bytes() const { return bytes_.get(); }
    [[nodiscard]] std::size_t start(std::size_t i) const { return static_cast<std::size_t>(start_[i]); }

private:
    std::unique_ptr<char[]> bytes_;
    std::vector<std::uint64_t> start_;  // size() + 1 offsets into bytes_
};

// What the filter reads of an EntryList per entry and per keystroke, in a
// form made for it: the lower-cased file names in index order, each entry's
// folder and the lower-cased folder paths, each packed in one block.
// Made by the search once per list; immutable and thread-safe once made.
class NameIndex final {
public:
    explicit NameIndex(const EntryList& list);

    [[nodiscard]] std::size_t size() const { return folder_.size(); }
    // Both texts are followed by at least PackedTexts::kPadding readable bytes.
    [[nodiscard]] std::string_view lowerFilename(EntryList::Index i) const { return names_[i]; }
    [[nodiscard]] std::string_view lowerFolderPath(EntryList::FolderId f) const { return paths_[f]; }
    [[nodiscard]] EntryList::FolderId folderOf(EntryList::Index i) const { return folder_[i]; }
    [[nodiscard]] std::size_t folderCount() const { return paths_.size(); }
    // The names end to end, for matching the names of many entries in one sweep.
    [[nodiscard]] const PackedTexts& names() const { return names_; }

private:
    PackedTexts names_;
    PackedTexts paths_;
    std::vector<EntryList::FolderId> folder_;
};

}  // namespace trovix
