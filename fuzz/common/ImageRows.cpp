#include "common/ImageRows.h"

#include "common/HarnessInput.h"

#include "module/partition/PartitionFixtures.h"
#include "support/MtkFileTransImage.h"
#include "support/MtkWctImage.h"
#include "support/Mx51Image.h"
#include "support/NfcImxImage.h"
#include "support/V310Image.h"

namespace fuzzing {

namespace {

using bbtest::SchemeGeometry;
using Pages = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

SchemeGeometry Blocks(SchemeGeometry g, std::uint32_t blocks) {
    g.blocks = blocks;
    g.maxBad = 8;
    return g;
}

std::vector<ImageRow> MakeRows() {
    std::vector<ImageRow> rows;
    // V310: the IM file's header, image table and control information (block 0 pages 0-2),
    // the file-system region's header and entry list (block 14 page 0).
    rows.push_back({"232 V310", v310::kScheme, {SchemeGeometry{}, X16Twin()},
                    [](const SchemeGeometry& g) { return v310::FixtureSetup(v310::FixtureLayout(), g); },
                    [] { return v310::FixtureDevices(); },
                    [](const SchemeGeometry&) { return Pages{{0, 0}, {0, 1}, {0, 2}, {14, 0}}; },
                    false,
                    // Its marks are checked on every block at power-up and power-down: read
                    // back on 120 blocks (the fixture reaches block 107). Not 128: two checks
                    // a block make 256 calls a scan, and the fuzzer's 8-bit edge counters,
                    // wrapping at 256, would see none of the check's code run.
                    {Blocks(SchemeGeometry{}, 120), Blocks(X16Twin(), 120)}});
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
    // MTK file transfer: the file system's slot table (LE32 slot numbers, ascending) in
    // the image block after the regions' table blocks, on its two-page blocks.
    rows.push_back({"99 MTK File Trans", mtkfile::kScheme, {mtkfile::Geometry(800)},
                    [](const SchemeGeometry&) { return mtkfile::ThreeRegions(); },
                    [] { return mtkfile::ThreeRegionDevices(); },
                    [](const SchemeGeometry&) { return Pages{{mtkfile::kSlotBlock, 0}}; }});
    // MPF DaVinci: the boot signature in page 0 of image block 1 (bytes 1-3), an in-place
    // partition and a skipped one.
    rows.push_back({"284 MPF DaVinci", 284, {parttest::Small()},
                    [](const SchemeGeometry& g) { return parttest::PartSetup(284, {{0, 9, 10}, {10, 19, 8}}, g); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{}, {1}, {12}, {3, 15}}};
                        return d;
                    },
                    [](const SchemeGeometry&) { return Pages{{1, 0}}; }});
    // NFC i.MX (173): the table template ("Bbt0" 01 FF) in page 0 of the device's last
    // block, over which each socket's table page is built; its table partition at the top.
    rows.push_back({"173 NFC i.MX", nfcimx::kImx, {nfcimx::Small()},
                    [](const SchemeGeometry& g) { return nfcimx::NfcSetup(nfcimx::kImx, {{0, 9, 8}, {60, 63, 0}}, g); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{}, {63}, {62, 63}, {5}}};
                        return d;
                    },
                    [](const SchemeGeometry& g) { return Pages{{g.blocks - 1, 0}}; }});
    // MTK WCT (178): the slot table (count and slots, LE32) at "Map Table Offset", page 0 of
    // the block after the region's table block, in feature mode 3.
    rows.push_back({"178 MTK WCT", 178, {mtkwct::SelectionCase().geometry},
                    [](const SchemeGeometry&) { return mtkwct::SelectionCase(); },
                    [] { return mtkwct::SelectionDevices(); },
                    [](const SchemeGeometry&) { return Pages{{23, 0}}; }});
    return rows;
}

} // namespace

const std::vector<ImageRow>& ImageRows() {
    static const std::vector<ImageRow> rows = MakeRows();
    return rows;
}

} // namespace fuzzing
