/*
 * Reads what a Dialog displays. ShownIn pairs a control's text with the unit label that follows it
 * in the window template. ShownTextJson turns that pair into an object. ShownValuesJson gathers
 * every parameter field shown as text, plus the temperature and board version, into one object.
 */
#include "batch/shown_values.h"

#include "params/parameter_fields.h"
#include "ui/control_ids.h"
#include "ui/window_fields.h"

namespace kelm9d {
namespace {

Json ShownOrNull(const Dialog& window, int id) {
    const ShownText shown = ShownIn(window, id);
    // An empty box is reported as null rather than as an object with empty text.
    return shown.text.empty() ? Json(nullptr) : ShownTextJson(shown);
}

}  // namespace

ShownText ShownIn(const Dialog& window, int id) {
    const auto& controls = window.Template().controls;
    std::string unit;
    // Stopping one before the end means the last control in the template never gets a unit. A unit
    // is taken only when the very next control is unnamed static text.
    for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
        if (controls[i].id == id) {
            const ControlTemplate& next = controls[i + 1];
            unit = next.id == kNoId && next.kind == ControlKind::kStaticText ? next.text : "";
            break;
        }
    }
    return ShownText{window.GetText(id), unit};
}

Json ShownTextJson(const ShownText& shown) {
    Json value = {{"text", shown.text}};
    if (!shown.unit.empty()) {
        value["unit"] = shown.unit;
    }
    return value;
}

Json ShownValuesJson(const Dialog& window) {
    Json fields = Json::object();
    for (const ParameterField& field : ParameterFields()) {
        // Fields whose text control is 0 have no box to read and are skipped. Each remaining field
        // is keyed by its slot name.
        if (const int control = TextControlOf(field); control != 0) {
            fields[field.slot] = ShownTextJson(ShownIn(window, control));
        }
    }
    return {{"fields", fields},
            {"temperature", ShownOrNull(window, idc::kTemperature)},
            {"readBoardVersion", ShownOrNull(window, idc::kProcessor2)}};
}

}  // namespace kelm9d
