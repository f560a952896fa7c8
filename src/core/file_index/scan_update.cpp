#include "file_index/scan_update.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "file_index/scan_paths.h"

namespace trovix::scan {
namespace {

// Whether two locations are one folder, or one lies inside the other. Their
// walks would then share folders, whose entries an earlier list holds once
// per walk; an update scans such a tab whole.
bool locationsOverlap(const TabDefinition& tab) {
    std::vector<std::string> forms;
    for (const auto& location : tab.locations) forms.emplace_back(trimmedFolder(slashForm(location)));
    for (std::size_t i = 0; i < forms.size(); ++i)
        for (std::size_t j = 0; j < forms.size(); ++j) {
            if (i == j) continue;
            const std::string_view a = forms[i], b = forms[j];
            if (a == b) return true;
            if (b.starts_with(a) && (a.ends_with('/') || b[a.size()] == '/')) return true;
        }
    return false;
}

// Whether every name a suffix list takes, the other takes too: each of
// narrow's suffixes ends with one of wide's (an extension that ends with the
// first then ends with the second). An empty list, or an empty suffix, takes
// every extension.
bool suffixesWithin(const std::vector<std::string>& narrow, const std::vector<std::string>& wide) {
    const auto takesAll = [](const std::vector<std::string>& s) {
        return s.empty() || std::find(s.begin(), s.end(), std::string()) != s.end();
    };
    if (takesAll(wide)) return true;
    if (takesAll(narrow)) return false;
    return std::all_of(narrow.begin(), narrow.end(), [&](const std::string& n) {
        return std::any_of(wide.begin(), wide.end(), [&](const std::string& w) { return n.ends_with(w); });
    });
}

// Whether every path the ignore entries of few ignore, those of many ignore
// too: each entry of few holds one of many's (a path that holds the first
// then holds the second).
bool ignoresWithin(const ListRules& few, const ListRules& many) {
    const auto each = [](const ListRules& r, const auto& f) {
        return std::all_of(r.globalIgnore.begin(), r.globalIgnore.end(), f) &&
               std::all_of(r.ignore.begin(), r.ignore.end(), f);
    };
    return each(few, [&](const std::string& entry) {
        return !each(many, [&](const std::string& m) { return entry.find(m) == std::string::npos; });
    });
}

enum class RuleChange { Same, Narrower, Other };

// How the rules a list was made by compare with the scope's now. Narrower:
// the scope's take no entry that the earlier ones did not.
RuleChange compareRules(const std::optional<ListRules>& before, const ListRules& now) {
    if (!before) return RuleChange::Other;
    if (*before == now) return RuleChange::Same;
    const bool fewer = (before->childFolders || !now.childFolders) && suffixesWithin(now.suffixes, before->suffixes) &&
                       ignoresWithin(*before, now);
    return fewer || !now.childFolders ? RuleChange::Narrower : RuleChange::Other;
}

// Puts the folders of the earlier list that the walk kept whole (kept)
// into the walk's list, out.list, and renews out.baseOf and out.token for
// the spliced list's folders: the kept ones first, in the earlier list's
// order (not visited), then the walk's own.
void splice(const UpdateBase& base, const std::vector<char>& kept, UpdateOutcome& out) {
    const EntryList& earlier = base.list();
    const EntryList& walked = *out.list;
    auto keptPath = [&](std::string_view path) {
        const EntryList::FolderId f = base.find(path);
        return f != UpdateOutcome::kNoFolder && kept[f] != 0;
    };

    // What the earlier list could not read in the kept folders is still so.
    ScanInfo info = walked.info();
    std::vector<ScanProblem> problems;
    for (const ScanProblem& p : earlier.info().problems)
        if (p.kind == ScanProblem::Kind::UnreadableFolder && keptPath(p.path)) problems.push_back(p);
    problems.insert(problems.end(), info.problems.begin(), info.problems.end());
    info.problems = std::move(problems);
    // And the links to folders in them.
    std::vector<std::string> links;
    for (const std::string& link : earlier.info().folderLinks)
        if (keptPath(parentFolder(link))) links.push_back(link);
    links.insert(links.end(), info.folderLinks.begin(), info.folderLinks.end());
    info.folderLinks = std::move(links);

    // The same entries as before: those of the folders not kept, against
    // what the walk found in their place. Names are copied: an EntryRef may
    // hold its name's bytes itself (EntryList::filename).
    using Row = std::tuple<std::string_view, std::string, std::string_view, std::string_view>;
    std::vector<Row> before, now;
    for (EntryList::Index i = 0; i < earlier.size(); ++i)
        if (kept[earlier.folderOf(i)] == 0) {
            const EntryRef e = earlier[i];
            before.emplace_back(e.path, e.filename, e.size, e.datetime);
        }
    for (EntryList::Index j = 0; j < walked.size(); ++j) {
        const EntryRef e = walked[j];
        if (!keptPath(e.path)) now.emplace_back(e.path, e.filename, e.size, e.datetime);
    }
    std::sort(before.begin(), before.end());
    std::sort(now.begin(), now.end());
    out.sameAsEarlier = before == now;

    Entries list = EntryList::splice(earlier, kept, walked, std::move(info));
    std::vector<EntryList::FolderId> baseOf(list->folderCount(), UpdateOutcome::kNoFolder);
    std::vector<std::int32_t> token(list->folderCount(), UpdateOutcome::kNotWalked);
    EntryList::FolderId next = 0;
    for (EntryList::FolderId f = 0; f < earlier.folderCount(); ++f)
        if (kept[f] != 0) {
            baseOf[next] = f;
            token[next++] = -1;
        }
    for (EntryList::FolderId g = 0; g < walked.folderCount(); ++g) {
        if (keptPath(walked.folderPath(g))) continue;
        baseOf[next] = out.baseOf[g];
        token[next++] = out.token[g];
    }
    out.list = std::move(list);
    out.baseOf = std::move(baseOf);
    out.token = std::move(token);
    out.spliced = true;
}

// Makes out the outcome of an update that found the earlier list as it was:
// its list is the earlier one, and out.baseOf and out.token are renewed for
// the earlier list's folders, as splice would.
void sameList(const UpdateBase& base, const std::vector<char>& kept, UpdateOutcome& out) {
    const EntryList& earlier = base.list();
    std::vector<EntryList::FolderId> baseOf(earlier.folderCount());
    std::vector<std::int32_t> token(earlier.folderCount(), UpdateOutcome::kNotWalked);
    for (EntryList::FolderId f = 0; f < earlier.folderCount(); ++f) {
        baseOf[f] = f;
        if (kept[f] != 0) token[f] = -1;
    }
    const EntryList& walked = *out.list;
    for (EntryList::FolderId g = 0; g < walked.folderCount(); ++g)
        if (const EntryList::FolderId f = base.find(walked.folderPath(g));
            f != UpdateOutcome::kNoFolder && kept[f] == 0)
            token[f] = out.token[g];
    out.list = base.shared();
    out.baseOf = std::move(baseOf);
    out.token = std::move(token);
    out.sameAsEarlier = true;
}

}  // namespace

UpdateBase::UpdateBase(const Entries& list, const ScanScope& scope, UpdatePlan plan)
    : list_(list), plan_(std::move(plan)) {
    const EntryList& l = *list_;
    const std::size_t folders = l.folderCount();
    if (!plan_.check.empty()) plan_.check.resize(folders, FolderCheck::Times);
    byPath_.reserve(folders);
    for (EntryList::FolderId f = 0; f < folders; ++f) byPath_.emplace(l.folderPath(f), f);

    // Each folder's files, in list order.
    fileStart_.assign(folders + 1, 0);
    for (EntryList::Index i = 0; i < l.size(); ++i)
        if (!l.lowerFilename(i).empty()) ++fileStart_[l.folderOf(i) + 1];
    for (std::size_t f = 0; f < folders; ++f) fileStart_[f + 1] += fileStart_[f];
    files_.resize(fileStart_[folders]);
    {
        std::vector<std::uint32_t> at(fileStart_.begin(), fileStart_.end() - 1);
        for (EntryList::Index i = 0; i < l.size(); ++i)
            if (!l.lowerFilename(i).empty()) files_[at[l.folderOf(i)]++] = i;
    }

    // Each folder's links to folders, in the order met.
    linkStart_.assign(folders + 1, 0);
    std::vector<EntryList::FolderId> linkFolder;
    for (const std::string& link : l.info().folderLinks) {
        const EntryList::FolderId f = find(parentFolder(link));
        linkFolder.push_back(f);
        if (f != UpdateOutcome::kNoFolder) ++linkStart_[f + 1];
    }
    for (std::size_t f = 0; f < folders; ++f) linkStart_[f + 1] += linkStart_[f];
    links_.resize(linkStart_[folders]);
    {
        std::vector<std::uint32_t> at(linkStart_.begin(), linkStart_.end() - 1);
        for (std::size_t k = 0; k < linkFolder.size(); ++k) {
            if (linkFolder[k] == UpdateOutcome::kNoFolder) continue;
            const std::string_view link = l.info().folderLinks[k];
            links_[at[linkFolder[k]]++] = link.substr(link.rfind('/') + 1);
        }
    }

    // Each folder's sub-folders, in the order the earlier walk met them. A
    // location's own text names no sub-folder (it is a walk's root).
    std::vector<EntryList::FolderId> parent(folders, UpdateOutcome::kNoFolder);
    childStart_.assign(folders + 1, 0);
    for (EntryList::FolderId f = 0; f < folders; ++f) {
        const std::string_view path = l.folderPath(f);
        if (std::find(scope.tab.locations.begin(), scope.tab.locations.end(), path) != scope.tab.locations.end())
            continue;
        const std::string_view up = parentFolder(path);
        if (up == path) continue;
        const EntryList::FolderId p = find(up);
        if (p == UpdateOutcome::kNoFolder || p == f) continue;
        parent[f] = p;
        ++childStart_[p + 1];
    }
    for (std::size_t f = 0; f < folders; ++f) childStart_[f + 1] += childStart_[f];
    children_.resize(childStart_[folders]);
    std::vector<std::uint32_t> at(childStart_.begin(), childStart_.end() - 1);
    for (EntryList::FolderId f = 0; f < folders; ++f)
        if (parent[f] != UpdateOutcome::kNoFolder) children_[at[parent[f]]++] = f;

    // The folders the walk must go through: those not trusted and every
    // folder above one.
    if (!plan_.check.empty()) {
        needed_.assign(folders, 0);
        for (EntryList::FolderId f = 0; f < folders; ++f) {
            if (plan_.check[f] == FolderCheck::Trust) continue;
            for (EntryList::FolderId p = f; p != UpdateOutcome::kNoFolder && needed_[p] == 0; p = parent[p])
                needed_[p] = 1;
        }
    }
}

void UpdateBase::keepWhole(EntryList::FolderId f) {
    std::lock_guard lock(keptMutex_);
    keptWhole_.push_back(f);
}

std::vector<char> UpdateBase::keptFolders() const {
    std::vector<char> kept(list_->folderCount(), 0);
    std::vector<EntryList::FolderId> todo;
    {
        std::lock_guard lock(keptMutex_);
        todo = keptWhole_;
    }
    while (!todo.empty()) {
        const EntryList::FolderId f = todo.back();
        todo.pop_back();
        if (kept[f] != 0) continue;
        kept[f] = 1;
        for (const EntryList::FolderId child : childrenOf(f)) todo.push_back(child);
    }
    return kept;
}

EntryList::FolderId UpdateBase::find(std::string_view slashPath) const {
    const auto it = byPath_.find(slashPath);
    return it == byPath_.end() ? UpdateOutcome::kNoFolder : it->second;
}

void UpdateBase::keepLocation(const std::string& location, const ScanRules& rules, EntryListBuilder& builder,
                              std::vector<std::string>& folderLinks) const {
    const EntryList& l = *list_;
    const std::string root(trimmedFolder(slashForm(location)));
    const std::string below = root == "/" ? root : root + "/";
    EntryList::FolderId last = UpdateOutcome::kNoFolder, id = 0;
    bool inside = false;
    for (EntryList::Index i = 0; i < l.size(); ++i) {
        const EntryList::FolderId f = l.folderOf(i);
        if (f != last) {
            last = f;
            const std::string_view path = l.folderPath(f);
            inside = path == location || path == root || path.starts_with(below);
            if (inside) {
                id = builder.addFolder(path);
                if (l.folderTime(f) != EntryList::kUnknownTime) builder.setFolderTime(id, l.folderTime(f));
            }
        }
        if (!inside) continue;
        const EntryRef e = l[i];
        if (!e.isFolder() && (!rules.takes(e.filename) || rules.ignored(childPath(e.path, e.filename)))) continue;
        builder.addEntry(id, e.filename, e.size, e.datetime);
    }
    for (const std::string& link : l.info().folderLinks)
        if ((link.starts_with(below) || parentFolder(link) == root) && !rules.ignored(link))
            folderLinks.push_back(link);
}

void UpdateBase::note(EntryList::FolderId newId, EntryList::FolderId baseId, std::int32_t token) {
    if (outcome.baseOf.size() <= newId) {
        outcome.baseOf.resize(newId + 1, UpdateOutcome::kNoFolder);
        outcome.token.resize(newId + 1, UpdateOutcome::kNotWalked);
    }
    outcome.baseOf[newId] = baseId;
    outcome.token[newId] = token;
}

UpdateOutcome updateTab(const ScanScope& scope, const Entries& earlier, UpdatePlan plan, const ScanOptions& options) {
    // Without an earlier list, or with overlapping locations, the update is
    // a scan whose every folder is new (and visited).
    const bool whole = !earlier || locationsOverlap(scope.tab);
    const RuleChange rules = whole ? RuleChange::Same : compareRules(earlier->info().rules, rulesOf(scope));
    if (rules == RuleChange::Narrower) plan.check.clear();
    if (rules == RuleChange::Other) plan.check.assign(earlier->folderCount(), FolderCheck::Relist);
    UpdateBase base(whole ? EntryListBuilder().finish() : earlier, scope, std::move(plan));
    UpdateOutcome out;
    out.list = scanTab(scope, options, &base);
    out.baseOf = std::move(base.outcome.baseOf);
    out.token = std::move(base.outcome.token);
    out.baseOf.resize(out.list->folderCount(), UpdateOutcome::kNoFolder);
    out.token.resize(out.list->folderCount(), UpdateOutcome::kNotWalked);
    out.listed = base.listed.load();
    out.checked = base.checked.load();
    out.trusted = base.trusted.load();
    out.opened = base.opened.load();
    out.statusReads = base.statusReads.load();
    out.rescanned = whole;
    out.statusChanged = base.statusChanged.load();
    out.narrowed = base.narrowed.load();
    out.rulesChanged = rules != RuleChange::Same;
    std::vector<char> kept = base.keptFolders();
    const auto keptWhole = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 1));
    out.trusted += keptWhole;
    if (!out.changed() && earlier && out.list->info().problems == earlier->info().problems) {
        // No folder listed, no size or date changed, nothing newly unreadable:
        // the earlier list stands, no new one is made.
        sameList(base, kept, out);
    } else if (keptWhole > 0) {
        splice(base, kept, out);
    }
    return out;
}

}  // namespace trovix::scan
