// Opening a file or an address in the desktop's viewer for it (xdg-open), as the shell's "open".
//
// The viewer is started without a shell, the target as its one argument, so nothing in the target
// is interpreted. Any thread.
#pragma once

#include <string>

namespace Platform {

// 0 when the viewer started; an errno value when it could not be (ENOENT: no xdg-open), or EINVAL
// for an empty target or one beginning with "-" (it would read as an option). Viewers started
// earlier are reaped here once they have ended.
[[nodiscard]] int ShellOpen(const std::string& target);

}  // namespace Platform
