// The streaming cache file reader on any bytes as a tab's cache file. What
// it reads must survive every use of a list, and come back the same after it
// is written out and read again.
#include "file_index/cachefile.h"
#include "fuzzlist.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trovix;
    fuzz::quietConsole();
    static const std::string in = (fuzz::scratchFolder() / "in.json").string();
    static const std::string out = (fuzz::scratchFolder() / "out.json").string();
    fuzz::writeFile(in, fuzz::textOf(data, size));

    EntryListBuilder builder;
    if (!cachefile::read(in, "Fuzz", builder).status.ok()) return 0;
    const Entries list = builder.finish();
    fuzz::exercise(list);

    FUZZ_CHECK(cachefile::write(out, *list).ok());
    EntryListBuilder again;
    const cachefile::ReadOutcome reread = cachefile::read(out, "Fuzz", again);
    FUZZ_CHECK(reread.status.ok() && reread.passedOver == 0);
    FUZZ_CHECK(sameEntries(*list, *again.finish()));
    return 0;
}
