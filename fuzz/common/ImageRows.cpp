#include "common/ImageRows.h"

#include "common/HarnessInput.h"

#include "support/Mx51Image.h"
#include "support/V310Image.h"

namespace fuzzing {

namespace {

using bbtest::SchemeGeometry;
using Pages = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

std::vector<ImageRow> MakeRows() {
    std::vector<ImageRow> rows;
    // V310: the IM file's header, image table and control information (block 0 pages 0-2),
    // the file-system region's header and entry list (block 14 page 0).
    rows.push_back({"232 V310", v310::kScheme, {SchemeGeometry{}, X16Twin()},
                    [](const SchemeGeometry& g) { return v310::FixtureSetup(v310::FixtureLayout(), g); },
                    [] { return v310::FixtureDevices(); },
                    [](const SchemeGeometry&) { return Pages{{0, 0}, {0, 1}, {0, 2}, {14, 0}}; }});
    // Skip_MX51: the control block's four pages (signature, boot entries) in image block
    // 60 and the BADT table page template in block 12, on its 4096 + 224-byte device.
    rows.push_back({"177 Skip_MX51", mx51::kMx51, {mx51::Mx51Geometry()},
                    [](const SchemeGeometry& g) { return mx51::Mx51Setup(g); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{}, {3, 63}, {11, 61, 62}, {}}};
                        return d;
                    },
                    [](const SchemeGeometry& g) {
                        const std::uint32_t c = g.blocks - 4;
                        return Pages{{c, 0}, {c, 1}, {c, 2}, {c, 3}, {12, 0}};
                    }});
    return rows;
}

} // namespace

const std::vector<ImageRow>& ImageRows() {
    static const std::vector<ImageRow> rows = MakeRows();
    return rows;
}

} // namespace fuzzing
