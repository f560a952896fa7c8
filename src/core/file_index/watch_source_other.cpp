#include <limits>

#include "file_index/watch.h"

// Where the system has no watching of its own in trovix (neither Linux nor
// Windows), tabs are not watched: they are kept current by the update at
// start and by refresh.
namespace trovix {

WatchBudget& WatchBudget::process() {
    // Never destroyed: tabs may give watches back while the process ends.
    static WatchBudget* const budget = new WatchBudget(std::numeric_limits<std::size_t>::max());
    return *budget;
}

std::unique_ptr<WatchSource> WatchSource::make() { return nullptr; }

}  // namespace trovix
