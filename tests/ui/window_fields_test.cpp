// The window's rows and the parameter table name each other by text: a
// misspelt name would leave a field out of a file read or a write.
#include <gtest/gtest.h>

#include <string>

#include "files/parameter_file.h"
#include "params/parameter_fields.h"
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

}  // namespace
}  // namespace kelm9d
