#include "common/ReadbackRows.h"

#include "module/partition/PartitionFixtures.h"
#include "module/skip/SkipFixtures.h"
#include "support/MixedStyleSetup.h"
#include "support/MpBbtSetup.h"
#include "support/NfcImxImage.h"
#include "support/PageCheckSetups.h"
#include "support/SgTableSetup.h"
#include "support/ZimgSetup.h"

namespace fuzzing {

namespace {

using bbtest::SchemeGeometry;
using bbtest::SchemeSetup;

// The setup's geometry, for a row that runs on its tests' device only.
template <typename Make> ReadbackOnlyRow Row(const char* name, u32 scheme, Make make, bool independent) {
    const SchemeSetup s = make();
    return {name, scheme, {s.geometry}, [make](const SchemeGeometry&) { return make(); }, independent};
}

std::vector<ReadbackOnlyRow> MakeRows() {
    std::vector<ReadbackOnlyRow> rows;
    // BBM ZIMG (75): each socket's table and mirror in page 0 of two of the last four blocks
    // (entries in the main area, "Bbt0"/"1tbB" 01 in the spare), over its partitions; 64
    // blocks of 64 pages and the x16 twin of the tests. A socket's table is its own (a fresh
    // socket beside programmed ones is failed alone).
    rows.push_back({"75 BBM ZIMG",
                    zimg::kZimg,
                    {zimg::Geometry(),
                     [] {
                         bbtest::SchemeGeometry g = zimg::Geometry();
                         g.widthBits = 16;
                         g.mainWords = 1024;
                         g.spareWords = 64;
                         return g;
                     }()},
                    [](const bbtest::SchemeGeometry& g) { return zimg::ZimgSetup(zimg::kParts, g); },
                    true});
    // MP BBT with 12BitECC (302): page checks of pages 0 and 1 of every block (the factory
    // mark at byte 512, the table marks BB BB on blocks 1 and 2), layout L on 128 blocks.
    // Not independent: one socket without its table marks withholds every socket's map.
    rows.push_back({"302 MP BBT with 12BitECC",
                    mpbbt::kScheme,
                    {mpbbt::Geometry(128)},
                    [](const bbtest::SchemeGeometry& g) { return mpbbt::MpSetup(mpbbt::kLayoutL, 5, g); },
                    false});
    // Each socket's table in page 0 of the table partition's data blocks, RS-checked; the
    // tables count only when every active socket's copy checks, else the marks are read
    // on all: one socket's pages decide the others'.
    rows.push_back(Row(
        "156 Mixed style MPF", mixedtest::kMixed, [] { return mixedtest::TableReadBackSetup(); }, false));
    // Header and table pages of both copies in pages 0-3 (303: 0-1) of the last two
    // blocks; a socket reads its own, a fresh one among programmed ones fails alone.
    rows.push_back(Row(
        "272 Skip SG BBT MPF V2", sgtest::kSgV2, [] { return sgtest::V2Setup(sgtest::kSgV2, 64); }, true));
    rows.push_back(Row(
        "303 Skip SG BBT MPF V2 2PBBT", sgtest::kSgV2Two,
        [] { return sgtest::V2Setup(sgtest::kSgV2Two, 64); }, true));
    // BCH-4 table and mirror on the top good blocks: taken only when each active socket
    // has one, else every socket's marks are read.
    rows.push_back(Row(
        "249 MBBS BCH4", parttest::kMbbsBch4, [] { return parttest::Bch4Setup(); }, false));
    // The NFC table family beside 173's image row: 270's table and mirror in the reserve's
    // two highest good blocks, 234's Hamming-coded and 220's Reed-Solomon chunk layouts,
    // 252's four table blocks.
    rows.push_back(Row(
        "270 GMPF NFC IMX27 BBT", nfcimx::kImx27,
        [] {
            return nfcimx::NfcSetup(nfcimx::kImx27, {{0, 9, 8}, {10, 19, 8}});
        },
        true));
    rows.push_back(Row(
        "234 MPF MECC", nfcimx::kMecc,
        [] {
            return nfcimx::MpfSetup(nfcimx::kMecc, {{0, 9, 8}, {56, 63, 2}});
        },
        true));
    rows.push_back(Row(
        "220 GMPF NFC IMX35 BBT", nfcimx::kImx35,
        [] {
            return nfcimx::MpfSetup(nfcimx::kImx35, {{0, 9, 8}, {56, 63, 2}});
        },
        true));
    rows.push_back(Row(
        "252 GMPF NFC IMX25 BBT", nfcimx::kImx25,
        [] {
            return nfcimx::MpfSetup(nfcimx::kImx25, {{0, 9, 8}, {56, 63, 2}});
        },
        true));
    // Page checks whose marks sit in the page: each socket's verdict from its own bytes.
    rows.push_back(Row(
        "184 MPF Uboot", nfcimx::kUboot, [] { return nfcimx::UbootPageCheckSetup(); }, true));
    // 219 on 60 blocks, not its tests' 64: four checks a block would make 256 calls a scan,
    // and the fuzzer's 8-bit edge counters, wrapping at 256, would see none of them.
    rows.push_back(Row(
        "219 QMP with Special BB Mark", pagecheck::kQmpMainAreaMark,
        [] {
            SchemeGeometry g = pagecheck::MainAreaGeometry();
            g.blocks = 60;
            return pagecheck::MainAreaMarkSetup({}, g);
        },
        true));
    rows.push_back(Row(
        "290 Skip MTK8636", pagecheck::kMtk8636, [] { return pagecheck::Mtk8636Setup(); }, true));
    return rows;
}

} // namespace

const std::vector<ReadbackOnlyRow>& ReadbackOnlyRows() {
    static const std::vector<ReadbackOnlyRow> rows = MakeRows();
    return rows;
}

} // namespace fuzzing
