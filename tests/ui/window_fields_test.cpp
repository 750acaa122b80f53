// The window's rows and the parameter table name each other by text: a
// misspelt name would leave a field out of a file read or a write. The
// window's template takes its labels and units from the table.
#include <gtest/gtest.h>

#include <string>

#include "files/parameter_file.h"
#include "params/parameter_fields.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"
#include "ui/window_fields.h"

namespace kelm9d {
namespace {

TEST(WindowFields, EveryRowAndFileKeyNamesWhatExists) {
    for (const WindowField& row : WindowFields()) {
        if (std::string(row.slot).empty()) {
            continue;  // a status value of the port, not of the record
        }
        EXPECT_NE(FindParameterField(row.slot), nullptr) << row.slot;
    }
    for (const ParameterField& field : ParameterFields()) {
        if (field.onFileRead == FileRead::kKept) {
            continue;
        }
        EXPECT_NE(field.fill, nullptr) << field.slot;
        if (field.onFileRead == FileRead::kFromFile) {
            EXPECT_NE(ParameterFileKeyNamed(field.fileKey), kParameterFileKeyCount)
                << field.slot << " " << field.fileKey;
        }
    }
}

// Each field's box sits between its label and its unit, if any.
TEST(WindowFields, TheTemplateLabelsEveryFieldBoxAsTheTableDoes) {
    const auto& controls = MainDialogTemplate().controls;
    int boxes = 0;
    for (std::size_t i = 1; i < controls.size(); ++i) {
        const ParameterField* field = FieldOfControl(controls[i].id);
        if (field == nullptr || TextControlOf(*field) != controls[i].id) {
            continue;
        }
        ++boxes;
        EXPECT_EQ(controls[i - 1].text, std::string(field->label) + ":") << field->slot;
        const bool unitFollows = i + 1 < controls.size() && controls[i + 1].id == kNoId &&
                                 controls[i + 1].kind == ControlKind::kStaticText;
        EXPECT_EQ(unitFollows ? controls[i + 1].text : "", WindowUnit(*field)) << field->slot;
    }
    EXPECT_EQ(boxes, 19);
    EXPECT_EQ(MainDialogTemplate().Find(idc::kBinning)->text, FindParameterField("binning")->label);
}

}  // namespace
}  // namespace kelm9d
