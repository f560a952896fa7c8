#pragma once

#include <QIcon>

namespace trovix {

// One of the window's icons (resources/icons/<name>.svg) with every size the
// build rendered of it, so that Qt draws the size asked for, or the next larger
// one on a dense screen, without scaling up.
[[nodiscard]] QIcon trovixIcon(const char* name);

}  // namespace trovix
