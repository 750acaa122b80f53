#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "history/user_and_host.h"

namespace kelm9d {

std::string CurrentUserName() {
    // The account the process runs as, not a variable anyone can set.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr && *found->pw_name != '\0') {
        return found->pw_name;
    }
    return "uid " + std::to_string(::geteuid());
}

std::string CurrentHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "unknown";
    }
    return name;
}

}  // namespace kelm9d
