#include "file_index/cache.h"

#include <simdjson.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "file_index/filespec.h"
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
// elements are parsed a batch (about 256 KiB) at a time, in one buffer and one
// parser that stay the same size, so a large file costs little memory beyond
// the entry list it becomes. A batch ends at a "},{" (as the writer puts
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
        if (in_ != nullptr) std::fclose(in_);
    }
    CacheFileReader(const CacheFileReader&) = delete;
    CacheFileReader& operator=(const CacheFileReader&) = delete;

    // Adds the file's entries to builder; a failure when the file cannot be
    // read or is not a JSON array.
    IoStatus read(EntryListBuilder& builder) {
        builder_ = &builder;
        in_ = openFile(pathFromText(file_), OpenMode::Read);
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

private:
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
            const bool parsed = !parser_.parse(buf_.get() + start_ - 1, end - start_ + 1, false).get_array().get(batch);
            buf_[end - 1] = ',';
            if (parsed) {
                addAll(batch);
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
        if (const auto error = parser_.parse(buf_.get() + begin, size_ - begin, false).get(root))
            return IoStatus::failure("cache file " + file_ + " is not valid JSON", simdjson::error_message(error));
        simdjson::dom::array array;
        if (root.get_array().get(array))
            return IoStatus::failure("cache file " + file_ + " does not hold a JSON array");
        addAll(array);
        return {};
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
    simdjson::dom::parser parser_;
    EntryListBuilder* builder_ = nullptr;
};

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
        Entries list = _readJson(name, scope.tab.locations);
        if (list) {
            console("found json file of data to use for " + name + ", loading and return");
            settle(list);
        } else {
            console("found nothing for " + name + " need to read hard-drives");
            list = s.fileManager.readHardDrives(scope);
            try {
                console("put dat shit into " + name + " " + std::to_string(list->size()));
                if (settle(list)) _save2disk(name, *list);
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

void Cache::clear(const TabDefinition& tab) {
    const std::string file = cacheFileName(tab.name);
    std::error_code ec;
    if (fs::exists(pathFromText(file), ec) && !fs::remove(pathFromText(file), ec) && ec) {
        // The entries stay in memory, so the tab keeps showing what it had.
        console("cannot delete " + file + ": " + ec.message());
        return;
    }
    // Without a file (deleted by the user, or never written because the
    // folder is read-only) the memory goes all the same: a refresh scans.
    std::lock_guard lock(s_->mutex);
    s_->entriesByTab.erase(tab.name);
    // A load still running for the tab started before the clear: its result
    // goes to the requests waiting for it, but is neither kept nor written.
    s_->inFlight.erase(tab.name);
}

Entries Cache::_readJson(const std::string& name, const std::vector<std::string>& locations) {
    const std::string file = cacheFileName(name);
    std::error_code ec;
    if (!fs::exists(pathFromText(file), ec)) return nullptr;
    try {
        EntryListBuilder builder;
        if (IoStatus read = CacheFileReader(file, name).read(builder); !read.ok()) {
            console(read.message());
            return nullptr;
        }
        ScanInfo info;
        info.source = ScanInfo::Source::CacheFile;
        const auto written = fs::last_write_time(file, ec);
        if (!ec)
            info.madeAt = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::file_clock::to_sys(written).time_since_epoch())
                              .count();
        info.locations = locations;
        // The file says nothing of what its scan could not read; what is
        // missing now costs one status call per location to tell.
        info.problems = missingLocations(locations);
        builder.setInfo(std::move(info));
        return builder.finish();
    } catch (const std::exception& e) {  // out of memory, or names beyond what a list holds
        console("cannot load " + file + ": " + e.what());
        return nullptr;
    }
}

bool Cache::_save2disk(const std::string& name, const EntryList& list) {
    if (IoStatus written = writeCacheFile(cacheFileName(name), list); !written.ok()) {
        console(written.message());
        return false;
    }
    return true;
}

}  // namespace trovix
