#include "common/ReadbackRows.h"

#include "support/MpBbtSetup.h"
#include "support/ZimgSetup.h"

namespace fuzzing {

namespace {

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
    return rows;
}

} // namespace

const std::vector<ReadbackOnlyRow>& ReadbackOnlyRows() {
    static const std::vector<ReadbackOnlyRow> rows = MakeRows();
    return rows;
}

} // namespace fuzzing
