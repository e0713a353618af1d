/*
 * Fills a caller's partition table from numbered host parameters and checks that the result is a
 * usable layout. Read builds each name with Format, stores the values through the table's pointers
 * and judges every End against the device. Check then works on the filled table alone, testing
 * each used partition by itself and against the earlier ones. The QmpName, ImpName and MmpName
 * functions stand apart from this: they hand out lasting name texts from a static store per
 * family.
 */
#include "PartitionTable.h"

#include <cstdio>

namespace Partitions {

namespace {

constexpr u32 kQmpPartitions = 16;
constexpr u32 kNameBytes = 64;
const char* const kFieldText[4] = {"Start", "End", "Length", "Option"};

// The buffer must hold kNameBytes, as the size is not passed in; longer text is cut there.
// Partition index 0 with firstNumber 1 gives "<prefix> 1 Start".
void Format(char* out, const PartitionNames& names, u32 p, Field field) {
    std::snprintf(out, kNameBytes, "%s %u %s", names.prefix, unsigned(names.firstNumber + p),
                  kFieldText[field]);
}

void Raise(BadBlockMgr& mgr, const ErrorSite& site, const char* msg) {
    mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, msg);
}

} // namespace

namespace {

// A family's 48 texts, formatted once: the schemes keep pointers to them for as long as
// they live.
struct NameTexts {
    char text[kQmpPartitions][3][kNameBytes];
    bool made;
};

// The texts are made on the first call for a family and never rewritten, which keeps pointers
// already handed out valid. The field must be START, END or LENGTH, as no Option text is stored;
// an index of 16 or more gives null.
const char* TableName(NameTexts& t, const char* prefix, u32 p, Field field) {
    if (!t.made) {
        for (u32 i = 0; i < kQmpPartitions; ++i)
            for (int f = START; f <= LENGTH; ++f)
                Format(t.text[i][f], PartitionNames{prefix, 1}, i, Field(f));
        t.made = true;
    }
    return p < kQmpPartitions ? t.text[p][field] : nullptr;
}

} // namespace

const char* QmpName(u32 p, Field field) {
    // Each family needs a store of its own: the prefix is used only when the texts are first made.
    // Static storage starts zeroed, so made begins as false.
    static NameTexts texts;
    return TableName(texts, "QMP Partition", p, field);
}

const char* ImpName(u32 p, Field field) {
    static NameTexts texts;
    return TableName(texts, "IMP Partition", p, field);
}

const char* MmpName(u32 p, Field field) {
    static NameTexts texts;
    return TableName(texts, "MMP Partition", p, field);
}

void Read(BadBlockMgr& mgr, const PartitionTable& table, const PartitionNames& names,
          const ErrorSite& missing, const ErrorSite& site, EndRule endRule, u32* options) {
    char name[kNameBytes];
    for (u32 p = 0; p < table.count; ++p) {
        Format(name, names, p, START);
        mgr.SFValueGetPrivate(name, &table.start[p], missing.line, missing.file);
        Format(name, names, p, END);
        mgr.SFValueGetPrivate(name, &table.end[p], missing.line, missing.file);
        Format(name, names, p, LENGTH);
        mgr.SFValueGetPrivate(name, &table.length[p], missing.line, missing.file);
        if (options) {
            Format(name, names, p, OPTION);
            mgr.SFValueGetPrivate(name, &options[p], missing.line, missing.file);
        }
        // Both ends are inclusive: 10 to 19 gives 10. A Start past its End wraps here and is
        // refused only later, by Check.
        table.size[p] = table.end[p] - table.start[p] + 1;
        // An unused partition may leave its End all ones; a used one must end on the device.
        const bool openEnd = table.end[p] == 0xFFFFFFFF;
        // On a device of 1024 blocks, END_ON_DEVICE accepts an End of 1023 and refuses 1024, while
        // END_UP_TO_DEVICE accepts 1024 and refuses 1025.
        const bool refused = endRule == END_ON_DEVICE
                                 ? !(openEnd && !table.Used(p)) && table.end[p] >= mgr.m_dev_blocks
                                 : !openEnd && table.end[p] > mgr.m_dev_blocks;
        if (refused) {
            Raise(mgr, site, "Partition End Address exceeds device size.");
            return;
        }
    }
}

void Check(BadBlockMgr& mgr, const PartitionTable& table, const Limits& limits, const ErrorSite& site) {
    for (u32 p = 0; p < table.count; ++p) {
        if (!table.Used(p))
            continue;
        // The values are widened to 64 bits so that the sums below cannot wrap and make an
        // oversized partition look small.
        const u64 start = table.start[p], end = table.end[p], length = table.length[p];
        if (start > end) {
            Raise(mgr, site, "Partition Start Address is invalid value.");
            return;
        }
        const bool fitsSize = length <= end - start + 1;
        // Header blocks use up room too: with Start 100, End 109, one header block and Length 10,
        // the data would end at 110 and are refused. Length 0 is let through first because the
        // formula subtracts one.
        const bool endsWithin = length == 0 || start + limits.headerBlocks + length - 1 <= end;
        // Without lengthWithinSize, a Length above the size passes here on purpose, to be reported
        // as a shortage by the scheme's walk.
        if (limits.lengthWithinSize ? !fitsSize || !endsWithin : fitsSize && !endsWithin) {
            Raise(mgr, site, "Partition Length is invalid value.");
            return;
        }
        for (u32 q = 0; q < p; ++q) {
            if (!table.Used(q))
                continue;
            // Inclusive ranges overlap when each starts no later than the other ends: 0-9 and 9-20
            // share block 9, whereas 0-9 and 10-20 do not.
            const bool overlap = table.start[q] <= end && start <= table.end[q];
            if (overlap || (limits.ascending && start < table.start[q])) {
                Raise(mgr, site, "Partitions overlap or are out of order.");
                return;
            }
        }
    }
}

} // namespace Partitions
