#include "BBMgr_HarmanMPF_V2.h"

#include "QmpMarkDescriptor.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

#include <cstdio>

namespace {
const char kFile[] = "..\\BBMgr_HarmanMPF_V2";
// Partition numbers from here on carry a valid page count.
constexpr u32 kFirstCountedIndex = 4;
} // namespace

BB_SCHEME_FILE(BBMgr_HarmanMPF_V2_Register, "Harman Multiple Partition V2 style", 221, kFile,
               BBMgr_HarmanMPF_V2::Construct)

BBMgr_HarmanMPF_V2::~BBMgr_HarmanMPF_V2() {
    ose::dbgprintf("BBMgr_HarmanMPF_V2: dtor\n");
}

BadBlockMgr* BBMgr_HarmanMPF_V2::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_HarmanMPF_V2>(p);
}

const QmpSchemeBase::SchemeRules& BBMgr_HarmanMPF_V2::Rules() const {
    static const SchemeRules rules{kFile, "Not enough blocks in partition %d on DUT%d \n", QMP_NAMES, false,
                                   false};
    return rules;
}

void BBMgr_HarmanMPF_V2::ReadSchemeParameters() {
    m_dwUsedPartitions = 0;
    while (m_dwUsedPartitions < kPartitions && IsPartitionUsed(m_dwUsedPartitions))
        ++m_dwUsedPartitions;
    for (u32 p = kFirstCountedIndex; p < m_dwUsedPartitions; ++p) {
        char name[48];
        std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", unsigned(p + 1));
        SFValueGetPrivate(name, &m_dwPartitionValidPageCnt[p], __LINE__, kFile);
    }
}

void BBMgr_HarmanMPF_V2::BuildMarkDescriptor() {
    m_pwSpecialBBmark = QmpMarkDescriptor::Build(*this, 64, ErrorSite{__LINE__, kFile});
}

// In the last data block of a counted partition, the pages past its valid page count
// (counted from the partition's first data page) get no data: the engine programs them on
// no socket.
void BBMgr_HarmanMPF_V2::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                     ImagePageInfo& window) {
    mode = DATA_MODE_SHARED;
    for (u32 p = kFirstCountedIndex; p < m_dwUsedPartitions; ++p) {
        const u32 length = m_dwPartitionLength[p];
        if (length == 0 || blk != m_dwPartitionStart[p] + length - 1)
            continue;
        const u32 validInLast = m_dwPartitionValidPageCnt[p] - (length - 1) * m_blk_sz_pages;
        if (page > validInLast && page < m_blk_sz_pages) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                data[s] = nullptr;
            return;
        }
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}

