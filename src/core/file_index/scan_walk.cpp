#include "file_index/scan_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "file_index/filespec.h"
#include "file_index/scan_paths.h"
#include "file_index/scan_update.h"

namespace trovix::scan {

ScanRules::ScanRules(const ScanScope& scope)
    : scope_(scope),
      anyIgnore_(!scope.globalIgnore.empty() || !scope.tab.ignore.empty()),
      lowerSuffixes_(lowerSuffixes(scope.tab.suffixes)) {}

bool ScanRules::ignored(std::string_view slashPath) const {
    return anyIgnore_ && pathIgnored(slashPath, scope_.globalIgnore, scope_.tab.ignore);
}

bool ScanRules::takes(std::string_view filename) const { return scannerTakes(filename, lowerSuffixes_); }

ListRules rulesOf(const ScanScope& scope) {
    return ListRules{lowerSuffixes(scope.tab.suffixes), scope.tab.ignore, scope.globalIgnore, scope.tab.childFolders};
}

bool ScanRules::isLocation(std::string_view slashPath) const {
    for (const auto& location : scope_.tab.locations)
        if (location == slashPath) return true;
    return false;
}

namespace {

// One walk of one location. Folders wait in a shared stack; each is listed
// whole by one thread, which keeps what it found in its own buffers (no lock
// per entry) and notes in the folder's record where that is. The tree of
// records is turned into entries once all threads are done.
// A listed folder with sub-folders is kept open as their anchor while
// options.keptFolders allows: each waiting sub-folder holds it, and it closes
// when the last of them has been opened. A folder that cannot be kept passes
// its own anchor on, so its sub-folders open relative to an older folder.
class Walk {
public:
    static constexpr std::chrono::nanoseconds kSettle = std::chrono::seconds(2);

    Walk(const ScanRules& rules, const ScanOptions& options, UpdateBase* base)
        : rules_(rules), options_(options), base_(base) {}

    std::vector<FolderFailure> run(const std::string& location, EntryListBuilder& builder,
                                   std::vector<std::string>* folderLinks) {
        location_ = location;
        const std::string root = slashForm(location);
        // The files right in the location are held by its path without a
        // trailing "/", as the parent of any of their listed paths.
        rootHold_ = std::string(parentFolder(childPath(root, "x")));
        folders_.emplace_back(root, nullptr, 0);
        stack_.push_back(0);
        pending_ = 1;

        unsigned threads = options_.threads;
        if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        workers_.resize(threads);
        for (auto& w : workers_)
            w.reader = options_.makeReader ? options_.makeReader() : FolderReader::make(options_.reader);
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back([this, i] { work(i); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: the others do the work
            }
        }
        work(0);
        for (auto& t : helpers) t.join();
        return emit(builder, folderLinks);
    }

private:
    // A kept folder, counted against options.keptFolders while it lives.
    struct Anchor {
        Anchor(FolderAnchor h, std::atomic<unsigned>& n) : handle(std::move(h)), kept(n) {}
        ~Anchor() { kept.fetch_sub(1, std::memory_order_relaxed); }
        Anchor(const Anchor&) = delete;
        Anchor& operator=(const Anchor&) = delete;
        FolderAnchor handle;
        std::atomic<unsigned>& kept;
    };

    struct Folder {
        Folder(std::string p, std::shared_ptr<const Anchor> a, std::uint32_t from)
            : path(std::move(p)), anchor(std::move(a)), relativeFrom(from) {}
        std::string path;  // "/" form, as listed
        // The folder it is opened relative to, and where in path its
        // relative path begins; held only until it has been opened.
        std::shared_ptr<const Anchor> anchor;
        std::uint32_t relativeFrom = 0;
        std::uint32_t worker = 0;
        std::uint32_t recBegin = 0, recEnd = 0;       // in the worker's recs
        std::uint32_t childBegin = 0, childEnd = 0;   // in the worker's children
        std::uint32_t linkBegin = 0, linkEnd = 0;     // in the worker's links
        std::int64_t time = EntryList::kUnknownTime;  // when it was opened
        IoStatus error;
        // In an update: the folder of the earlier list, and the visit's token.
        EntryList::FolderId base = UpdateOutcome::kNoFolder;
        std::int32_t token = -1;
        bool trusted = false;    // taken from the earlier list unopened
        bool keptWhole = false;  // taken with everything below it, after the walk
    };
    // Adds the status reads counted in n to an update's count when it goes.
    struct StatusCount {
        UpdateBase* base;
        const std::size_t& n;
        ~StatusCount() {
            if (base != nullptr) base->statusReads.fetch_add(n, std::memory_order_relaxed);
        }
    };
    // A kept entry of a folder: a file, or the folder entry of a sub-folder
    // that is a location. Its texts lie in the worker's text buffer: the
    // name, then (for a file) the size text and the date text.
    struct Rec {
        std::uint64_t offset;
        std::uint32_t nameLen;
        std::uint8_t sizeLen;
        std::uint8_t dateLen;
        bool folderEntry;
    };
    struct Worker {
        std::unique_ptr<FolderReader> reader;
        std::string texts;
        std::vector<Rec> recs;
        std::vector<Rec> links;  // the links to folders, by name
        std::vector<std::uint32_t> children;
        std::vector<std::string> found;  // sub-folders of the folder being listed
        std::string scratch, size, date, name;
        FileSpec::LocalDates dates;
        NameBuffer made;  // a name of the earlier list, made from its lower-cased form
    };

    void work(unsigned index) {
        Worker& w = workers_[index];
        std::unique_lock lock(mutex_);
        for (;;) {
            while (stack_.empty() && pending_ > 0) {
                ++idle_;
                wake_.wait(lock);
                --idle_;
            }
            if (pending_ == 0) return;
            const std::uint32_t id = stack_.back();
            stack_.pop_back();
            Folder& folder = folders_[id];  // a deque: stays in place while others grow it
            lock.unlock();

            folder.worker = index;
            w.found.clear();
            std::shared_ptr<const Anchor> anchor = std::move(folder.anchor);
            std::uint32_t relativeFrom = folder.relativeFrom;
            try {
                list(w, folder, id == 0, anchor.get());
                // The sub-folders open relative to this folder if it may be
                // kept, else relative to what it was opened relative to. A
                // folder an update took from its earlier list was never opened.
                if (!w.found.empty() && !folder.trusted && keepListed(*w.reader, anchor))
                    relativeFrom = childStart(folder.path);
            } catch (const std::exception& e) {
                folder.error = IoStatus::failure("cannot list " + folder.path, e.what());
                w.found.clear();
            }
            folder.recEnd = static_cast<std::uint32_t>(w.recs.size());
            folder.linkEnd = static_cast<std::uint32_t>(w.links.size());
            if (options_.progress != nullptr)
                options_.progress->fetch_add(folder.recEnd - folder.recBegin, std::memory_order_relaxed);

            lock.lock();
            folder.childBegin = static_cast<std::uint32_t>(w.children.size());
            for (auto& path : w.found) {
                const auto child = static_cast<std::uint32_t>(folders_.size());
                folders_.emplace_back(std::move(path), anchor, relativeFrom);
                w.children.push_back(child);
                stack_.push_back(child);
            }
            folder.childEnd = static_cast<std::uint32_t>(w.children.size());
            pending_ += w.found.size();
            --pending_;
            if (pending_ == 0 || (!w.found.empty() && idle_ > 0)) wake_.notify_all();
        }
    }

    // Where the name of a sub-folder begins in its listed path (childPath).
    static std::uint32_t childStart(const std::string& folderPath) {
        return static_cast<std::uint32_t>(folderPath.size() + (folderPath.ends_with('/') ? 0 : 1));
    }

    // Keeps the folder that the reader has just listed as the anchor of its
    // sub-folders, if options.keptFolders allows and the reader can.
    bool keepListed(FolderReader& reader, std::shared_ptr<const Anchor>& anchor) {
        if (kept_.fetch_add(1, std::memory_order_relaxed) >= options_.keptFolders) {
            kept_.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        FolderAnchor handle = reader.keep();
        if (!handle) {
            kept_.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        anchor = std::make_shared<const Anchor>(std::move(handle), kept_);
        return true;
    }

    // Lists one folder into w. Entries found before a failure stay.
    void list(Worker& w, Folder& folder, bool isRoot, const Anchor* anchor) {
        folder.recBegin = static_cast<std::uint32_t>(w.recs.size());
        folder.linkBegin = static_cast<std::uint32_t>(w.links.size());
        if (base_ != nullptr && takeTrusted(w, folder, isRoot)) return;
        FolderReader& reader = *w.reader;
        // The location itself may be a link to a folder; what lies below is
        // never followed.
        IoStatus opened =
            isRoot ? reader.open(location_, true)
                   : reader.openBelow(anchor != nullptr ? anchor->handle : nullptr,
                                      std::string_view(folder.path).substr(folder.relativeFrom), folder.path);
        if (base_ != nullptr) base_->opened.fetch_add(1, std::memory_order_relaxed);
        if (!opened.ok()) {
            folder.error = std::move(opened);
            return;
        }
        folder.time = reader.folderTime();
        // In an update, what the walk asks of the file system is counted:
        // the folder's own status, then each entry's.
        std::size_t statusReads = 1;
        const StatusCount count{base_, statusReads};
        if (base_ != nullptr) {
            if (takeUnchanged(w, folder)) return;
            base_->listed.fetch_add(1, std::memory_order_relaxed);
        }
        // A time this close to the walk may be shared by a change that comes
        // after the listing (file systems stamp with a coarse clock, some by
        // the second): such a folder is recorded a nanosecond early, so that
        // the next update finds it changed and lists it again.
        if (folder.time != EntryList::kUnknownTime && folder.time > settledBefore_) folder.time -= 1;
        std::string_view name;
        EntryType type;
        for (;;) {
            IoResult<bool> listed = reader.next(name, type);
            if (!listed.ok()) {
                folder.error = listed.status();
                return;
            }
            if (!listed.value()) return;
            FileStatus status;
            bool haveStatus = false;
            if (type == EntryType::Unknown) {
                ++statusReads;
                if (reader.status(name, false, status)) {
                    type = status.isLink ? EntryType::Link : status.isFolder ? EntryType::Folder : EntryType::File;
                    haveStatus = type == EntryType::File;
                } else {
                    type = EntryType::File;  // vanished: a file without status
                    status.size = -1;
                    haveStatus = true;
                }
            }
            bool linkedFolder = false;
            if (type == EntryType::Link) {
                haveStatus = true;
                ++statusReads;
                if (!reader.status(name, true, status))
                    status.size = -1;  // leads nowhere
                else
                    linkedFolder = status.isFolder;
            }
            if (type == EntryType::Folder || linkedFolder) {
                std::string path = childPath(folder.path, name);
                if (rules_.ignored(path)) continue;
                if (rules_.isLocation(path)) addRec(w, name, true);
                // A link to a folder counts as a folder but is not followed.
                if (!linkedFolder)
                    w.found.push_back(std::move(path));
                else
                    addLink(w, name);
                continue;
            }
            if (!rules_.takes(name)) continue;
            if (rules_.anyIgnore()) {
                w.scratch.assign(folder.path);
                if (w.scratch.empty() || w.scratch.back() != '/') w.scratch.push_back('/');
                w.scratch.append(name);
                if (rules_.ignored(w.scratch)) continue;
            }
            if (!haveStatus) {
                ++statusReads;
                if (!reader.status(name, true, status)) status.size = -1;  // vanished
            }
            FileSpec::sizeAndDate(
                status.size, [&] { return w.dates.of(status.mtime); }, w.size, w.date);
            addRec(w, name, false);
        }
    }

    // An update, before a folder is opened: finds the folder in the earlier
    // list and, when the plan trusts it (or checks it by its own time alone,
    // and finds that unchanged), takes its files and sub-folders from there
    // (true). Otherwise the folder is visited (the watcher's hook).
    bool takeTrusted(Worker& w, Folder& folder, bool isRoot) {
        folder.base = base_->find(isRoot ? std::string_view(rootHold_) : std::string_view(folder.path));
        if (folder.base != UpdateOutcome::kNoFolder && base_->trustedWhole(folder.base)) {
            // Nothing changed in or below it: the update copies it whole
            // from the earlier list, and the walk hands over nothing of it.
            base_->keepWhole(folder.base);
            folder.keptWhole = folder.trusted = true;
            return true;
        }
        const bool byOwnTime = folder.base != UpdateOutcome::kNoFolder &&
                               base_->check(folder.base) == FolderCheck::OwnTime && ownTimeUnchanged(w, folder, isRoot);
        if (folder.base != UpdateOutcome::kNoFolder && (byOwnTime || base_->check(folder.base) == FolderCheck::Trust)) {
            const EntryList& list = base_->list();
            folder.time = list.folderTime(folder.base);
            for (const EntryList::Index i : base_->filesOf(folder.base))
                if (keeps(w, folder, list.filename(i, w.made)))
                    keepRec(w, list[i]);
                else
                    base_->narrowed.store(true, std::memory_order_relaxed);
            for (const std::string_view name : base_->linksOf(folder.base))
                if (!rules_.ignored(childPath(folder.path, name))) addLink(w, name);
            takeChildren(w, folder);
            folder.trusted = true;
            (byOwnTime ? base_->checked : base_->trusted).fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        folder.token = base_->visit(folder.path, folder.base);
        return false;
    }

    // Whether the folder's own time, read with one status call and without
    // opening it, is the one the earlier list recorded.
    bool ownTimeUnchanged(Worker& w, const Folder& folder, bool isRoot) {
        const std::int64_t recorded = base_->list().folderTime(folder.base);
        if (recorded == EntryList::kUnknownTime) return false;
        base_->statusReads.fetch_add(1, std::memory_order_relaxed);
        return w.reader->folderTimeAt(isRoot ? location_ : folder.path, isRoot) == recorded;
    }

    // An update, once the folder is open: when its modification time is the
    // one recorded, its files are those of the earlier list, with their
    // status read anew (true). A file gone meanwhile means the folder
    // changed after all: then it is listed.
    bool takeUnchanged(Worker& w, Folder& folder) {
        if (folder.base == UpdateOutcome::kNoFolder || base_->check(folder.base) != FolderCheck::Times) return false;
        const EntryList& list = base_->list();
        if (folder.time == EntryList::kUnknownTime || folder.time != list.folderTime(folder.base)) return false;
        FolderReader& reader = *w.reader;
        std::size_t statusReads = 0;
        const StatusCount count{base_, statusReads};
        for (const EntryList::Index i : base_->filesOf(folder.base)) {
            const std::string_view name = list.filename(i, w.made);
            if (!keeps(w, folder, name)) {
                base_->narrowed.store(true, std::memory_order_relaxed);
                continue;
            }
            if (!base_->readStatus()) {
                keepRec(w, list[i]);
                continue;
            }
            // The status call wants a name followed by a NUL byte.
            w.name.assign(name);
            FileStatus status;
            ++statusReads;
            if (!reader.status(w.name, true, status) || status.isFolder) {
                w.recs.resize(folder.recBegin);
                return false;
            }
            FileSpec::sizeAndDate(
                status.size, [&] { return w.dates.of(status.mtime); }, w.size, w.date);
            if (const EntryRef e = list[i]; e.size != w.size || e.datetime != w.date)
                base_->statusChanged.store(true, std::memory_order_relaxed);
            addRec(w, name, false);
        }
        // A link to a folder whose target went, or became a file, is a file
        // entry now; its own folder's time does not tell.
        for (const std::string_view name : base_->linksOf(folder.base)) {
            if (rules_.ignored(childPath(folder.path, name))) continue;
            w.name.assign(name);
            FileStatus status;
            ++statusReads;
            if (!reader.status(w.name, true, status) || !status.isFolder) {
                w.recs.resize(folder.recBegin);
                w.links.resize(folder.linkBegin);
                return false;
            }
            addLink(w, name);
        }
        takeChildren(w, folder);
        base_->checked.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // A file of the earlier list, as it was.
    static void keepRec(Worker& w, const EntryRef& e) {
        w.size.assign(e.size);
        w.date.assign(e.datetime);
        addRec(w, e.filename, false);
    }

    // Whether a file of the earlier list still passes the rules (they may
    // have narrowed since).
    bool keeps(Worker& w, const Folder& folder, std::string_view name) const {
        if (!rules_.takes(name)) return false;
        if (!rules_.anyIgnore()) return true;
        w.scratch.assign(folder.path);
        if (w.scratch.empty() || w.scratch.back() != '/') w.scratch.push_back('/');
        w.scratch.append(name);
        return !rules_.ignored(w.scratch);
    }

    void takeChildren(Worker& w, const Folder& folder) const {
        const EntryList& list = base_->list();
        for (const EntryList::FolderId child : base_->childrenOf(folder.base)) {
            std::string path(list.folderPath(child));
            if (!rules_.ignored(path))
                w.found.push_back(std::move(path));
            else
                base_->narrowed.store(true, std::memory_order_relaxed);
        }
    }

    static void addLink(Worker& w, std::string_view name) {
        w.links.push_back(Rec{w.texts.size(), static_cast<std::uint32_t>(name.size()), 0, 0, false});
        w.texts.append(name);
    }

    static void addRec(Worker& w, std::string_view name, bool folderEntry) {
        Rec r{w.texts.size(), static_cast<std::uint32_t>(name.size()), 0, 0, folderEntry};
        w.texts.append(name);
        if (!folderEntry) {
            r.sizeLen = static_cast<std::uint8_t>(std::min<std::size_t>(w.size.size(), 255));
            r.dateLen = static_cast<std::uint8_t>(std::min<std::size_t>(w.date.size(), 255));
            w.texts.append(w.size, 0, r.sizeLen);
            w.texts.append(w.date, 0, r.dateLen);
        }
        w.recs.push_back(r);
    }

    // Hands the records to builder depth first from the location, and
    // collects the failures in the same order.
    std::vector<FolderFailure> emit(EntryListBuilder& builder, std::vector<std::string>* folderLinks) {
        std::vector<FolderFailure> errors;
        std::vector<std::uint32_t> todo{0};
        while (!todo.empty()) {
            const std::uint32_t id = todo.back();
            todo.pop_back();
            Folder& folder = folders_[id];
            if (folder.keptWhole) continue;
            const Worker& w = workers_[folder.worker];
            if (!folder.error.ok()) errors.push_back({id == 0 ? location_ : folder.path, std::move(folder.error)});
            // Every folder walked is in the list with its time, also one
            // that holds no entry, so that a later update can tell which
            // folders changed.
            const EntryList::FolderId hold =
                builder.addFolder(id == 0 ? std::string_view(rootHold_) : std::string_view(folder.path));
            if (folder.time != EntryList::kUnknownTime) builder.setFolderTime(hold, folder.time);
            if (base_ != nullptr) base_->note(hold, folder.base, folder.token);
            for (std::uint32_t i = folder.recBegin; i < folder.recEnd; ++i) {
                const Rec& r = w.recs[i];
                const std::string_view text = std::string_view(w.texts).substr(r.offset);
                const std::string_view name = text.substr(0, r.nameLen);
                if (r.folderEntry) {
                    builder.addEntry(builder.addFolder(childPath(folder.path, name)), "", " ", " ");
                    continue;
                }
                builder.addEntry(hold, name, text.substr(r.nameLen, r.sizeLen),
                                 text.substr(r.nameLen + r.sizeLen, r.dateLen));
            }
            if (folderLinks != nullptr)
                for (std::uint32_t i = folder.linkBegin; i < folder.linkEnd; ++i)
                    folderLinks->push_back(childPath(
                        folder.path, std::string_view(w.texts).substr(w.links[i].offset, w.links[i].nameLen)));
            for (std::uint32_t i = folder.childEnd; i > folder.childBegin; --i) todo.push_back(w.children[i - 1]);
        }
        return errors;
    }

    const ScanRules& rules_;
    const ScanOptions& options_;
    UpdateBase* base_;
    std::string location_;
    std::string rootHold_;
    std::int64_t settledBefore_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count() -
        kSettle.count();
    std::vector<Worker> workers_;

    std::atomic<unsigned> kept_{0};  // anchors alive

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Folder> folders_;
    std::vector<std::uint32_t> stack_;
    std::size_t pending_ = 0;
    unsigned idle_ = 0;
};

}  // namespace

std::vector<FolderFailure> walkLocation(const std::string& location, const ScanRules& rules, EntryListBuilder& builder,
                                        const ScanOptions& options, UpdateBase* base,
                                        std::vector<std::string>* folderLinks) {
    Walk walk(rules, options, base);
    return walk.run(location, builder, folderLinks);
}

}  // namespace trovix::scan
