#include "file_index/cachefile.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "file_index/filespec.h"
#include "util/console.h"
#include "util/fileio.h"
#include "util/text.h"

namespace trovix::cachefile {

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

// The members that the reader takes: the four of every entry, then the real
// bytes of a name or a path that is not valid UTF-8 (FileSpec::toJson).
constexpr std::string_view kMembers[6] = {"filename", "path", "datetime", "size", "rawfilename", "rawpath"};
constexpr int kRawFilename = 4, kRawPath = 5;

// The index of a member name in kMembers, or -1. Compares whole words, as
// this runs four times per entry.
int memberIndex(std::string_view key) {
    auto is = [&key](std::string_view member) { return std::memcmp(key.data(), member.data(), member.size()) == 0; };
    switch (key.size()) {
        case 8:
            if (is("filename")) return 0;
            if (is("datetime")) return 2;
            break;
        case 4:
            if (is("path")) return 1;
            if (is("size")) return 3;
            break;
        case 11:
            if (is("rawfilename")) return kRawFilename;
            break;
        case 7:
            if (is("rawpath")) return kRawPath;
            break;
        default:
            break;
    }
    return -1;
}

// Bytes that may stand outside a string in JSON: white space, the structure,
// numbers and the letters of true, false and null.
constexpr std::array<bool, 256> kOutsideStrings = [] {
    std::array<bool, 256> t{};
    for (const char c : std::string_view(" \t\r\n{}[],:-+.0123456789eEtrufalsn"))
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// Reads a cache file through simdjson without holding all of it: the array's
// elements are parsed a batch (about 256 KiB) at a time, in one buffer and two
// parsers that stay about that size, so a large file costs little memory
// beyond the entry list it becomes, and a file that is no cache file is told
// by its first batch, however large it is. The parse and the building of the
// list run side by side: while a thread of the reader adds the entries of one
// batch to the list, the next batch is parsed into the other parser. The batch text becomes a document
// by turning the byte before it into "[" and the "," after its last element
// into "]". That "," is the one of the last "},{" in the buffer (as the
// writer puts between elements) where the batch then parses; where it does
// not (white space between the elements, or the "},{" lay inside a string or
// a nested value), it is the last "," between two elements that a scan of the
// JSON structure finds, and a batch cut there that does not parse means the
// file is not valid JSON. An element may take at most kLongestPiece.
class CacheFileReader final {
public:
    CacheFileReader(std::string file, std::string name, const PathMap* map)
        : file_(std::move(file)), name_(std::move(name)), map_(map != nullptr && !map->empty() ? map : nullptr) {}
    ~CacheFileReader() { stopBuilding(); }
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
        IoResult<InputFile> opened = openFileForReading(pathFromText(file_));
        if (!opened.ok()) return opened.status();
        in_ = std::move(opened).value();
        // White space before the array is dropped as it is read.
        std::size_t p = 0;
        for (;;) {
            if (!readMore()) return readError();
            while (p < size_ && isJsonSpace(buf_[p])) ++p;
            if (p < size_ || eof_) break;
            size_ = p = 0;
        }
        if (p == size_ || buf_[p] != '[') {
            // A small file is parsed for the parser's own words; a large one
            // is not read further.
            if (eof_) return parseFrom(p);
            return IoStatus::failure("cache file " + file_ + " does not hold a JSON array");
        }
        start_ = p + 1;
        while (!finished_) {
            if (!eof_ && (size_ - start_ < kBatch || needMore_)) {
                compact();
                if (!readMore()) return readError();
                needMore_ = false;
                continue;
            }
            if (eof_) return parseRest();
            if (IoStatus batch = parseBatch(); !batch.ok()) return batch;
        }
        return {};
    }

    static constexpr std::size_t kBatch = std::size_t{1} << 18;
    static constexpr std::size_t kLongestPiece = std::size_t{16} << 20;
    static constexpr std::size_t npos = std::string_view::npos;

    static bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    IoStatus readError() const {
        const int error = errno;
        return IoStatus::fromErrno("cannot read " + file_, error);
    }

    IoStatus notValid(simdjson::error_code error) const {
        return IoStatus::failure("cache file " + file_ + " is not valid JSON", simdjson::error_message(error));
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
        const std::size_t got = std::fread(buf_.get() + size_, 1, kBatch, in_.get());
        size_ += got;
        if (got < kBatch) {
            if (std::ferror(in_.get())) return false;
            eof_ = true;
        }
        return true;
    }

    // Drops what was parsed, keeping the byte before start_ for the "[".
    void compact() {
        if (start_ <= 1) return;
        const std::size_t shift = start_ - 1;
        std::memmove(buf_.get(), buf_.get() + shift, size_ - shift);
        size_ -= shift;
        start_ = 1;
        dropped_ += shift;
        scanned_ = scanned_ >= shift ? scanned_ - shift : 0;
        lastComma_ = lastComma_ != npos && lastComma_ >= shift ? lastComma_ - shift : npos;
    }

    // Parses the elements of the next batch, or finds that more must be read
    // (needMore_) or that the file ends here.
    IoStatus parseBatch() {
        // The writer's own files cut at "},{"; tried once per place.
        const std::uint64_t at = dropped_ + start_;
        if (at != quickTriedAt_) {
            quickTriedAt_ = at;
            const std::string_view rest(buf_.get() + start_, size_ - start_);
            if (const std::size_t cut = rest.rfind("},{"); cut != npos && !parseUpTo(start_ + cut + 1)) return {};
        }
        scanStructure();
        if (badByte_ != simdjson::SUCCESS) return notValid(badByte_);
        if (closedAt_ != npos) return finishAt(closedAt_);
        if (lastComma_ == npos || lastComma_ < start_) {
            if (size_ - start_ >= kLongestPiece)
                return IoStatus::failure("cache file " + file_ + " holds an element longer than " +
                                         sizeInWords(kLongestPiece));
            needMore_ = true;
            return {};
        }
        if (const simdjson::error_code error = parseUpTo(lastComma_)) return notValid(error);
        return {};
    }

    // Parses the elements from start_ up to the "," at comma as one batch.
    simdjson::error_code parseUpTo(std::size_t comma) {
        buf_[start_ - 1] = '[';
        buf_[comma] = ']';
        simdjson::dom::array batch;
        const simdjson::error_code error =
            freeParser().parse(buf_.get() + start_ - 1, comma - start_ + 2, false).get_array().get(batch);
        buf_[comma] = ',';
        if (error) return error;
        build(batch);
        start_ = comma + 1;
        return simdjson::SUCCESS;
    }

    // Follows the JSON structure from where it stopped to the end of the
    // buffer: the last "," between two elements of the array (lastComma_),
    // the "]" that closes the array (closedAt_), and a byte that JSON does not
    // allow where it stands (badByte_). Starts anew at start_ when the batches
    // cut at "},{" went past it.
    void scanStructure() {
        if (scanned_ < start_) {
            scanned_ = start_;
            depth_ = 1;
            inString_ = escaped_ = false;
        }
        for (; scanned_ < size_; ++scanned_) {
            const auto c = static_cast<unsigned char>(buf_[scanned_]);
            if (inString_) {
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    inString_ = false;
                } else if (c < 0x20) {
                    badByte_ = simdjson::UNESCAPED_CHARS;
                    return;
                }
                continue;
            }
            if (c == '"') {
                inString_ = true;
            } else if (c == '[' || c == '{') {
                ++depth_;
            } else if (c == ']' || c == '}') {
                if (--depth_ == 0) {
                    closedAt_ = scanned_;
                    return;
                }
            } else if (c == ',') {
                if (depth_ == 1) lastComma_ = scanned_;
            } else if (!kOutsideStrings[c]) {
                badByte_ = simdjson::TAPE_ERROR;
                return;
            }
        }
    }

    // The array closes at close, before the end of the file: its last
    // elements are parsed, and only white space may follow.
    IoStatus finishAt(std::size_t close) {
        buf_[start_ - 1] = '[';
        simdjson::dom::array last;
        if (const auto error =
                freeParser().parse(buf_.get() + start_ - 1, close - start_ + 2, false).get_array().get(last))
            return notValid(error);
        build(last);
        finished_ = true;
        std::size_t p = close + 1;
        for (;;) {
            while (p < size_ && isJsonSpace(buf_[p])) ++p;
            if (p < size_) return notValid(simdjson::TRAILING_CONTENT);
            if (eof_) return {};
            size_ = p = 0;
            if (!readMore()) return readError();
        }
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
            return notValid(error);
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
            std::string_view values[6];
            bool seen[6] = {false, false, false, false, false, false};
            if (element.get_object().get(object)) {
                problem = "not an object";
            } else {
                for (const auto field : object) {
                    const int k = memberIndex(field.key);
                    if (k < 0) continue;
                    const bool isString = !field.value.get_string().get(values[k]);
                    seen[k] = isString || k < kRawFilename;
                    if (!isString && k < kRawFilename && problem.empty())
                        problem = "member \"" + std::string(kMembers[k]) + "\" is not a string";
                }
                for (int k = 0; k < 4 && problem.empty(); ++k)
                    if (!seen[k]) problem = "member \"" + std::string(kMembers[k]) + "\" is missing";
            }
            if (!problem.empty()) {
                consoleWarning("read " + name_ + " json failed for " + simdjson::minify(element) + " " + problem);
                ++passedOver_;
                continue;
            }
            // The real bytes of a name or a path that is not UTF-8, where the
            // file carries them and they fit what it shows.
            std::string_view filename = values[0], path = values[1];
            if (seen[kRawFilename] && FileSpec::bytesFromRaw(values[kRawFilename], filename, rawFilename_))
                filename = rawFilename_;
            if (seen[kRawPath] && FileSpec::bytesFromRaw(values[kRawPath], path, rawPath_)) path = rawPath_;
            if (map_ != nullptr) {
                // A folder's entries follow each other: its path is mapped once.
                if (!mappedOnce_ || path != lastPath_) {
                    lastPath_.assign(path);
                    mappedPath_.assign(map_->apply(path, mapScratch_));
                    mappedOnce_ = true;
                }
                path = mappedPath_;
            }
            builder_->add(filename, path, values[3], values[2]);
        }
    }

    std::string file_;
    std::string name_;
    InputFile in_;
    std::unique_ptr<char[]> buf_;
    std::size_t capacity_ = 0;  // without the padding that simdjson reads past the end
    std::size_t size_ = 0;
    std::size_t start_ = 0;      // the first byte not yet parsed; buf_[start_ - 1] is free for "["
    std::uint64_t dropped_ = 0;  // bytes that compact() dropped: buffer positions + dropped_ are file offsets
    bool eof_ = false;
    bool needMore_ = false;
    bool finished_ = false;  // the array closed before the end of the file
    std::uint64_t quickTriedAt_ = ~std::uint64_t{0};
    // The scan of the structure (scanStructure).
    std::size_t scanned_ = 0;
    int depth_ = 1;
    bool inString_ = false;
    bool escaped_ = false;
    std::size_t lastComma_ = npos;
    std::size_t closedAt_ = npos;
    simdjson::error_code badByte_ = simdjson::SUCCESS;
    EntryListBuilder* builder_ = nullptr;
    std::string rawFilename_, rawPath_;  // the building thread's
    const PathMap* map_ = nullptr;
    bool mappedOnce_ = false;
    std::string lastPath_, mappedPath_, mapScratch_;  // the building thread's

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

}  // namespace

std::string fileFor(std::string_view tabName) {
    // A device name gets its first character encoded.
    const bool device = isWindowsDeviceName(tabName);
    bool encode = device || tabName.find("..") != std::string_view::npos;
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
        if (isUnsafe(c) || c == '%' || dotRun || (device && i == 0)) {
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

// Entries of one folder follow each other, so a folder's path is escaped once
// for all of them.
IoStatus write(const std::string& file, const EntryList& list, std::optional<FileIdentity>* written) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    AtomicFileWriter writer(pathFromText(file));
    if (IoStatus opened = writer.open(); !opened.ok()) return opened;
    std::string buffer;
    buffer.reserve(kChunk + 4096);
    buffer += '[';
    FileSpec::JsonPath path;
    for (EntryList::Index i = 0; i < list.size(); ++i) {
        const EntryRef e = list[i];
        if (i == 0 || list.folderOf(i) != list.folderOf(i - 1)) path.assign(e.path);
        if (i > 0) buffer += ',';
        FileSpec::appendJsonObject(buffer, e.filename, path, e.size, e.datetime);
        if (buffer.size() >= kChunk) {
            if (IoStatus status = writer.write(buffer); !status.ok()) return status;
            buffer.clear();
        }
    }
    buffer += ']';
    if (IoStatus status = writer.write(buffer); !status.ok()) return status;
    IoStatus committed = writer.commit();
    if (written != nullptr) *written = writer.identity();
    return committed;
}

ReadOutcome read(const std::string& file, std::string_view tabName, EntryListBuilder& builder, const PathMap* map) {
    CacheFileReader reader(file, std::string(tabName), map);
    ReadOutcome outcome;
    outcome.status = reader.read(builder);
    outcome.passedOver = reader.passedOver();
    return outcome;
}

}  // namespace trovix::cachefile
