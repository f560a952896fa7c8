#pragma once

namespace trovix {

// How long the window's timed steps wait. The program always runs with these
// values; a test shortens them through setTimingsForTests, so that it does
// not sit out waits that it does not check.
struct Timings {
    // From a view's first showing to its first search (the field's text).
    int firstSearchMs = 500;
    // LiveTab: changes are gathered this long before they are applied.
    int gatherMs = 1000;
    // LiveTab: the cache file and snapshot are rewritten after this long
    // without changes.
    int quietMs = 3000;
    // The window's place and size, and the list's column shares, are written
    // this long after they last changed (a drag makes many changes).
    int saveDelayMs = 500;
};

[[nodiscard]] const Timings& timings();
// For tests only: the timings of views and LiveTabs made from now on.
void setTimingsForTests(const Timings& shorter);

}  // namespace trovix
