#include "file_index/scan_walk.h"

#include <algorithm>
#include <atomic>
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

namespace trovix::scan {

ScanRules::ScanRules(const ScanScope& scope)
    : scope_(scope),
      anyIgnore_(!scope.globalIgnore.empty() || !scope.tab.ignore.empty()),
      lowerSuffixes_(lowerSuffixes(scope.tab.suffixes)) {}

bool ScanRules::ignored(std::string_view slashPath) const {
    return anyIgnore_ && pathIgnored(slashPath, scope_.globalIgnore, scope_.tab.ignore);
}

bool ScanRules::takes(std::string_view filename) const { return scannerTakes(filename, lowerSuffixes_); }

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
    Walk(const ScanRules& rules, const ScanOptions& options) : rules_(rules), options_(options) {}

    std::vector<FolderFailure> run(const std::string& location, EntryListBuilder& builder) {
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
        return emit(builder);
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
        std::uint32_t recBegin = 0, recEnd = 0;      // in the worker's recs
        std::uint32_t childBegin = 0, childEnd = 0;  // in the worker's children
        IoStatus error;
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
        std::vector<std::uint32_t> children;
        std::vector<std::string> found;  // sub-folders of the folder being listed
        std::string scratch, size, date;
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
                // kept, else relative to what it was opened relative to.
                if (!w.found.empty() && keepListed(*w.reader, anchor)) relativeFrom = childStart(folder.path);
            } catch (const std::exception& e) {
                folder.error = IoStatus::failure("cannot list " + folder.path, e.what());
                w.found.clear();
            }
            folder.recEnd = static_cast<std::uint32_t>(w.recs.size());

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
        FolderReader& reader = *w.reader;
        // The location itself may be a link to a folder; what lies below is
        // never followed.
        IoStatus opened =
            isRoot ? reader.open(location_, true)
                   : reader.openBelow(anchor != nullptr ? anchor->handle : nullptr,
                                      std::string_view(folder.path).substr(folder.relativeFrom), folder.path);
        if (!opened.ok()) {
            folder.error = std::move(opened);
            return;
        }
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
                if (!linkedFolder) w.found.push_back(std::move(path));
                continue;
            }
            if (!rules_.takes(name)) continue;
            if (rules_.anyIgnore()) {
                w.scratch.assign(folder.path);
                if (w.scratch.empty() || w.scratch.back() != '/') w.scratch.push_back('/');
                w.scratch.append(name);
                if (rules_.ignored(w.scratch)) continue;
            }
            if (!haveStatus && !reader.status(name, true, status)) status.size = -1;  // vanished
            FileSpec::sizeAndDate(
                status.size, [&] { return FileSpec::date2date(status.mtime); }, w.size, w.date);
            addRec(w, name, false);
        }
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
    std::vector<FolderFailure> emit(EntryListBuilder& builder) {
        std::vector<FolderFailure> errors;
        std::vector<std::uint32_t> todo{0};
        while (!todo.empty()) {
            const std::uint32_t id = todo.back();
            todo.pop_back();
            Folder& folder = folders_[id];
            const Worker& w = workers_[folder.worker];
            if (!folder.error.ok()) errors.push_back({id == 0 ? location_ : folder.path, std::move(folder.error)});
            bool haveId = false;
            EntryList::FolderId hold = 0;
            for (std::uint32_t i = folder.recBegin; i < folder.recEnd; ++i) {
                const Rec& r = w.recs[i];
                const std::string_view text = std::string_view(w.texts).substr(r.offset);
                const std::string_view name = text.substr(0, r.nameLen);
                if (r.folderEntry) {
                    builder.addEntry(builder.addFolder(childPath(folder.path, name)), "", " ", " ");
                    continue;
                }
                if (!haveId) {
                    hold = builder.addFolder(id == 0 ? std::string_view(rootHold_) : std::string_view(folder.path));
                    haveId = true;
                }
                builder.addEntry(hold, name, text.substr(r.nameLen, r.sizeLen),
                                 text.substr(r.nameLen + r.sizeLen, r.dateLen));
            }
            for (std::uint32_t i = folder.childEnd; i > folder.childBegin; --i) todo.push_back(w.children[i - 1]);
        }
        return errors;
    }

    const ScanRules& rules_;
    const ScanOptions& options_;
    std::string location_;
    std::string rootHold_;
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
                                        const ScanOptions& options) {
    Walk walk(rules, options);
    return walk.run(location, builder);
}

}  // namespace trovix::scan
