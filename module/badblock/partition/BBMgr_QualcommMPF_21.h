// "Qualcomm Multiple Partition v2.1": the partition placement of the sixteen-partition
// scheme with the number of partitions a host parameter, partition parameters numbered
// from 0, and an image that starts with a header of whole blocks which is never
// programmed: every partition's data lie that many blocks further into the image.
#pragma once

#include "BBMgr_Qualcomm.h"
#include "PartitionTable.h"
#include "PartitionWalk.h"

class BBMgr_QualcommMPF_21 : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_QualcommMPF_21() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    // The hand-over maps through this: a variant with its own walk overrides it alone.
    virtual void MapBlocks();
    bool IsPartitionUsed(u32 n) const {
        return n < m_dwMaxPartitions && m_pdwPartitionStart[n] != PartitionTable::kUnused;
    }

    // The table as Initialize read it (a composite checks its partitions against its own
    // division of the device).
    PartitionTable Table() const {
        return {m_pdwPartitionStart, m_pdwPartitionEnd, m_pdwPartitionLength, m_pdwPartitionSize,
                m_dwMaxPartitions};
    }

protected:
    // The map's parameters, checks, selection, maps and descriptor, after the base set-up.
    void ReadPartitionMap();
    // The walk over every socket, with a scheme's own check of each partition before the
    // shortage test (none: null).
    void MapPartitions(PartitionWalkRules::AreaCheck areaCheck);

    // The partition and count arrays are one kernel-heap block, m_pdwPartitionStart its start.
    u32* m_pdwPartitionStart = nullptr;
    u32* m_pdwPartitionEnd = nullptr;
    u32* m_pdwPartitionLength = nullptr;
    u32* m_pdwPartitionSize = nullptr;
    u32* m_pdwPartitionBadBlks[MAX_SOCKET_NUM] = {};
    u16* m_pwSpecialBBmark = nullptr;
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};
    u32 m_dwMaxPartitions = 0;
    u32 m_dwDataOffset = 0;     // bus words of image before the first device block
    u32 m_dwDataOffsetBlks = 0; // the same in blocks
    // The line the destructor writes; a scheme built on this one writes its own.
    const char* m_pszDtorLine = "BBMgr_QualcommMPF_21: dtor\n";
    // The file the errors name; a scheme built on this one names its own.
    const char* m_pszFile = "..\\BBMgr_QualcommMPF_21";
    // Which partition Ends the reading refuses; the rest are left to the walk.
    Partitions::EndRule m_endRule = Partitions::END_ON_DEVICE;
    // "BB Mark position" on x16 devices: a byte position (code P / 2) or a word index.
    bool m_bMarkPositionInWords = false;

private:
    void AllocatePartitionArrays();
    void ReleasePartitionArrays();
    void BuildMarkDescriptor();
};
