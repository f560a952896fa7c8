#pragma once

// What the list targets do with a list that a reader handed out: every
// text, every order and a search read once, so that a list whose arrays do
// not hold together shows under the sanitizers.
#include "file_index/entrylist.h"

namespace trovix::fuzz {

// Reads every entry's texts and folder, every order (checking that each is
// a permutation of the entries), and runs a search over the list.
void exercise(const Entries& list);

}  // namespace trovix::fuzz
