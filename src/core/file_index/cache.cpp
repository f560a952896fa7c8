#include "file_index/cache.h"

#include <simdjson.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "file_index/filespec.h"
#include "file_index/scan_update.h"
#include "file_index/snapshot.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace trovix {

struct Cache::State {
    // A load (cache file or scan) in progress; requests for the same tab wait
    // for it instead of starting their own.
    struct Flight {
        std::shared_future<Entries> result;
        std::uint64_t id;
    };

    FileManager fileManager;
    std::mutex mutex;  // guards the two maps and nextFlight, never held over I/O
    std::unordered_map<std::string, Entries> entriesByTab;
    std::unordered_map<std::string, Flight> inFlight;
    std::uint64_t nextFlight = 0;

    // Snapshots being written in the background.
    std::mutex writingMutex;
    std::condition_variable written;
    std::size_t writing = 0;

    void writeSnapshotLater(const std::string& name, Entries list, const FileIdentity& identity);
};

namespace {

// Characters that must not reach a file name: path separators, what Windows
// forbids, and control characters.
bool isUnsafe(unsigned char c) {
    switch (c) {
        case '/':
        case '\\':
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            return c < 0x20 || c == 0x7F;
    }
}

// Writes the list as the cache file's JSON array in one streaming pass, 1 MiB
// at a time. Entries of one folder follow each other, so a folder's path is
// escaped once for all of them.
IoStatus writeCacheFile(const std::string& file, const EntryList& list) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    AtomicFileWriter writer(pathFromText(file));
    if (IoStatus opened = writer.open(); !opened.ok()) return opened;
    std::string buffer;
    buffer.reserve(kChunk + 4096);
    buffer += '[';
    std::string pathLiteral;
    for (EntryList::Index i = 0; i < list.size(); ++i) {
        const EntryRef e = list[i];
        if (i == 0 || list.folderOf(i) != list.folderOf(i - 1)) {
            pathLiteral.clear();
            FileSpec::appendJsonString(pathLiteral, e.path);
        }
        if (i > 0) buffer += ',';
        FileSpec::appendJsonObject(buffer, e.filename, pathLiteral, e.size, e.datetime);
        if (buffer.size() >= kChunk) {
            if (IoStatus written = writer.write(buffer); !written.ok()) return written;
            buffer.clear();
        }
    }
    buffer += ']';
    if (IoStatus written = writer.write(buffer); !written.ok()) return written;
    return writer.commit();
}

constexpr std::string_view kMembers[4] = {"filename", "path", "datetime", "size"};

// The index of a member name in kMembers, or -1. Compares whole words, as
// this runs four times per entry.
int memberIndex(std::string_view key) {
    auto is = [&key](std::string_view member) { return std::memcmp(key.data(), member.data(), member.size()) == 0; };
    if (key.size() == 8) {
        if (is("filename")) return 0;
        if (is("datetime")) return 2;
    } else if (key.size() == 4) {
        if (is("path")) return 1;
        if (is("size")) return 3;
    }
    return -1;
}

// Reads a cache file through simdjson without holding all of it: the array's
// elements are parsed a batch (about 256 KiB) at a time, in one buffer and two
// parsers that stay the same size, so a large file costs little memory beyond
// the entry list it becomes. The parse and the building of the list run side
// by side: while a thread of the reader adds the entries of one batch to the
// list, the next batch is parsed into the other parser. A batch ends at a "},{" (as the writer puts
// between elements); the batch text becomes a document by turning the byte
// before it into "[" and that "," into "]". That "},{" can sit inside a
// string or a nested value, but then the batch cannot parse (it ends inside
// a string or with brackets open), and an earlier "},{" is tried; after a few
// such, or in a file without "},{" (written with white space between the
// elements), the rest of the file is parsed as one piece. A file that does not
// start with "[" is parsed whole, for the error.
class CacheFileReader final {
public:
    CacheFileReader(std::string file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
    ~CacheFileReader() {
        stopBuilding();
        if (in_ != nullptr) std::fclose(in_);
    }
    CacheFileReader(const CacheFileReader&) = delete;
    CacheFileReader& operator=(const CacheFileReader&) = delete;

    // How many elements read() passed over, each with a console line.
    [[nodiscard]] std::size_t passedOver() const { return passedOver_; }

    // Adds the file's entries to builder; a failure when the file cannot be
    // read or is not a JSON array. A failure of the building (out of memory,
    // names beyond what a list holds) is thrown.
    IoStatus read(EntryListBuilder& builder) {
        builder_ = &builder;
        IoStatus status;
        try {
            status = readBatches();
        } catch (...) {
            stopBuilding();
            throw;
        }
        // The batches handed over are built before read() returns.
        stopBuilding();
        if (buildError_) std::rethrow_exception(buildError_);
        return status;
    }

private:
    IoStatus readBatches() {
        in_ = std::fopen(file_.c_str(), "rb");
        if (in_ == nullptr) return readError();
        std::size_t p = 0;
        do {
            if (!readMore()) return readError();
            while (p < size_ && isJsonSpace(buf_[p])) ++p;
        } while (p == size_ && !eof_);
        if (p == size_ || buf_[p] != '[') return readAll() ? parseFrom(0) : readError();
        start_ = p + 1;
        for (;;) {
            if (!eof_ && size_ - start_ < kBatch) {
                compact();
                if (!readMore()) return readError();
                continue;
            }
            if (eof_) return parseRest();
            if (!parseBatch()) return readAll() ? parseRest() : readError();
        }
    }

    static constexpr std::size_t kBatch = std::size_t{1} << 18;
    static constexpr int kCutAttempts = 8;

    static bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    IoStatus readError() const {
        const int error = errno;
        return IoStatus::fromErrno("cannot read " + file_, error);
    }

    // Reads up to kBatch more bytes, making room when the buffer is full.
    bool readMore() {
        if (capacity_ - size_ < kBatch) {
            const std::size_t capacity = std::max(2 * kBatch, 2 * capacity_);
            auto bigger = std::make_unique_for_overwrite<char[]>(capacity + simdjson::SIMDJSON_PADDING);
            if (size_ > 0) std::memcpy(bigger.get(), buf_.get(), size_);
            buf_ = std::move(bigger);
            capacity_ = capacity;
        }
        const std::size_t got = std::fread(buf_.get() + size_, 1, kBatch, in_);
        size_ += got;
        if (got < kBatch) {
            if (std::ferror(in_)) return false;
            eof_ = true;
        }
        return true;
    }

    bool readAll() {
        while (!eof_)
            if (!readMore()) return false;
        return true;
    }

    // Drops what was parsed, keeping the byte before start_ for the "[".
    void compact() {
        if (start_ <= 1) return;
        std::memmove(buf_.get(), buf_.get() + start_ - 1, size_ - start_ + 1);
        size_ -= start_ - 1;
        start_ = 1;
    }

    // Parses the elements up to the last "},{" in the buffer that ends an
    // element, trying a few earlier ones when the last lies inside a string
    // or a nested value; false when none served.
    bool parseBatch() {
        const std::string_view rest(buf_.get() + start_, size_ - start_);
        std::size_t cut = rest.size();
        for (int attempt = 0; attempt < kCutAttempts && cut > 0; ++attempt) {
            cut = rest.rfind("},{", cut - 1);
            if (cut == std::string_view::npos) return false;
            const std::size_t end = start_ + cut + 2;  // one past the "]" that replaces ","
            buf_[start_ - 1] = '[';
            buf_[end - 1] = ']';
            simdjson::dom::array batch;
            const bool parsed =
                !freeParser().parse(buf_.get() + start_ - 1, end - start_ + 1, false).get_array().get(batch);
            buf_[end - 1] = ',';
            if (parsed) {
                build(batch);
                start_ = end;
                return true;
            }
        }
        return false;
    }

    // Parses what is left of the array as one piece.
    IoStatus parseRest() {
        buf_[start_ - 1] = '[';
        return parseFrom(start_ - 1);
    }

    // Parses from begin to the end of the file as one document.
    IoStatus parseFrom(std::size_t begin) {
        simdjson::dom::element root;
        if (const auto error = freeParser().parse(buf_.get() + begin, size_ - begin, false).get(root))
            return IoStatus::failure("cache file " + file_ + " is not valid JSON", simdjson::error_message(error));
        simdjson::dom::array array;
        if (root.get_array().get(array))
            return IoStatus::failure("cache file " + file_ + " does not hold a JSON array");
        build(array);
        return {};
    }

    // The parser that the next batch goes into, once the builder is done
    // with what that parser held before.
    simdjson::dom::parser& freeParser() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_[next_]; });
        return parsers_[next_];
    }

    // Hands the batch just parsed into freeParser() to the building thread
    // (started with the first batch); the next batch takes the other parser.
    void build(const simdjson::dom::array& batch) {
        {
            std::lock_guard lock(mutex_);
            if (buildError_) return;  // the list cannot be finished; the rest is parsed for nothing
            queue_[queued_++ % 2] = Batch{batch, next_};
            busy_[next_] = true;
        }
        changed_.notify_all();
        next_ ^= 1;
        if (!buildThread_.joinable()) {
            try {
                buildThread_ = std::thread([this] { buildAll(true); });
            } catch (const std::system_error&) {
                buildAll(false);  // no thread to be had: build here, one batch at a time
            }
        }
    }

    // Adds the batches in the order they were parsed: on the building thread
    // until stopBuilding(), else (onThread false) those queued so far.
    void buildAll(bool onThread) {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return built_ < queued_ || stop_; });
            if (built_ == queued_) return;
            const Batch batch = queue_[built_ % 2];
            lock.unlock();
            try {
                addAll(batch.array);
            } catch (...) {
                lock.lock();
                buildError_ = std::current_exception();
                lock.unlock();
            }
            lock.lock();
            busy_[batch.parser] = false;
            ++built_;
            changed_.notify_all();
            if (!onThread && built_ == queued_) return;
        }
    }

    void stopBuilding() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (buildThread_.joinable()) buildThread_.join();
    }

    void addAll(const simdjson::dom::array& array) {
        for (const simdjson::dom::element element : array) {
            std::string problem;
            simdjson::dom::object object;
            std::string_view values[4];
            if (element.get_object().get(object)) {
                problem = "not an object";
            } else {
                bool seen[4] = {false, false, false, false};
                for (const auto field : object) {
                    const int k = memberIndex(field.key);
                    if (k < 0) continue;
                    seen[k] = true;
                    if (field.value.get_string().get(values[k]) && problem.empty())
                        problem = "member \"" + std::string(kMembers[k]) + "\" is not a string";
                }
                for (int k = 0; k < 4 && problem.empty(); ++k)
                    if (!seen[k]) problem = "member \"" + std::string(kMembers[k]) + "\" is missing";
            }
            if (!problem.empty()) {
                console("read " + name_ + " json failed for " + simdjson::minify(element) + " " + problem);
                ++passedOver_;
                continue;
            }
            builder_->add(values[0], values[1], values[3], values[2]);
        }
    }

    std::string file_;
    std::string name_;
    std::FILE* in_ = nullptr;
    std::unique_ptr<char[]> buf_;
    std::size_t capacity_ = 0;  // without the padding that simdjson reads past the end
    std::size_t size_ = 0;
    std::size_t start_ = 0;  // the first byte not yet parsed; buf_[start_ - 1] is free for "["
    bool eof_ = false;
    EntryListBuilder* builder_ = nullptr;

    // The two parsers and the batches handed to the building thread.
    struct Batch {
        simdjson::dom::array array;
        int parser = 0;
    };
    simdjson::dom::parser parsers_[2];
    int next_ = 0;  // the parser of the next batch
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_[2] = {false, false};  // a parser whose batch is not built yet
    Batch queue_[2];
    std::size_t queued_ = 0, built_ = 0;
    bool stop_ = false;
    std::exception_ptr buildError_;
    std::thread buildThread_;
    std::size_t passedOver_ = 0;
};

// The cache file of a tab as an absolute path, which names its snapshot;
// empty when the current directory cannot be had.
fs::path absoluteCacheFile(const std::string& name) {
    std::error_code ec;
    fs::path file = fs::absolute(pathFromText(Cache::cacheFileName(name)), ec);
    return ec ? fs::path() : file;
}

// _readJson, telling also whether every element of the file was taken: only
// then may a snapshot stand for the file, since reading the snapshot prints
// none of the lines of passed-over elements.
Entries loadJson(const std::string& name, bool& whole) {
    whole = false;
    const std::string file = Cache::cacheFileName(name);
    std::error_code ec;
    if (!fs::exists(file, ec)) return nullptr;
    try {
        EntryListBuilder builder;
        CacheFileReader reader(file, name);
        if (IoStatus read = reader.read(builder); !read.ok()) {
            console(read.message());
            return nullptr;
        }
        whole = reader.passedOver() == 0;
        return builder.finish();
    } catch (const std::exception& e) {  // out of memory, or names beyond what a list holds
        console("cannot load " + file + ": " + e.what());
        return nullptr;
    }
}

}  // namespace

Cache::Cache() : s_(std::make_unique<State>()) {}
Cache::~Cache() = default;

Cache& Cache::get() {
    // Made on first use and never destroyed. A search of the window runs on a
    // pool thread and may still wait for a scan when the process ends; that
    // pool is a function-local static made before the first search reaches
    // the cache, so static destruction would tear the cache down first and
    // leave the scan to store into a destroyed map. Left alone, the cache
    // outlives every thread that may use it; the system takes the memory back.
    static Cache* const cache = new Cache();
    return *cache;
}

void Cache::reset() {
    Cache& cache = get();
    std::lock_guard lock(cache.s_->mutex);
    cache.s_->entriesByTab.clear();
    cache.s_->inFlight.clear();
}

std::string Cache::cacheFileName(std::string_view tabName) {
    bool encode = tabName.find("..") != std::string_view::npos;
    for (std::size_t i = 0; i < tabName.size() && !encode; ++i) {
        const char c = tabName[i];
        // A name that already looks percent-encoded is encoded again, so that
        // no plain name can meet the encoded form of another.
        encode = isUnsafe(static_cast<unsigned char>(c)) ||
                 (c == '%' && i + 2 < tabName.size() && isHexDigit(tabName[i + 1]) && isHexDigit(tabName[i + 2]));
    }
    if (!encode) return std::string(tabName) + ".json";
    std::string out;
    out.reserve(tabName.size() * 3 + 5);
    for (std::size_t i = 0; i < tabName.size(); ++i) {
        const auto c = static_cast<unsigned char>(tabName[i]);
        const bool dotRun =
            c == '.' && ((i > 0 && tabName[i - 1] == '.') || (i + 1 < tabName.size() && tabName[i + 1] == '.'));
        if (isUnsafe(c) || c == '%' || dotRun) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ".json";
}

Entries Cache::getAllHash(const ScanScope& scope) {
    const std::string& name = scope.tab.name;
    State& s = *s_;
    std::promise<Entries> promise;
    std::uint64_t flight = 0;
    {
        std::unique_lock lock(s.mutex);
        if (auto it = s.entriesByTab.find(name); it != s.entriesByTab.end()) {
            Entries found = it->second;
            lock.unlock();
            console("found cache in memory, return data for " + name);
            return found;
        }
        if (auto it = s.inFlight.find(name); it != s.inFlight.end()) {
            std::shared_future<Entries> pending = it->second.result;
            lock.unlock();
            console("not found in memory " + name);
            return pending.get();
        }
        flight = ++s.nextFlight;
        s.inFlight.emplace(name, State::Flight{promise.get_future().share(), flight});
    }
    console("not found in memory " + name);

    // Stores the list unless the tab was cleared or reset while it loaded;
    // answers whether it did. Ends this request's flight either way.
    auto settle = [&](const Entries& list) {
        std::lock_guard lock(s.mutex);
        auto it = s.inFlight.find(name);
        const bool current = it != s.inFlight.end() && it->second.id == flight;
        if (!current) return false;
        s.inFlight.erase(it);
        if (list) s.entriesByTab[name] = list;
        return true;
    };

    try {
        // The snapshot stands for the cache file when it was made from the
        // file as it is now; else the file is read, and a snapshot made of it
        // in the background when it was read whole and did not change meanwhile.
        Entries list = _readSnapshot(name);
        if (!list) {
            const fs::path json = absoluteCacheFile(name);
            const auto before = json.empty() ? std::nullopt : fileIdentity(json);
            bool whole = false;
            list = loadJson(name, whole);
            if (list && whole && before && fileIdentity(json) == before) s.writeSnapshotLater(name, list, *before);
        }
        if (list) {
            console("found json file of data to use for " + name + ", loading and return");
            settle(list);
        } else {
            console("found nothing for " + name + " need to read hard-drives");
            list = s.fileManager.readHardDrives(scope);
            try {
                console("put dat shit into " + name + " " + std::to_string(list->size()));
                if (settle(list)) (void)save(name, list);
            } catch (const std::exception& e) {
                console("getAll(" + name + ") exception " + e.what());
            }
        }
        promise.set_value(list);
        return list;
    } catch (...) {
        settle(nullptr);
        promise.set_exception(std::current_exception());
        throw;
    }
}

bool Cache::save(const std::string& name, const Entries& list) {
    if (!_save2disk(name, *list)) return false;
    const fs::path json = absoluteCacheFile(name);
    if (const auto written = json.empty() ? std::nullopt : fileIdentity(json))
        s_->writeSnapshotLater(name, list, *written);
    return true;
}

Entries Cache::inMemory(const std::string& name) const {
    std::lock_guard lock(s_->mutex);
    const auto it = s_->entriesByTab.find(name);
    return it == s_->entriesByTab.end() ? nullptr : it->second;
}

bool Cache::replace(const std::string& name, const Entries& earlier, Entries updated) {
    std::lock_guard lock(s_->mutex);
    const auto it = s_->entriesByTab.find(name);
    if (it == s_->entriesByTab.end() || it->second != earlier) return false;
    it->second = std::move(updated);
    return true;
}

Entries Cache::update(const ScanScope& scope) {
    const std::string& name = scope.tab.name;
    std::error_code ec;
    const bool known = inMemory(name) != nullptr || fs::exists(cacheFileName(name), ec);
    const Entries earlier = getAllHash(scope);
    if (!known) return earlier;  // just scanned
    scan::UpdateOutcome outcome = scan::updateTab(scope, earlier, {});
    console("updated " + name + ": " + std::to_string(outcome.listed) + " folders listed, " +
            std::to_string(outcome.checked) + " unchanged, " + std::to_string(outcome.list->size()) + " entries");
    // A refresh meanwhile made its own list, which stays.
    if (!replace(name, earlier, outcome.list)) {
        Entries now = inMemory(name);
        return now ? now : outcome.list;
    }
    (void)save(name, outcome.list);
    return outcome.list;
}

void Cache::clear(const TabDefinition& tab) {
    const std::string file = cacheFileName(tab.name);
    std::error_code ec;
    // The snapshot is derived from the cache file: it goes in any case.
    if (const fs::path snap = snapshotFile(tab.name); !snap.empty()) fs::remove(snap, ec);
    if (!fs::exists(file, ec)) return;
    if (!fs::remove(file, ec) && ec) {
        // The entries stay in memory, so the tab keeps showing what it had.
        console("cannot delete " + file + ": " + ec.message());
        return;
    }
    std::lock_guard lock(s_->mutex);
    s_->entriesByTab.erase(tab.name);
    // A load still running for the tab started before the clear: its result
    // goes to the requests waiting for it, but is neither kept nor written.
    s_->inFlight.erase(tab.name);
}

Entries Cache::_readJson(const std::string& name) {
    bool whole = false;
    return loadJson(name, whole);
}

fs::path Cache::snapshotFile(const std::string& name) {
    const fs::path json = absoluteCacheFile(name);
    return json.empty() ? fs::path() : snapshot::fileFor(json);
}

Entries Cache::_readSnapshot(const std::string& name) {
    try {
        const fs::path json = absoluteCacheFile(name);
        if (json.empty()) return nullptr;
        const auto identity = fileIdentity(json);
        const fs::path file = snapshot::fileFor(json);
        if (!identity || file.empty()) return nullptr;
        return snapshot::read(file, textOfPath(json), *identity);
    } catch (const std::exception&) {  // out of memory: the cache file serves
        return nullptr;
    }
}

void Cache::State::writeSnapshotLater(const std::string& name, Entries list, const FileIdentity& identity) {
    const fs::path json = absoluteCacheFile(name);
    const fs::path file = json.empty() ? fs::path() : snapshot::fileFor(json);
    if (file.empty()) return;
    {
        std::lock_guard lock(writingMutex);
        ++writing;
    }
    auto done = [this] {
        std::lock_guard lock(writingMutex);
        if (--writing == 0) written.notify_all();
    };
    try {
        // A snapshot that cannot be written costs only the next start its
        // speed: nothing is said.
        std::thread([list = std::move(list), file, source = textOfPath(json), identity, done] {
            try {
                (void)snapshot::write(file, *list, source, identity);
            } catch (const std::exception&) {
            }
            done();
        }).detach();
    } catch (const std::system_error&) {
        done();
    }
}

void Cache::waitForSnapshots() {
    std::unique_lock lock(s_->writingMutex);
    s_->written.wait(lock, [this] { return s_->writing == 0; });
}

bool Cache::_save2disk(const std::string& name, const EntryList& list) {
    if (IoStatus written = writeCacheFile(cacheFileName(name), list); !written.ok()) {
        console(written.message());
        return false;
    }
    return true;
}

}  // namespace trovix
