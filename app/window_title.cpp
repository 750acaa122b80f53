/*
 * Builds the title suffix that names where the wire trace is written.
 */
#include "app/window_title.h"

namespace kelm9d {

std::string TraceTitleSuffix(const std::string& target) {
    return " \u2014 trace: " + (target == "-" ? std::string("standard error") : target);
}

}  // namespace kelm9d
