// Throughput of the schemes' check codes: every named set on one unit (a 512-byte sector,
// or the unit its scheme codes) and on a full 2048 + 128-byte page as its scheme covers
// it, table-driven beside bit-serial.
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/FileSystemCodes.h"
#include "badblock/codes/ReservedAreaCodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// 2176 bytes. Run hands each pass a pointer into a row of pages laid end to end, so a pass has to
// stay within this many bytes: from the last page, a longer read would leave the buffer.
constexpr u32 kPage = 2048 + 128;

// One pass over a buffer of kPage bytes; returns the bytes the code covered.
using Pass = std::function<u32(const u8* page, u8* out, CODE_FORM_E form)>;

// One row of the results. name becomes part of the benchmark's name, and each of the two passes
// returns its own byte count, so throughput compares fairly between a short unit and a whole page.
struct Set {
    const char* name;
    Pass unit;
    Pass page;
};

// Runs the code count times, stride bytes apart. Each call writes to the same out, so only the
// last sector's code remains there. bytes is never passed to the code; it only sets the count
// returned, so it has to agree with the length the code itself reads. With (4, 528, 512) the
// sectors start at 0, 528, 1056 and 1584 and 2048 bytes are reported.
u32 Sectors(u32 count, u32 stride, u32 bytes, const u8* page, u8* out, CODE_FORM_E form,
            const std::function<void(const u8*, u8*, CODE_FORM_E)>& code) {
    for (u32 s = 0; s < count; ++s)
        code(page + s * stride, out, form);
    return count * bytes;
}

std::vector<Set> Sets() {
    using Code = std::function<void(const u8*, u8*, CODE_FORM_E)>;
    // Codes that return their value put its low byte into out, which is enough to make the result
    // used. With this 4-byte code the page pass makes 2176 / 4 = 544 calls.
    const Code tools4 = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(tools_calculate_ecc(d, 4, f)); };
    const Code palm = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(calc_crc(d, 512, f)); };
    const Code dps = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(make_ecc_256word(d, f)); };
    // Two codes per unit: 512 data bytes, then the 3 bytes right behind them, hence the 515 bytes
    // counted.
    const Code mx31 = [](const u8* d, u8* o, CODE_FORM_E f) {
        o[0] = u8(make_ecc_512byte(d, f));
        o[1] = u8(make_ecc_3byte(d + 512, f));
    };
    const Code effsCrc = [](const u8* d, u8* o, CODE_FORM_E f) {
        o[0] = u8(CalculateECC_Page63_CRC32(d, 512, f));
    };
    const Code effsEcc = [](const u8* d, u8* o, CODE_FORM_E f) {
        o[0] = u8(CalculateECC_SpareArea(d, 512, f));
    };
    const Code pantech = [](const u8* d, u8* o, CODE_FORM_E f) { shm_gen_ecc520(d, o, f); };
    const Code avaya = [](const u8* d, u8* o, CODE_FORM_E f) { bch_ecc(d, 512, o, 13, 8, f); };
    // The bit-serial form goes through bch_ecc with the same arguments as the avaya code above, so
    // those two bit-serial rows time the same call. The table form also pays for initialize_BCH on
    // every sector.
    const Code btss = [](const u8* d, u8* o, CODE_FORM_E f) {
        if (f == CODE_FORM_BIT_SERIAL) {
            bch_ecc(d, 512, o, 13, 8, f);
            return;
        }
        codeparams code; // a fresh record per sector, as the scheme does
        decparams dec;
        initialize_BCH(&code, &dec);
        bch_compute_checks(&code, d, o);
    };
    const Code ecc13 = [](const u8* d, u8* o, CODE_FORM_E f) { Ecc_13B_BCH(d, o, 515, f); };
    const Code sns = [](const u8* d, u8* o, CODE_FORM_E f) { iGenBch(d, o, f); };
    const Code crc16 = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(BtssCrc16(d, 512, f)); };
    const Code rs520 = [](const u8* d, u8* o, CODE_FORM_E f) { Rs520Checks(d, o, f); };
    const Code gen3 = [](const u8* d, u8* o, CODE_FORM_E f) {
        o[0] = u8(HammingCode(kEccGen3Placement, d, 512, f));
    };
    // The reserved-area schemes' table-page codes.
    const Code sixByte = [](const u8* d, u8* o, CODE_FORM_E f) { ECC_Monahans_6BYTE(d, o, 1, f); };
    const Code bootRom = [](const u8* d, u8* o, CODE_FORM_E f) { CalBootRomEcc(d, o, f); };
    const Code atmel = [](const u8* d, u8* o, CODE_FORM_E f) { ECC_Monahans_2_3BByte(d, o, f); };
    const Code brcm = [](const u8* d, u8* o, CODE_FORM_E f) { nand_calculate_ecc_BRCM(d, o, f); };
    // The copy has to come first, because Rs528ChunkParity takes o as input as well as output. The
    // unit is therefore 512 + 6 = 518 bytes.
    const Code rs528 = [](const u8* d, u8* o, CODE_FORM_E f) {
        std::copy(d + 512, d + 518, o); // the chunk's spare bytes 0-5 in, 6-15 out
        Rs528ChunkParity(d, o, f);
    };
    const Code rba4bcm = [](const u8* d, u8* o, CODE_FORM_E f) { Rba4BcmSectorCode(d, o, f); };
    // w is local to the lambda, so its low byte is moved into out, the buffer Run keeps alive for
    // the optimizer.
    const Code lexmark = [](const u8* d, u8* o, CODE_FORM_E f) {
        u32 w;
        GenerateECCandCRC_512(d, &w, o, f);
        o[1] = u8(w);
    };
    const Code motorola = [](const u8* d, u8* o, CODE_FORM_E f) { ECC_Hamming_3BYTE(d, o, 1, f); };
    const Code bch12 = [](const u8* d, u8* o, CODE_FORM_E f) { Bch12Parity(d, o, f); };

    // The closure holds its own copy of the code, so it stays valid after Sets returns and the
    // named lambdas are gone. A stride of 0 is fine with a count of 1, since only offset 0 is
    // used.
    auto one = [](u32 bytes, Code c) {
        return [=](const u8* p, u8* o, CODE_FORM_E f) { return Sectors(1, 0, bytes, p, o, f, c); };
    };
    auto many = [](u32 count, u32 stride, u32 bytes, Code c) {
        return [=](const u8* p, u8* o, CODE_FORM_E f) { return Sectors(count, stride, bytes, p, o, f, c); };
    };
    return {
        // Management code words over 128 bytes; a table block's page has a code word for
        // every 4-byte address.
        {"tools_calculate_ecc",
         [](const u8* p, u8* o, CODE_FORM_E f) {
             o[0] = u8(tools_calculate_ecc(p, 128, f));
             return 128u;
         },
         many(kPage / 4, 4, 4, tools4)},
        {"calc_crc", one(512, palm),
         [](const u8* p, u8* o, CODE_FORM_E f) {
             // One code over the whole main area, not four sector codes, so this row shows how the
             // cost scales with length.
             o[0] = u8(calc_crc(p, 2048, f));
             return 2048u;
         }},
        {"make_ecc_256word", one(512, dps), many(4, 528, 512, dps)},
        {"make_ecc_512byte+3byte", one(515, mx31), many(4, kPage / 4, 515, mx31)},
        {"CalculateECC_Page63_CRC32", one(512, effsCrc),
         [](const u8* p, u8* o, CODE_FORM_E f) {
             // Skips the first 8 bytes and ends with the main area: 8 + 2040 = 2048.
             o[0] = u8(CalculateECC_Page63_CRC32(p + 8, 2040, f));
             return 2040u;
         }},
        {"CalculateECC_SpareArea", one(512, effsEcc),
         [](const u8* p, u8* o, CODE_FORM_E f) {
             o[0] = u8(CalculateECC_SpareArea(p, 2048, f));
             return 2048u;
         }},
        {"shm_gen_ecc520", one(520, pantech), many(4, 528, 520, pantech)},
        {"bch_ecc", one(512, avaya), many(4, 512, 512, avaya)},
        {"bch_compute_checks", one(512, btss), many(4, 512, 512, btss)},
        {"Ecc_13B_BCH", one(515, ecc13), many(4, 528, 515, ecc13)},
        {"iGenBch", one(1033, sns), many(2, 1056, 1033, sns)},
        {"BtssCrc16", one(512, crc16),
         [](const u8* p, u8* o, CODE_FORM_E f) {
             o[0] = u8(BtssCrc16(p, 2020, f));
             return 2020u;
         }},
        {"Rs520Checks", one(512, rs520), many(4, 528, 512, rs520)},
        {"EccGen3", one(512, gen3), many(4, 512, 512, gen3)},
        // The reserved-area schemes' table-page codes.
        {"ECC_Monahans_6BYTE", one(512, sixByte), many(4, 512, 512, sixByte)},
        {"CalBootRomEcc", one(2080, bootRom), one(2080, bootRom)},
        {"ECC_Monahans_2_3BByte", one(512, atmel), many(4, 512, 512, atmel)},
        {"nand_calculate_ecc_BRCM", one(521, brcm),
         [](const u8* p, u8* o, CODE_FORM_E f) {
             // The page entry writes into the spare area: a copy of the page each pass.
             static u8 page[kPage];
             // p is const and its page comes round again in later passes, so the parity goes into
             // a scratch copy. The copy is part of the measured time.
             std::copy(p, p + kPage, page);
             BrcmPageParity(page, 2048, page + 2048, 128, f);
             // One byte taken back from the scratch page's spare area puts a result of the call
             // into out.
             o[0] = page[2048 + 9];
             return 4 * 521u;
         }},
        {"Rs528ChunkParity", one(518, rs528), many(4, 528, 518, rs528)},
        {"Rba4BcmSectorCode", one(521, rba4bcm), many(4, 512, 521, rba4bcm)},
        {"GenerateECCandCRC_512", one(512, lexmark), one(512, lexmark)},
        {"ECC_Hamming_3BYTE", one(512, motorola), many(4, 512, 512, motorola)},
        {"Bch12Parity", one(518, bch12), many(4, 538, 518, bch12)},
        {"ByteSum32",
         [](const u8* p, u8* o, CODE_FORM_E) {
             // ByteSum32 takes no form, so the table and bit-serial rows of this set do identical
             // work.
             o[0] = u8(ByteSum32(p, 340));
             return 340u;
         },
         [](const u8* p, u8* o, CODE_FORM_E) {
             // The table page's sums: its two tables, the header and the spare bytes.
             o[0] = u8(ByteSum32(p + 32, 340) + ByteSum32(p + 372, 680) + ByteSum32(p, 28) +
                       ByteSum32(p + 2048, 126));
             // 1174 bytes in all. The header is at 0 to 27, the first table at 32 to 371, the
             // second follows directly at 372 to 1051, and the spare bytes are at 2048 to 2173.
             return 340u + 680 + 28 + 126;
         }},
    };
}

// Does for FileSystemSets what the local helper one does inside Sets. c arrives by reference but
// is captured by value, so the returned pass does not depend on the caller's lambda.
Pass One(u32 bytes, const std::function<void(const u8*, u8*, CODE_FORM_E)>& c) {
    return [=](const u8* p, u8* o, CODE_FORM_E f) { return Sectors(1, 0, bytes, p, o, f, c); };
}

Pass Many(u32 count, u32 stride, u32 bytes, const std::function<void(const u8*, u8*, CODE_FORM_E)>& c) {
    return [=](const u8* p, u8* o, CODE_FORM_E f) { return Sectors(count, stride, bytes, p, o, f, c); };
}

// The file-system schemes' sets: a sector (or the unit the scheme codes) and the page as
// the scheme covers it.
std::vector<Set> FileSystemSets() {
    using Code = std::function<void(const u8*, u8*, CODE_FORM_E)>;
    const Code dcl = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(DclEccGenerate(d, 512, f)); };
    // ECC_GenM takes the output before the data, the reverse of its neighbours.
    const Code genM = [](const u8* d, u8* o, CODE_FORM_E f) { ECC_GenM(o, d, 0, f); };
    const Code adi = [](const u8* d, u8* o, CODE_FORM_E f) { XsrAdiEcc(d, o, 1, f); };
    const Code rfs = [](const u8* d, u8* o, CODE_FORM_E f) { XsrRfsEcc(d, o, f); };
    const Code swEcc = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(NANDCalcSwEcc(d, 512, f)); };
    // Called with 32 bytes but counted as 512 in the list below, the size of the padded area.
    const Code tagEcc = [](const u8* d, u8* o, CODE_FORM_E f) { NANDCalcTagEcc(d, 32, o, f); };
    const Code spareGen = [](const u8* d, u8* o, CODE_FORM_E f) { ECC_SpareGen(d, o, f); };
    // The second code runs after stm_ecc_gen, so byte 3 of out ends up holding its value whatever
    // the first call left there.
    const Code stm = [](const u8* d, u8* o, CODE_FORM_E f) {
        stm_ecc_gen(d, o, 512, f);
        o[3] = stm_afm_lp1617(d, f);
    };
    // The page pass makes five 512-byte calls, and 5 * 512 = 2560 would overrun the page. A stride
    // of 416 makes the blocks overlap instead: they start at 0, 416, 832, 1248 and 1664, and the
    // last ends exactly at 2176.
    const Code pocketMory = [](const u8* d, u8* o, CODE_FORM_E f) { PocketMoryBch(d, 512, o, f); };
    const Code bch8 = [](const u8* d, u8* o, CODE_FORM_E f) { Bch8SectorParity(d, o, f); };
    const Code ieee = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(Crc32Ieee(d, 512, f)); };
    const Code ubi = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(UbiHdrCrc(d, 60, f)); };
    const Code word = [](const u8* d, u8* o, CODE_FORM_E f) { o[0] = u8(crc32word(d, 512, f)); };
    // 127 words of 4 bytes are the 508 bytes counted below. The form is ignored, so both rows time
    // the same sum.
    const Code sum = [](const u8* d, u8* o, CODE_FORM_E) { o[0] = u8(WordSum32LE(d, 127)); };

    return {
        {"DclEccGenerate", One(512, dcl), Many(4, 512, 512, dcl)},
        {"ECC_GenM", One(512, genM), Many(4, 512, 512, genM)},
        {"XsrAdiEcc", One(512, adi), Many(4, 512, 512, adi)},
        {"XsrRfsEcc", One(512, rfs), Many(4, 512, 512, rfs)},
        {"NANDCalcSwEcc", One(512, swEcc), Many(4, 512, 512, swEcc)},
        // A header page: four sector codes and the tag ECC over the padded tag area.
        {"NANDCalcTagEcc", One(512, tagEcc),
         [=](const u8* p, u8* o, CODE_FORM_E f) {
             Sectors(4, 512, 512, p, o, f, swEcc);
             tagEcc(p + 2048, o, f);
             // 2560 bytes, more than the page holds, because the tag area counts at its padded
             // size.
             return 4 * 512u + 512u;
         }},
        {"ECC_SpareGen", One(6, spareGen), Many(1, 0, 6, spareGen)},
        {"stm_ecc_gen", One(512, stm), Many(4, 512, 512, stm)},
        // Four sectors and the spare bytes' own 512-byte block.
        {"PocketMoryBch", One(512, pocketMory), Many(5, 416, 512, pocketMory)},
        {"Bch8SectorParity", One(512, bch8), Many(4, 512, 512, bch8)},
        {"Crc32Ieee", One(512, ieee),
         [](const u8* p, u8* o, CODE_FORM_E f) {
             o[0] = u8(Crc32Ieee(p, 2048, f));
             return 2048u;
         }},
        {"UbiHdrCrc", One(60, ubi), Many(1, 0, 60, ubi)},
        // The ZIMG block head is a whole block; a page's worth stands for it here.
        {"crc32word", One(512, word),
         [](const u8* p, u8* o, CODE_FORM_E f) {
             o[0] = u8(crc32word(p, 2048, f));
             return 2048u;
         }},
        {"WordSum32LE", One(508, sum), Many(4, 512, 508, sum)},
    };
}

// Times one pass in one form. The byte total comes from what the pass returns, so the throughput
// is per byte covered by the code, not per page.
void Run(benchmark::State& state, const Pass& pass, CODE_FORM_E form) {
    // Random pages, a different one each pass: the same bytes over and over would let the
    // branch predictor learn the bit-serial forms' data-dependent branches.
    constexpr u32 kPages = 64;
    // The fixed seed gives every benchmark and every run the same pages, so the table and
    // bit-serial rows work on equal data.
    std::mt19937 rng(2176u);
    std::vector<u8> pages(kPages * kPage);
    for (u8& b : pages)
        b = u8(rng());
    // The codes are not told this size, so a code added to the sets must write at most 32 bytes.
    u8 out[32];
    u64 bytes = 0;
    u32 n = 0;
    for (auto _ : state) {
        // When n wraps at 2^32 the page order carries on unbroken, since 64 divides 2^32.
        bytes += pass(&pages[(n++ % kPages) * kPage], out, form);
        // Together with ClobberMemory this makes the compiler treat out as read, so it cannot drop
        // the code's work.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// Initialising this constant is what registers the benchmarks, during static initialisation; its
// value carries nothing.
const int kRegistered = [] {
    std::vector<Set> sets = Sets();
    for (Set& s : FileSystemSets())
        sets.push_back(std::move(s));
    // Four benchmarks per set: unit and page, each in both forms.
    for (const Set& s : sets)
        for (CODE_FORM_E form : {CODE_FORM_TABLE, CODE_FORM_BIT_SERIAL}) {
            const std::string suffix = form == CODE_FORM_TABLE ? "/table" : "/bit-serial";
            // Names come out like Codes/calc_crc/unit/table. The library keeps its own copies of
            // the name, the pass and the form, so the temporary string and the local sets may go.
            benchmark::RegisterBenchmark((std::string("Codes/") + s.name + "/unit" + suffix).c_str(), Run,
                                         s.unit, form);
            benchmark::RegisterBenchmark((std::string("Codes/") + s.name + "/page" + suffix).c_str(), Run,
                                         s.page, form);
        }
    return 0;
}();

} // namespace
