// What the multi-style partition schemes share: sixteen optional partitions given by
// Start, Length and Size ("ALG_MBBS: Partition <n> ..."), each handled by the style its
// index falls in: blocks kept in place with bad ones left out (one-to-one), the same in
// pairs or in groups of blocks, or bad blocks skipped inside the partition's bounds. Per
// socket a flag a block (bad on that socket) and a logical-to-physical map, both in host
// memory; a logical block a socket's map leaves out gets no page there.
#pragma once

#include "PartitionTable.h"
#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

class MbbsPartitions {
public:
    static constexpr u32 kPartitions = 16;

    bool IsPartitionUsed(u32 n) const {
        return n < kPartitions && m_dwPartitionStart[n] != PartitionTable::kUnused;
    }

protected:
    PartitionTable Table() {
        return {m_dwPartitionStart, m_dwPartitionEnd, m_dwPartitionLength, m_dwPartitionSize, kPartitions};
    }

    // Reads the sixteen partitions: Length only after Start was found, Size only after
    // Length; a partition missing any of them is unused (all four fields all ones) and
    // remembers the name it missed. Refuses (553 at the site) a Length above the Size
    // ("Partition size too small for data."), a partition from index 2 on that does not
    // start after the one before ends ("Partition overlap."; an unused one before it
    // counts as ending at the top) and a partition 1 that starts inside partition 0's
    // data. With debugLines each partition's values go to the debug output.
    void ReadPartitions(BadBlockMgr& mgr, const ErrorSite& site, bool debugLines);
    // "ALG_MBBS: BBS <index> partition", `fallback` when absent; above 15 it is refused
    // (553 `Invalid setting for "ALG_MBBS: BBS <index> partition"`).
    u32 ReadBoundary(BadBlockMgr& mgr, u32 index, u32 fallback, const ErrorSite& site);
    // The partitions first..last, which a walk in place needs, must all be in use: 553
    // "Missing parameter: %s" with the first name the first unused one missed (false).
    bool RequireUsed(BadBlockMgr& mgr, u32 first, u32 last, const ErrorSite& site);
    // Partitions first..last kept in place in units of `unit` blocks must keep their last
    // unit on the device (553 "Partition End Address exceeds device size."); with unit 2
    // the Size must be even (553 `Invalid setting for "ALG_MBBS: Partition <n> Size"`).
    bool CheckInPlace(BadBlockMgr& mgr, u32 first, u32 last, u32 unit, const ErrorSite& site);

    // Only the data blocks of each used partition stay selected for programming; the
    // blocks taken out below each partition go to m_dwPad.
    void ApplySelection(BadBlockMgr& mgr);

    // The maps and flag arrays of the sockets that have none yet; a refusal is 553
    // "Malloc is not successful." at the site (false).
    bool AllocateSocketTables(BadBlockMgr& mgr, const ErrorSite& site);
    void ReleaseSocketTables(FlashProgAPI* api);

    // The socket's map cleared and its flags set from its bad-block list.
    void StartSocket(const BadBlockMgr& mgr, int socket);
    // The walks of one socket over partitions first..last. The in-place walks stop at the
    // first partition with no good unit (the line posted, the socket failed); the skip
    // walk reports a short partition and goes on.
    void MapInPlace(BadBlockMgr& mgr, int socket, u32 first, u32 last, u32 unit, bool wholeUnit);
    void MapSkip(BadBlockMgr& mgr, int socket, u32 first, const ErrorSite& assertSite);

    // After the image page is set up: every socket whose map leaves the block out gets a
    // null pointer, per socket.
    void LeaveOutUnmapped(const BadBlockMgr& mgr, u32 blk, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) const;

    u32 m_dwPartitionStart[kPartitions] = {};
    u32 m_dwPartitionEnd[kPartitions] = {};
    u32 m_dwPartitionLength[kPartitions] = {};
    u32 m_dwPartitionSize[kPartitions] = {};
    u8* m_pbBlockBad[MAX_SOCKET_NUM] = {};
    u32 m_dwPad[kPartitions] = {};
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};

private:
    // Which name each unused partition missed: 0 Start, 1 Length, 2 Size.
    u8 m_bMissed[kPartitions] = {};
};
