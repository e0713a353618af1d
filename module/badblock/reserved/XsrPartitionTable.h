// The XSR partition table the XSR schemes write into their locked control block: up to 31
// numbered groups of host parameters ("Partition %d ID", "... Attribute", "... Start",
// "... Length"), packed as 16-byte records at every bad-block hand-over, and the XSRPARTI
// page that carries them (a signature, a version word, the count, the records, every
// field little-endian). What the schemes differ in (signature, version, the fill after
// the records, how the count is made) comes in as data.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

// How the page's count is made from the groups read.
enum XSR_COUNT_E : u8 {
    XSR_COUNT_STARTS = 0, // 1 + the groups read whose start is not 0
    XSR_COUNT_GROUPS = 1, // the groups read
};

// The fixed part of one scheme's XSRPARTI page.
struct XsrPartiForm {
    u8 signature[8];
    u8 version[4];
    u8 fill; // main-area bytes after the last record
};

class XsrPartitionTable {
public:
    static constexpr u32 kEntries = 31;
    static constexpr u32 kRecordBytes = 16;
    static constexpr u32 kHeaderBytes = 16;

    // The groups in order until the first with a parameter missing: that read's report is
    // made and caught, and the list ends before the group (its values read so far stay,
    // uncounted), with the two event-log lines. The tables are cleared first, so a record
    // the count adds past the groups read holds what that group read and zeros. With
    // `groupLines` each complete group also goes to the debug output. The count by `rule`,
    // at most kEntries.
    void ReadGroups(BadBlockMgr& mgr, XSR_COUNT_E rule, bool groupLines, const ErrorSite& site);
    // The numbered form: "NumOfPartEntry", then the four parameters of partitions 1 to it,
    // all required (a missing one ends the step). A count above kEntries is refused before
    // any partition is read: 553 `Invalid setting for "NumOfPartEntry"`.
    void ReadNumbered(BadBlockMgr& mgr, const ErrorSite& site);

    // The records of the counted partitions. With `convert`, "Partition Table Format start
    // size" (required, read for every record) other than 0 turns Start and Length from
    // bytes into blocks (truncating); without it they are taken as read.
    void Pack(BadBlockMgr& mgr, bool convert, const ErrorSite& site);

    // The page's main area (`mainBytes`): the header, the packed records, then the form's
    // fill.
    void BuildPage(u8* page, u32 mainBytes, const XsrPartiForm& form) const;

    u32 Count() const { return m_partition_num; }
    const u32* Record(u32 j) const { return m_PartRecords[j]; }

    u32 m_dwDevicePartitionID[kEntries] = {};
    u32 m_dwDevicePartitionAttribute[kEntries] = {};
    u32 m_dwDevicePartitionStart[kEntries] = {};
    u32 m_dwDevicePartitionLength[kEntries] = {};
    u8 m_partition_num = 0;
    // ID, Attribute, Start, Length of each record.
    u32 m_PartRecords[kEntries][4] = {};
};

// The forms of the schemes that write the page.
extern const XsrPartiForm kXsrPartiGbbm22; // "XSRPARTI", 00 10 01 00, 0xFF after
extern const XsrPartiForm kXsrPartiAdi;    // "XSRPARTI", 00 00 01 00, 0xFF after
extern const XsrPartiForm kXsrPartiXsr;    // "PARTI" 00 00 00, 00 10 01 00, 0x00 after
