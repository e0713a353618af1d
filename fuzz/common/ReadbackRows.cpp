#include "common/ReadbackRows.h"

namespace fuzzing {

namespace {

std::vector<ReadbackOnlyRow> MakeRows() {
    std::vector<ReadbackOnlyRow> rows;
    return rows;
}

} // namespace

const std::vector<ReadbackOnlyRow>& ReadbackOnlyRows() {
    static const std::vector<ReadbackOnlyRow> rows = MakeRows();
    return rows;
}

} // namespace fuzzing
