/*
 * Holds the one Timings value that timings() reads and setTimingsForTests replaces.
 */
#include "main_window/timings.h"

namespace trovix {
namespace {

Timings& current() {
    static Timings t;
    return t;
}

}  // namespace

const Timings& timings() { return current(); }

void setTimingsForTests(const Timings& shorter) { current() = shorter; }

}  // namespace trovix
