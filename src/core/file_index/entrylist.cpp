#include "file_index/entrylist.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/text.h"

namespace trovix {

// A first, plain layout: one record of strings per entry. Correct, not yet
// compact.
struct EntryList::Data {
    struct Rec {
        std::string filename, size, datetime, lowerFilename;
        FolderId folder;
    };
    std::vector<Rec> recs;
    std::vector<std::string> folders, lowerFolders;
    std::unordered_map<std::string, FolderId> folderIds;
    std::vector<Index> byName, byDate;
};

EntryList::EntryList() : d_(std::make_unique<Data>()) {}
EntryList::~EntryList() = default;

std::size_t EntryList::size() const { return d_->recs.size(); }

EntryRef EntryList::operator[](Index i) const {
    const auto& r = d_->recs[i];
    return EntryRef{r.filename, d_->folders[r.folder], r.size, r.datetime};
}

EntryList::FolderId EntryList::folderOf(Index i) const { return d_->recs[i].folder; }
std::size_t EntryList::folderCount() const { return d_->folders.size(); }
std::string_view EntryList::folderPath(FolderId f) const { return d_->folders[f]; }
std::string_view EntryList::lowerFolderPath(FolderId f) const { return d_->lowerFolders[f]; }
std::string_view EntryList::lowerFilename(Index i) const { return d_->recs[i].lowerFilename; }
std::span<const EntryList::Index> EntryList::nameOrder() const { return d_->byName; }
std::span<const EntryList::Index> EntryList::dateOrder() const { return d_->byDate; }

EntryListBuilder::EntryListBuilder() : list_(new EntryList()) {}
EntryListBuilder::~EntryListBuilder() = default;

EntryList::FolderId EntryListBuilder::addFolder(std::string_view path) {
    auto& d = *list_->d_;
    auto [it, inserted] = d.folderIds.try_emplace(std::string(path), static_cast<EntryList::FolderId>(d.folders.size()));
    if (inserted) {
        d.folders.emplace_back(path);
        d.lowerFolders.push_back(lowerUtf8(path));
    }
    return it->second;
}

void EntryListBuilder::addEntry(EntryList::FolderId folder, std::string_view filename, std::string_view size,
                                std::string_view datetime) {
    list_->d_->recs.push_back(
        {std::string(filename), std::string(size), std::string(datetime), lowerUtf8(filename), folder});
}

void EntryListBuilder::add(std::string_view filename, std::string_view path, std::string_view size,
                           std::string_view datetime) {
    addEntry(addFolder(path), filename, size, datetime);
}

std::size_t EntryListBuilder::size() const { return list_->d_->recs.size(); }

Entries EntryListBuilder::finish() {
    auto& d = *list_->d_;
    const auto n = static_cast<EntryList::Index>(d.recs.size());
    d.byName.resize(n);
    for (EntryList::Index i = 0; i < n; ++i) d.byName[i] = i;
    auto key = [&d](EntryList::Index i) {
        return d.folders[d.recs[i].folder] + "." + d.recs[i].lowerFilename;
    };
    std::stable_sort(d.byName.begin(), d.byName.end(),
                     [&](EntryList::Index a, EntryList::Index b) { return key(a) < key(b); });
    d.byDate = d.byName;
    std::stable_sort(d.byDate.begin(), d.byDate.end(), [&d](EntryList::Index a, EntryList::Index b) {
        return d.recs[a].datetime > d.recs[b].datetime;
    });
    d.folderIds.clear();
    Entries out(std::move(list_));
    list_.reset(new EntryList());
    return out;
}

}  // namespace trovix
