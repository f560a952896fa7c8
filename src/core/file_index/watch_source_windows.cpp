#include <windows.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cwchar>
#include <limits>
#include <system_error>
#include <thread>

#include "file_index/scan_paths.h"
#include "file_index/watch.h"
#include "util/fileio.h"
#include "util/win32.h"

// Watching on Windows: ReadDirectoryChangesW, one watch per location's tree.
namespace trovix {
namespace {

// ReadDirectoryChangesW: one watch per location, over its whole tree, so
// that the folders inside cost nothing of their own. Its own thread issues
// every read and turns what each reports into events, which read() hands
// over: the system cancels the reads that a thread issued when the thread
// ends, and the walker threads that add watches end with their walk. A
// location's watch has a number below kTrees; a folder inside a watched tree
// gets a number of kTrees or more, which stands for the tree's watch.
class TreeSource final : public WatchSource {
public:
    // The most trees one thread waits on, beside its requests.
    static constexpr std::size_t kTrees = MAXIMUM_WAIT_OBJECTS - 1;

    TreeSource(HANDLE wake, HANDLE request) : wake_(wake), request_(request) {
        thread_ = std::thread([this] { run(); });
    }
    ~TreeSource() override {
        Request stop{Request::Kind::Stop};
        ask(stop);
        thread_.join();
        ::CloseHandle(request_);
        ::CloseHandle(wake_);
    }
    TreeSource(const TreeSource&) = delete;
    TreeSource& operator=(const TreeSource&) = delete;

    [[nodiscard]] Handle handle() const override { return reinterpret_cast<Handle>(wake_); }

    [[nodiscard]] std::int32_t add(const std::string& path) override {
        std::lock_guard adding(addMutex_);
        std::size_t slot = kTrees;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < kTrees; ++i) {
                const Tree* tree = trees_[i].get();
                if (tree == nullptr || tree->ended) continue;
                if (tree->root == path) return static_cast<std::int32_t>(i);
                if (covers(tree->root, path)) return nextInside();
            }
            for (std::size_t i = 0; i < kTrees && slot == kTrees; ++i)
                if (!trees_[i]) slot = i;
        }
        if (slot == kTrees) return -1;  // as many trees as one thread waits on

        auto tree = std::make_unique<Tree>();
        tree->root = path;
        tree->dir = ::CreateFileW(win32::apiPath(pathFromText(path)).c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (tree->dir == INVALID_HANDLE_VALUE) return -1;
        tree->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (tree->done == nullptr) {
            ::CloseHandle(tree->dir);
            return -1;
        }
        tree->buffer = std::make_unique<DWORD[]>(kBufferBytes / sizeof(DWORD));
        {
            std::lock_guard lock(mutex_);
            trees_[slot] = std::move(tree);
        }
        // The first read starts the watch: it is under way before the walker
        // lists the folder, so nothing made meanwhile goes unreported.
        Request start{Request::Kind::Start, slot};
        ask(start);
        return start.ok ? static_cast<std::int32_t>(slot) : -1;
    }

    void remove(std::int32_t watch) override {
        if (watch < 0 || static_cast<std::size_t>(watch) >= kTrees) return;  // inside a tree: nothing of its own
        Request end{Request::Kind::End, static_cast<std::size_t>(watch)};
        ask(end);
    }

    void read(std::vector<Event>& out) override {
        // Reset first: events that come after the swap signal it again.
        ::ResetEvent(wake_);
        std::lock_guard lock(mutex_);
        for (auto& event : events_) out.push_back(std::move(event));
        events_.clear();
    }

    [[nodiscard]] bool unreported(const std::string& path) const override {
        {
            std::lock_guard lock(mutex_);
            for (const auto& tree : trees_)
                if (tree && !tree->ended && (tree->root == path || covers(tree->root, path))) return false;
            for (const auto& root : remote_)
                if (path.starts_with(root)) return true;
        }
        const std::wstring wide = win32::apiPath(pathFromText(path), true);
        std::wstring volume(std::max<std::size_t>(wide.size() + 2, MAX_PATH), L'\0');
        if (!::GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return false;
        volume.resize(std::wcslen(volume.c_str()));
        // A share reports only the changes made through this machine.
        if (::GetDriveTypeW(volume.c_str()) != DRIVE_REMOTE) return false;
        std::string root = scan::slashForm(win32::narrow(volume));
        if (!root.empty() && root.back() != '/') root.push_back('/');
        std::lock_guard lock(mutex_);
        if (std::find(remote_.begin(), remote_.end(), root) == remote_.end()) remote_.push_back(std::move(root));
        return true;
    }

private:
    // What one read can report before changes are lost; a read from a share
    // may not ask for more.
    static constexpr DWORD kBufferBytes = 64 * 1024;
    static constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                     FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

    // One location's watch. Its handles, overlapped record and buffer belong
    // to the thread once it has started; the system writes the buffer while
    // a read is under way, so they are freed only after that read ended.
    struct Tree {
        std::string root;  // "/" form, as added
        HANDLE dir = INVALID_HANDLE_VALUE;
        HANDLE done = nullptr;  // the overlapped record's event: signalled when a read completes
        OVERLAPPED overlapped{};
        std::unique_ptr<DWORD[]> buffer;  // kBufferBytes, aligned as the records in it must be
        bool reading = false;             // a read is under way (changed by the thread alone)
        bool ended = false;               // its folder went or cannot be read: no more reads (guarded by mutex_)
    };

    // A request to the thread, answered there; the asker waits for it.
    struct Request {
        enum class Kind { Start, End, Stop };
        Kind kind;
        std::size_t slot = 0;
        bool ok = false;
        bool done = false;
    };

    // Whether path lies inside the tree at root.
    static bool covers(const std::string& root, const std::string& path) {
        if (path.size() <= root.size() || !path.starts_with(root)) return false;
        return root.back() == '/' || path[root.size()] == '/';
    }

    // The number of a folder inside a watched tree (mutex_ held).
    std::int32_t nextInside() {
        const std::int32_t number = inside_;
        inside_ = inside_ == std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(kTrees) : inside_ + 1;
        return number;
    }

    void ask(Request& request) {
        std::unique_lock lock(mutex_);
        requests_.push_back(&request);
        ::SetEvent(request_);
        answered_.wait(lock, [&] { return request.done; });
    }

    // The thread: waits for requests and for reads to complete.
    void run() {
        std::vector<HANDLE> waits;
        std::vector<std::size_t> slots;
        for (;;) {
            waits.assign(1, request_);
            slots.assign(1, kTrees);
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = 0; i < kTrees; ++i)
                    if (trees_[i] && trees_[i]->reading) {
                        waits.push_back(trees_[i]->done);
                        slots.push_back(i);
                    }
            }
            const DWORD woke =
                ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0) {
                if (!serve()) return;
            } else if (woke > WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + waits.size()) {
                collect(slots[woke - WAIT_OBJECT_0]);
            }
        }
    }

    // Answers the requests that wait; false when the thread is to stop.
    bool serve() {
        std::vector<Request*> requests;
        {
            std::lock_guard lock(mutex_);
            requests.swap(requests_);
        }
        bool more = true;
        for (Request* request : requests) {
            switch (request->kind) {
                case Request::Kind::Start:
                    request->ok = readNext(*trees_[request->slot]);
                    if (!request->ok) end(request->slot);
                    break;
                case Request::Kind::End:
                    end(request->slot);
                    break;
                case Request::Kind::Stop:
                    for (std::size_t i = 0; i < kTrees; ++i) end(i);
                    more = false;
                    break;
            }
        }
        std::lock_guard lock(mutex_);
        for (Request* request : requests) request->done = true;
        answered_.notify_all();
        return more;
    }

    bool readNext(Tree& tree) {
        tree.overlapped = OVERLAPPED{};
        tree.overlapped.hEvent = tree.done;
        tree.reading = ::ReadDirectoryChangesW(tree.dir, tree.buffer.get(), kBufferBytes, TRUE, kFilter, nullptr,
                                               &tree.overlapped, nullptr) != FALSE;
        return tree.reading;
    }

    // A read of the tree in slot completed: its events, then the next read.
    void collect(std::size_t slot) {
        Tree& tree = *trees_[slot];
        DWORD bytes = 0;
        const bool ok = ::GetOverlappedResult(tree.dir, &tree.overlapped, &bytes, FALSE) != FALSE;
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (!ok && error == ERROR_IO_INCOMPLETE) return;
        tree.reading = false;
        std::vector<Event> got;
        if (ok && bytes > 0)
            parse(tree, bytes, got);
        else
            got.push_back(lost());  // the buffer overflowed (no bytes, or ERROR_NOTIFY_ENUM_DIR), or the folder went
        const bool goes = (!ok && error != ERROR_NOTIFY_ENUM_DIR) || !readNext(tree);
        if (goes) {
            // Its folder went (or cannot be read): the handle would keep a
            // deleted folder's name taken.
            ::CloseHandle(tree.dir);
            tree.dir = INVALID_HANDLE_VALUE;
        }
        std::lock_guard lock(mutex_);
        if (goes) tree.ended = true;
        for (auto& event : got) events_.push_back(std::move(event));
        ::SetEvent(wake_);
    }

    static Event lost() {
        Event event;
        event.overflow = true;
        return event;
    }

    // The records of a completed read: each names an entry by its path
    // relative to the tree's folder, with backslashes.
    static void parse(const Tree& tree, DWORD bytes, std::vector<Event>& got) {
        const auto* start = reinterpret_cast<const unsigned char*>(tree.buffer.get());
        for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
            const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(start + at);
            const std::wstring_view relative(record->FileName, record->FileNameLength / sizeof(WCHAR));
            const std::string path = scan::childPath(tree.root, scan::slashForm(win32::narrow(relative)));
            Event event;
            event.folder = std::string(scan::parentFolder(path));
            event.name = path.substr(path.find_last_of('/') + 1);
            switch (record->Action) {
                case FILE_ACTION_MODIFIED:
                    // A folder modified is one whose entries changed: those report themselves.
                    event.isFolder = false;
                    break;
                case FILE_ACTION_ADDED:
                case FILE_ACTION_RENAMED_NEW_NAME: {
                    const DWORD attributes = ::GetFileAttributesW(win32::apiPath(pathFromText(path)).c_str());
                    event.isFolder =
                        attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                    break;
                }
                default:
                    // Gone: it may have been a folder, whatever its name.
                    event.isFolder = true;
                    break;
            }
            got.push_back(std::move(event));
            if (record->NextEntryOffset == 0) break;
            at += record->NextEntryOffset;
        }
    }

    // Ends the watch in slot: the read under way is cancelled and waited
    // for, since the system writes the buffer until it ends.
    void end(std::size_t slot) {
        std::unique_ptr<Tree> tree;
        {
            std::lock_guard lock(mutex_);
            tree = std::move(trees_[slot]);
        }
        if (!tree) return;
        if (tree->reading) {
            ::CancelIoEx(tree->dir, &tree->overlapped);
            DWORD bytes = 0;
            (void)::GetOverlappedResult(tree->dir, &tree->overlapped, &bytes, TRUE);
        }
        if (tree->dir != INVALID_HANDLE_VALUE) ::CloseHandle(tree->dir);
        ::CloseHandle(tree->done);
    }

    HANDLE wake_;     // manual reset: set while events wait for read()
    HANDLE request_;  // auto reset: set when a request waits
    std::thread thread_;
    std::mutex addMutex_;       // one add() at a time
    mutable std::mutex mutex_;  // guards trees_ (the slots), events_, requests_, remote_, inside_
    std::condition_variable answered_;
    std::array<std::unique_ptr<Tree>, kTrees> trees_;
    std::vector<Event> events_;
    std::vector<Request*> requests_;
    mutable std::vector<std::string> remote_;  // "/"-form roots of shares met so far
    std::int32_t inside_ = static_cast<std::int32_t>(kTrees);
};

}  // namespace

WatchBudget& WatchBudget::process() {
    // One watch covers a location's tree, and the system sets no count.
    // Never destroyed: tabs may give watches back while the process ends.
    static WatchBudget* const budget = new WatchBudget(std::numeric_limits<std::size_t>::max());
    return *budget;
}

std::unique_ptr<WatchSource> WatchSource::make() {
    HANDLE wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE request = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake == nullptr || request == nullptr) {
        if (wake != nullptr) ::CloseHandle(wake);
        if (request != nullptr) ::CloseHandle(request);
        return nullptr;
    }
    try {
        return std::make_unique<TreeSource>(wake, request);
    } catch (const std::system_error&) {  // no thread to be had
        ::CloseHandle(wake);
        ::CloseHandle(request);
        return nullptr;
    }
}

}  // namespace trovix
