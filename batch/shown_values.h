// What the window shows in a box, with the unit printed after it: the values
// `read` reports beside the raw slots, and the named values of the batch
// host's reports.
#pragma once

#include <string>

#include "batch/report_json.h"
#include "platform/dialog/dialog.h"

namespace kelm9d {

struct ShownText {
    std::string text;
    std::string unit;  // empty where the window shows none
};

// The text of the control `id` and the unit after it: the unnamed text that
// follows it in the window's template.
[[nodiscard]] ShownText ShownIn(const Dialog& window, int id);

// `{"text": ..., "unit": ...}`, the unit only where there is one.
[[nodiscard]] Json ShownTextJson(const ShownText& shown);

// The batch host's named values: `fields` (each field the window shows as
// text, by the name of its record member), `temperature` and
// `readBoardVersion` (null while their boxes are empty).
[[nodiscard]] Json ShownValuesJson(const Dialog& window);

}  // namespace kelm9d
