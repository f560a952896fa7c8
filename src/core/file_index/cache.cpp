#include "file_index/cache.h"

#include <simdjson.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "file_index/filespec.h"
#include "util/console.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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
        case '/': case '\\': case '<': case '>': case ':': case '"': case '|': case '?': case '*':
            return true;
        default:
            return c < 0x20 || c == 0x7F;
    }
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string errnoText(int error) { return std::generic_category().message(error); }

// A name for the temporary file beside target that no other writer uses.
std::string temporaryName(const std::string& target) {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return target + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
}

bool syncToDisk(std::FILE* f) {
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

class CacheFileWriter final {
public:
    explicit CacheFileWriter(const std::string& target) : target_(target), temp_(temporaryName(target)) {}
    ~CacheFileWriter() {
        if (file_ != nullptr) std::fclose(file_);
        if (!done_) {
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    CacheFileWriter(const CacheFileWriter&) = delete;
    CacheFileWriter& operator=(const CacheFileWriter&) = delete;

    // Writes the list as the cache file's JSON array; the error text on failure.
    std::string write(const EntryList& list) {
        // "x": fails rather than write through a file that is somebody else's.
        file_ = std::fopen(temp_.c_str(), "wbx");
        if (file_ == nullptr) return "cannot write " + temp_ + ": " + errnoText(errno);
        std::string buffer;
        buffer.reserve(kChunk + 4096);
        buffer += '[';
        // Entries of one folder follow each other: escape each path once.
        std::string path;
        EntryList::FolderId pathOf = static_cast<EntryList::FolderId>(-1);
        for (EntryList::Index i = 0; i < list.size(); ++i) {
            const EntryRef e = list[i];
            const EntryList::FolderId folder = list.folderOf(i);
            if (folder != pathOf || i == 0) {
                path.clear();
                FileSpec::appendJsonString(path, e.path);
                pathOf = folder;
            }
            if (i > 0) buffer += ',';
            buffer += "{\"filename\":";
            FileSpec::appendJsonString(buffer, e.filename);
            buffer += ",\"path\":";
            buffer += path;
            buffer += ",\"size\":";
            FileSpec::appendJsonString(buffer, e.size);
            buffer += ",\"datetime\":";
            FileSpec::appendJsonString(buffer, e.datetime);
            buffer += '}';
            if (buffer.size() >= kChunk && !flush(buffer)) return writeError();
        }
        buffer += ']';
        if (!flush(buffer) || std::fflush(file_) != 0 || !syncToDisk(file_)) return writeError();
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0) return writeError();
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        if (ec) return "cannot write " + target_ + ": " + ec.message();
        done_ = true;
        return {};
    }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    bool flush(std::string& buffer) {
        const bool ok = std::fwrite(buffer.data(), 1, buffer.size(), file_) == buffer.size();
        buffer.clear();
        return ok;
    }

    std::string writeError() const { return "cannot write " + temp_ + ": " + errnoText(errno); }

    std::string target_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool done_ = false;
};

// Reads a whole file into simdjson's padded buffer; the error text on failure.
std::string readPadded(const std::string& file, simdjson::padded_string& out) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return "cannot read " + file + ": " + errnoText(errno);
    std::string error;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
        error = "cannot read " + file + ": " + ec.message();
    } else {
        simdjson::padded_string text(static_cast<std::size_t>(size));
        if (text.data() == nullptr) {
            error = "cannot read " + file + ": out of memory";
        } else if (std::fread(text.data(), 1, text.size(), f) != text.size() || std::ferror(f)) {
            error = "cannot read " + file + ": " + (std::ferror(f) ? errnoText(errno) : "the file shrank while read");
        } else {
            out = std::move(text);
        }
    }
    std::fclose(f);
    return error;
}

constexpr std::string_view kMembers[4] = {"filename", "path", "datetime", "size"};

// _readJson's work; may throw (out of memory), which _readJson turns into a line.
Entries readCacheFile(const std::string& name);

}  // namespace

Cache::Cache() : s_(new State) {}

Cache& Cache::get() {
    static Cache cache;
    return cache;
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
                 (c == '%' && i + 2 < tabName.size() && isHex(tabName[i + 1]) && isHex(tabName[i + 2]));
    }
    if (!encode) return std::string(tabName) + ".json";
    std::string out;
    out.reserve(tabName.size() * 3 + 5);
    for (std::size_t i = 0; i < tabName.size(); ++i) {
        const auto c = static_cast<unsigned char>(tabName[i]);
        const bool dotRun = c == '.' && ((i > 0 && tabName[i - 1] == '.') ||
                                         (i + 1 < tabName.size() && tabName[i + 1] == '.'));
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

Entries Cache::getAllHash(const TabDefinition& tab) {
    const std::string& name = tab.name;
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
        Entries list = _readJson(name);
        if (list) {
            console("found json file of data to use for " + name + ", loading and return");
            settle(list);
        } else {
            console("found nothing for " + name + " need to read hard-drives");
            list = s.fileManager.readHardDrives(tab);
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
    try {
        return readCacheFile(name);
    } catch (const std::exception& e) {
        console("cannot load " + cacheFileName(name) + ": " + e.what());
        return nullptr;
    }
}

namespace {

Entries readCacheFile(const std::string& name) {
    const std::string file = Cache::cacheFileName(name);
    std::error_code ec;
    if (!fs::exists(file, ec)) return nullptr;

    simdjson::padded_string text;
    if (std::string error = readPadded(file, text); !error.empty()) {
        console(error);
        return nullptr;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (const auto error = parser.parse(text).get(root)) {
        console("cache file " + file + " is not valid JSON: " + simdjson::error_message(error));
        return nullptr;
    }
    simdjson::dom::array array;
    if (root.get_array().get(array)) {
        console("cache file " + file + " does not hold a JSON array");
        return nullptr;
    }

    EntryListBuilder builder;
    for (const simdjson::dom::element element : array) {
        std::string problem;
        simdjson::dom::object object;
        std::string_view values[4];
        if (element.get_object().get(object)) {
            problem = "not an object";
        } else {
            bool seen[4] = {false, false, false, false};
            for (const auto field : object) {
                for (int k = 0; k < 4; ++k) {
                    if (field.key != kMembers[k]) continue;
                    seen[k] = true;
                    if (field.value.get_string().get(values[k]) && problem.empty())
                        problem = "member \"" + std::string(kMembers[k]) + "\" is not a string";
                }
            }
            for (int k = 0; k < 4 && problem.empty(); ++k)
                if (!seen[k]) problem = "member \"" + std::string(kMembers[k]) + "\" is missing";
        }
        if (!problem.empty()) {
            console("read " + name + " json failed for " + simdjson::minify(element) + " " + problem);
            continue;
        }
        builder.add(values[0], values[1], values[3], values[2]);
    }
    return builder.finish();
}

}  // namespace

bool Cache::_save2disk(const std::string& name, const EntryList& list) {
    CacheFileWriter writer(cacheFileName(name));
    if (std::string error = writer.write(list); !error.empty()) {
        console(error);
        return false;
    }
    return true;
}

}  // namespace trovix
