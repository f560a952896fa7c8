// The snapshot reader on any bytes as a snapshot file. The header's checksum
// keeps out damage, not intent: whoever can write the file can seal it. So
// the target seals each input as a writer would (the format version, the
// cache file's identity, the file's size, the header's checksum) and the
// reader's structure checks
// alone stand between the bytes and every use of the list.
#include <cstring>
#include <string>

#include "file_index/snapshot.h"
#include "fuzzlist.h"
#include "fuzzsupport.h"

namespace {

// What the seeds were made from (fuzz/make_seeds.cpp writes them so).
constexpr std::string_view kSource = "/fuzz/Docs.json";
constexpr trovix::FileIdentity kIdentity{1234, 1700000000, 5, 7, 11};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trovix;
    using snapshot::Header;
    static const std::filesystem::path file = fuzz::scratchFolder() / "in.snapshot";
    static const std::filesystem::path copy = fuzz::scratchFolder() / "out.snapshot";
    std::string bytes(fuzz::textOf(data, size));
    if (bytes.size() >= sizeof(Header)) {
        Header h;
        std::memcpy(&h, bytes.data(), sizeof h);
        h.version = snapshot::kFormatVersion;
        h.fileSize = bytes.size();
        h.sourceSize = kIdentity.size;
        h.sourceSeconds = kIdentity.mtimeSeconds;
        h.sourceNanoseconds = kIdentity.mtimeNanoseconds;
        h.sourceDevice = kIdentity.device;
        h.sourceInode = kIdentity.inode;
        h.sourceChangeSeconds = kIdentity.ctimeSeconds;
        h.sourceChangeNanoseconds = kIdentity.ctimeNanoseconds;
        h.headerChecksum = snapshot::checksumOf(h);
        std::memcpy(bytes.data(), &h, sizeof h);
    }
    fuzz::writeFile(file, bytes);
    const Entries list = snapshot::read(file, kSource, kIdentity);
    if (!list) return 0;
    fuzz::exercise(list);

    // What a sound snapshot holds can be written again and read back the same.
    FUZZ_CHECK(snapshot::write(copy, *list, kSource, kIdentity).ok());
    const Entries again = snapshot::read(copy, kSource, kIdentity);
    FUZZ_CHECK(again && sameEntries(*list, *again));
    return 0;
}
