/*
 * Reads numbered groups of host parameters into four parallel tables, packs them into four-word
 * records and lays those out as a page. The steps share m_partition_num: ReadGroups or
 * ReadNumbered sets it, Pack fills that many records from the tables, and BuildPage writes that
 * many. So the order is read, Pack, BuildPage; a page built before Pack would carry the new count
 * with the old records.
 */
#include "badblock/reserved/XsrPartitionTable.h"

#include "ByteOrder.h"
#include "platform/ose.h"

#include <cstdio>
#include <cstring>

// The signature is spelled as single characters because eight letters fill the field, and a C++
// string literal would need a ninth element for its terminator.
const XsrPartiForm kXsrPartiGbbm22 = {{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'}, {0x00, 0x10, 0x01, 0x00}, 0xFF};
const XsrPartiForm kXsrPartiAdi = {{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'}, {0x00, 0x00, 0x01, 0x00}, 0xFF};
const XsrPartiForm kXsrPartiXsr = {{'P', 'A', 'R', 'T', 'I', 0x00, 0x00, 0x00}, {0x00, 0x10, 0x01, 0x00}, 0x00};

namespace {

constexpr u32 kName = 40;
constexpr u32 kLine = 200;

// The index k ties these names to the tables[4] arrays below and to the word order in Pack, so all
// of them must change together.
const char* const kGroupNames[4] = {"Partition %d ID", "Partition %d Attribute", "Partition %d Start",
                                    "Partition %d Length"};

} // namespace

void XsrPartitionTable::ReadGroups(BadBlockMgr& mgr, XSR_COUNT_E rule, bool groupLines, const ErrorSite& site) {
    std::memset(m_dwDevicePartitionID, 0, sizeof m_dwDevicePartitionID);
    std::memset(m_dwDevicePartitionAttribute, 0, sizeof m_dwDevicePartitionAttribute);
    std::memset(m_dwDevicePartitionStart, 0, sizeof m_dwDevicePartitionStart);
    std::memset(m_dwDevicePartitionLength, 0, sizeof m_dwDevicePartitionLength);
    u32* const tables[4] = {m_dwDevicePartitionID, m_dwDevicePartitionAttribute, m_dwDevicePartitionStart,
                            m_dwDevicePartitionLength};
    // n doubles as the flag for "nothing missing yet": a failed read sets it to i, which ends the
    // outer loop as well and leaves exactly the number of complete groups.
    u32 n = kEntries;
    for (u32 i = 0; i < kEntries && n == kEntries; ++i) {
        for (u32 k = 0; k < 4; ++k) {
            char name[kName];
            // Names count from 1 and the tables from 0, so i = 0 reads "Partition 1 ID".
            std::snprintf(name, sizeof name, kGroupNames[k], int(i + 1));
            if (!mgr.SFValueGetCaught(name, &tables[k][i], site.line, site.file)) {
                n = i;
                break;
            }
        }
        if (n == kEntries && groupLines)
            ose::dbgprintf("m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
                           "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
                           int(i), unsigned(m_dwDevicePartitionID[i]), unsigned(m_dwDevicePartitionAttribute[i]),
                           unsigned(m_dwDevicePartitionStart[i]), unsigned(m_dwDevicePartitionLength[i]));
    }
    // With all 31 groups present nothing is posted to the event log.
    if (n < kEntries) {
        char line[kLine];
        std::snprintf(line, sizeof line, "Partition info number is %d \n", int(n));
        mgr.m_prog_api_p->EventLogPost(line);
        // No group read: the line shows zeros.
        const u32 last = n ? n - 1 : 0;
        const bool any = n != 0;
        // The number printed is one-based: after three complete groups it shows 3, with the values
        // from index 2.
        std::snprintf(line, sizeof line,
                      "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                      int(n), any ? unsigned(m_dwDevicePartitionID[last]) : 0u,
                      any ? unsigned(m_dwDevicePartitionAttribute[last]) : 0u,
                      any ? unsigned(m_dwDevicePartitionStart[last]) : 0u,
                      any ? unsigned(m_dwDevicePartitionLength[last]) : 0u);
        mgr.m_prog_api_p->EventLogPost(line);
    }
    u32 count = n;
    // Starts of 0, 0x10 and 0x20 give 1 + 2 = 3, the groups read; starts of 0x10, 0x20 and 0x30
    // give 4, so the record at index 3 is counted too.
    if (rule == XSR_COUNT_STARTS) {
        count = 1;
        for (u32 j = 0; j < n; ++j)
            if (m_dwDevicePartitionStart[j] != 0)
                ++count;
        // Every start non-zero would give one record more than the table holds.
        if (count > kEntries)
            count = kEntries;
    }
    m_partition_num = u8(count);
    ose::dbgprintf("m_partition_num = %d\n", int(m_partition_num));
}

void XsrPartitionTable::ReadNumbered(BadBlockMgr& mgr, const ErrorSite& site) {
    static const char kCount[] = "NumOfPartEntry";
    u32 count = 0;
    mgr.SFValueGetPrivate(kCount, &count, site.line, site.file);
    // This check must come before the loop, which indexes the tables up to count - 1; 31 is
    // accepted, and 0 reads no partition and leaves an empty table.
    if (count > kEntries) {
        // Static, so the text outlives this frame when the report unwinds it.
        static char message[64];
        std::snprintf(message, sizeof message, "Invalid setting for \"%s\"", kCount);
        return mgr.m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, site.line, site.file, message);
    }
    u32* const tables[4] = {m_dwDevicePartitionID, m_dwDevicePartitionAttribute, m_dwDevicePartitionStart,
                            m_dwDevicePartitionLength};
    for (u32 i = 0; i < count; ++i)
        for (u32 k = 0; k < 4; ++k) {
            char name[kName];
            std::snprintf(name, sizeof name, kGroupNames[k], int(i + 1));
            mgr.SFValueGetPrivate(name, &tables[k][i], site.line, site.file);
        }
    m_partition_num = u8(count);
}

void XsrPartitionTable::Pack(BadBlockMgr& mgr, bool convert, const ErrorSite& site) {
    for (u32 j = 0; j < m_partition_num; ++j) {
        // The conversion works on this copy and the tables keep the values as read, so packing
        // again at the next hand-over doesn't divide twice.
        u32* r = m_PartRecords[j];
        r[0] = m_dwDevicePartitionID[j];
        r[1] = m_dwDevicePartitionAttribute[j];
        r[2] = m_dwDevicePartitionStart[j];
        r[3] = m_dwDevicePartitionLength[j];
        if (!convert)
            continue;
        u32 bytes = 0;
        mgr.SFValueGetPrivate("Partition Table Format start size", &bytes, site.line, site.file);
        if (bytes != 0) {
            // With 64 pages of 2048 words of 1 byte a block is 0x20000 bytes, so a Start of
            // 0x50000 becomes block 2.
            const u32 blockBytes = mgr.m_blk_sz_pages * mgr.m_page_size * mgr.m_dev_word_size;
            r[2] /= blockBytes;
            r[3] /= blockBytes;
        }
    }
}

// The caller's page must hold 16 + 16 * count bytes, 512 for a full table, since mainBytes bounds
// only the fill.
void XsrPartitionTable::BuildPage(u8* page, u32 mainBytes, const XsrPartiForm& form) const {
    // The fill goes first because the header and records overwrite its beginning.
    std::memset(page, form.fill, mainBytes);
    std::memcpy(page, form.signature, sizeof form.signature);
    std::memcpy(page + 8, form.version, sizeof form.version);
    StoreLE32(page + 12, m_partition_num);
    // Record 1 begins at byte 32, so its Start lies at byte 40.
    for (u32 j = 0; j < m_partition_num; ++j)
        for (u32 k = 0; k < 4; ++k)
            StoreLE32(page + kHeaderBytes + j * kRecordBytes + 4 * k, m_PartRecords[j][k]);
}
