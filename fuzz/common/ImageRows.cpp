#include "common/ImageRows.h"

#include "common/HarnessInput.h"

#include "module/partition/PartitionFixtures.h"
#include "module/reserved/ReplacementMapFixtures.h"
#include "module/skip/SkipFixtures.h"
#include "support/Imx28Image.h"
#include "support/LexmarkSetup.h"
#include "support/MtkFileTransImage.h"
#include "support/MtkWctImage.h"
#include "support/Mx51Image.h"
#include "support/NfcImxImage.h"
#include "support/TopBlockImages.h"
#include "support/UbiImageModel.h"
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
    // MTK WCT V306 (185), mode 1: the extended-header record at "Ex-Header Addr" 2000 of
    // its first block (3), crossing from page 0 into page 1, rebuilt per socket.
    rows.push_back({"185 MTK WCT V306", 185, {mtkwct::V306RecordCase().geometry},
                    [](const SchemeGeometry&) { return mtkwct::V306RecordCase(); },
                    [] { return mtkwct::V306RecordDevices(); },
                    [](const SchemeGeometry&) {
                        return Pages{{mtkwct::kRecordBlock, 0}, {mtkwct::kRecordBlock, 1}};
                    }});
    // MTK WCT under FMD 5 (178, "FMD Version" 0x500), mode 3: the map table of physical
    // blocks from byte 1024 of block 0 (pages 0 and 1), the file system's two regions'
    // headers and entry tables (page 0 of blocks 10 and 22); also on the x16 twin of its
    // 300 blocks, where the values are word-swapped.
    rows.push_back({"178 MTK WCT FMD 5", 178,
                    {mtkwct::Fmd5FsCase().s.geometry, mtkwct::Fmd5FsCase(10, true).s.geometry},
                    [](const SchemeGeometry& g) { return mtkwct::Fmd5FsCase(10, g.widthBits == 16).s; },
                    [] { return mtkwct::Fmd5FsDevices(); },
                    [](const SchemeGeometry&) { return Pages{{0, 0}, {0, 1}, {10, 0}, {22, 0}}; }});
    // i.MX28 (281): the FCB (block 0 page 0, its checksum at 12, parity from 524) and the
    // image's DBBT page (block 4 page 0) on blocks of eight pages; on one-page blocks the
    // FCB and the chip-ID page (block 20) the host's signature is put over. Its DBBT is
    // read back at detection 2.
    rows.push_back({"281 i.MX28", imx28::kImx28, {imx28::Small(), imx28::Small(1)},
                    [](const SchemeGeometry& g) {
                        return g.pagesPerBlock == 1 ? imx28::ChipIdSetup("0123456789abcdefghijklmnopqrstuv")
                                                    : imx28::Imx28Setup(imx28::kParts);
                    },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{2, 9, 30, 40}, {6}, {}, {}}};
                        return d;
                    },
                    [](const SchemeGeometry& g) {
                        const bool chipId = g.pagesPerBlock == 1;
                        return Pages{{0, 0}, {chipId ? imx28::kChipIdSector : imx28::kDbbtBlock, 0}};
                    }});
    // Lexmark RBA (222): block 0's page 0 (the header runs put over the image's bytes) and
    // its table page (the entries put over the image's from byte 1024, 0 on 512-byte
    // pages), each coded over what the image gives; the table page is read back.
    rows.push_back({"222 Lexmark RBA", lexmark::kScheme,
                    {Blocks(lexmark::Large(), 128), Blocks(lexmark::Small(), 128)},
                    [](const SchemeGeometry& g) { return lexmark::LexSetup(g); },
                    [] { return repltest::BadOn({{{}, {5, 9}, {5, 127}, {3, 7, 11, 120}}}); },
                    [](const SchemeGeometry& g) { return Pages{{0, 0}, {0, lexmark::TablePage(g)}}; },
                    true});
    // Samsung Windows CE (16): image page 0 (the table block's page 0, its spare copied into
    // every run's spare slots and coded) and the page the scheme reads itself at a window's
    // end (the last page of every block is the next block's page 0), one block a window.
    rows.push_back({"16 Samsung WinCE", 16, {SchemeGeometry{}},
                    [](SchemeGeometry g) {
                        g.pagesPerBlock = 4;
                        bbtest::SchemeSetup s = repltest::SizedSetup(16, g, 2, 2008);
                        s.windowBlocks = 1;
                        return s;
                    },
                    [] { return repltest::BadOn({{{5}, {10, 2047}, {20, 2046}, {}}}); },
                    [](const SchemeGeometry&) { return Pages{{0, 0}, {1, 0}}; },
                    true});
    // Skip_MX31 (134): the boot-table area's first page (signature, the sixteen boot
    // entries' types and blocks) in the fourth block from the top, on 64 blocks of eight
    // pages: the area and the reserve below it are the whole device's rules on fewer blocks.
    rows.push_back({"134 Skip_MX31", topblock::kMx31, {skiptest::Geometry(64, 8, 4)},
                    [](const SchemeGeometry& g) { return topblock::Mx31Setup(g); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{}, {40, 63}, {}, {61}}};
                        return d;
                    },
                    [](const SchemeGeometry& g) { return Pages{{g.blocks - 4, 0}}; }});
    // Skip with DPS (84): the header in page 0 of each of the last four programmed blocks
    // (block numbers, the ascending records), on 64 blocks of two pages.
    rows.push_back({"84 Skip_DPS", topblock::kDps, {skiptest::Geometry(64, 2, 4)},
                    [](const SchemeGeometry& g) { return topblock::DpsSetup(g); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{10, 63}, {}, {61}, {}}};
                        return d;
                    },
                    [](const SchemeGeometry& g) {
                        const std::uint32_t h = topblock::DpsHeaderBlock(g);
                        return Pages{{h, 0}, {h + 1, 0}, {h + 2, 0}, {h + 3, 0}};
                    }});
    // Skip SNS (269): a one-page range at block 3 page 5, which covers pages 5 (zeros:
    // coded) and 6 (blank: left as it is); whether a page is blank decides its code.
    rows.push_back({"269 Skip SNS", skiptest::kSns, {skiptest::SnsGeometry()},
                    [](const SchemeGeometry&) { return skiptest::SnsRangeSetup(); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{}, {2}, {}, {}}};
                        return d;
                    },
                    [](const SchemeGeometry&) { return Pages{{3, 5}, {3, 6}}; }});
    // Skip bad blocks MLC3 (139): the image pages all 0xFF (left out) and the two erased
    // but for one byte (programmed), on x8 and x16 (where the last byte is in the page's
    // second half).
    rows.push_back({"139 Skip MLC3", 139,
                    {skiptest::Geometry(32, 8, 4), skiptest::Geometry(32, 8, 4, 64, 16)},
                    [](const SchemeGeometry& g) { return skiptest::BlankPagesSetup(139, g); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{}, {}, {1}, {}}};
                        return d;
                    },
                    [](const SchemeGeometry&) { return Pages{{0, 3}, {1, 1}, {0, 5}, {0, 6}}; }});
    // Multiple Partition Skip for MLC (153): logical block 1's page 2 all 0xFF (left out),
    // page 3 erased but for its last spare byte.
    rows.push_back({"153 MPF MLC", parttest::kQmpMlc, {parttest::Small()},
                    [](const SchemeGeometry&) { return parttest::ErasedPagesSetup(); },
                    [] {
                        bbtest::SchemeDevices d;
                        d.badBlocks = {{{}, {}, {}, {5}}};
                        return d;
                    },
                    [](const SchemeGeometry&) { return Pages{{1, 2}, {1, 3}}; }});
    // The four UBI partition-image schemes: the header page (count LE32 at 4, the 15-entry
    // table at 0x200, the UBI flags at 0x2F0) in block 0 page 0; the EC pages 282 and 260
    // copy from the image after it (page 1, block 1: 2176 or 2112 bytes a partition); the
    // data block whose bytes 24-27 250 and 253 read as image_seq (block 3, LStart 2 + 1).
    // Two-page blocks as their tests, this device's page size and its 16-bit twin.
    for (const auto& [id, name] : {std::pair<std::uint32_t, const char*>{ubitest::kUbifs, "282 UBIFS"},
                                   {ubitest::kH4xx, "260 H4XX UBIFS"},
                                   {ubitest::kHumax, "250 HUMAX UBI"},
                                   {ubitest::kIp8855e, "253 IP8855E UBI"}}) {
        const std::uint32_t scheme = id;
        rows.push_back({name, scheme, {ubitest::SmallDevice(), ubitest::SmallDeviceX16()},
                        [scheme](const SchemeGeometry& g) {
                            return ubitest::UbiSetup(scheme, g, ubitest::TwoPartitions(), 11, 6);
                        },
                        [] {
                            bbtest::SchemeDevices d;
                            d.badBlocks = {{{}, {5}, {2}, {9, 10}}};
                            return d;
                        },
                        [](const SchemeGeometry&) { return Pages{{0, 0}, {0, 1}, {1, 0}, {3, 0}}; }});
    }
    return rows;
}

} // namespace

const std::vector<ImageRow>& ImageRows() {
    static const std::vector<ImageRow> rows = MakeRows();
    return rows;
}

} // namespace fuzzing
