#include "common/ParamRows.h"

#include "support/FlashFxReference.h"
#include "support/Gbbm22Model.h"
#include "support/GbbmModel.h"
#include "support/XsrModel.h"

namespace fuzzing {

namespace {

std::vector<ParamRow> MakeRows() {
    std::vector<ParamRow> rows;
    // GBBM2 (33) and GBBM2_UPCB (28): the reserved-area layout, the OS area, the LPCB's place.
    rows.push_back({"33 GBBM2", 33, gbbmmodel::Gbbm2Values(false), {}});
    rows.push_back({"28 GBBM2_UPCB", 28, gbbmmodel::Gbbm2Values(true), {}});
    // The XSR partition groups ("Partition N ID" .. "Length" while a start follows) and the
    // record size, after the layout: 77, 262; 172 with its boot area.
    rows.push_back({"77 GBBM2 PIA", 77, xsrmodel::PiaValues(), {}});
    rows.push_back({"262 GBBM2 XSR", 262, xsrmodel::PiaValues(), {}});
    rows.push_back({"172 ADI XSR", 172, xsrmodel::AdiValues(), {}});
    // GBBM 2.2 (95, 112): "NumOfPartEntry" and the numbered groups, the layout, the EPIA
    // number and size and its two texts (each cut at 252 bytes).
    for (const auto& [id, name] :
         {std::pair<std::uint32_t, const char*>{95, "95 GBBM22 SMD"}, {112, "112 GBBM22 AMAX"}}) {
        ParamRow row{name, id, {}, {}};
        gbbm22model::Epia epia;
        epia.hasInf2 = true;
        epia.inf2 = "EPIA-TWO";
        gbbm22model::Gbbm22Values({}, epia, row.values, row.texts);
        rows.push_back(row);
    }
    // WSP NAND training (148): its two table sizes, which it reads before it checks that the
    // image reaches the table blocks' templates (the pattern image does not: refused there).
    rows.push_back({"148 WSP NAND Training", 148, {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 8}}, {}});
    // Qualcomm v2.1 with FlashFX Pro 4 (279): the partitions and the FlashFX volume's start.
    rows.push_back({"279 QMP FlashFX 4", 279, ffxref::QmpThreeParts(), {}});
    return rows;
}

} // namespace

const std::vector<ParamRow>& ParamRows() {
    static const std::vector<ParamRow> rows = MakeRows();
    return rows;
}

} // namespace fuzzing
