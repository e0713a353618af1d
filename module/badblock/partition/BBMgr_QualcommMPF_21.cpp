/*
 * Reads a partition table from host parameters and places each partition's data through a block
 * map per socket. Initialize loads and checks the table, narrows the program selection, allocates
 * the maps and builds the bad block mark descriptor. Once the bad blocks are known,
 * BadBlocksReadNotify runs the walk over the sockets through MapBlocks, and BlockNumTranslate then
 * answers from the maps.
 */
#include "BBMgr_QualcommMPF_21.h"

#include "PartitionSelection.h"
#include "PartitionWalk.h"
#include "badblock/BBSchemeList.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/CheckedThenMapped.h"
#include "badblock/shared/MarkDescriptor.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

namespace {
const char kFile[] = "..\\BBMgr_QualcommMPF_21";
constexpr u32 kMarkCodes = 64;
// Four partition arrays and four per-socket count arrays.
constexpr u32 kArrays = 8;
} // namespace

BB_SCHEME_FILE(BBMgr_QualcommMPF_21_Register, "Qualcomm Multiple Partition v2.1", 115, kFile,
               BBMgr_QualcommMPF_21::Construct)

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() {
    // Passed as an argument to "%s", so a percent sign in a derived scheme's line is not read as a
    // format.
    ose::dbgprintf("%s", m_pszDtorLine);
    ReleasePartitionArrays();
    BlockMap::Release(m_prog_api_p, m_dwBlockMap);
    MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
}

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_QualcommMPF_21>(p);
}

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitionMap();
}

// The partition count is checked before the old arrays are released, and the header offset before
// the table is read, because Check and DeselectOutsideData both need the offset in blocks.
void BBMgr_QualcommMPF_21::ReadPartitionMap() {
    const char* const file = m_pszFile;
    u32 maxPartitions = 0;
    SFValueGetPrivate("QMP Max Partitions", &maxPartitions, __LINE__, file);
    if (maxPartitions == 0) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file,
                                     "Image Error: Number of Partitions set to 0.");
        return;
    }
    // More partitions than blocks cannot all be placed; the tables would only grow.
    if (maxPartitions > m_dev_blocks) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file,
                                     "Invalid setting for \"QMP Max Partitions\"");
        return;
    }
    SFValueGetPrivate("QMP Data Offset", &m_dwDataOffset, __LINE__, file);
    // A table read again replaces the one before.
    ReleasePartitionArrays();
    m_dwMaxPartitions = maxPartitions;
    AllocatePartitionArrays();

    const u32 blockWords = m_blk_sz_pages * (m_page_size + m_spare_sz_words);
    // The zero test comes first to keep the remainder from dividing by 0. With 64 pages of 1024 +
    // 32 words a block has 67584 words: an offset of 135168 gives 2 header blocks, while 100000 is
    // refused.
    if (blockWords == 0 || m_dwDataOffset % blockWords != 0) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file,
                                     "This algorithm only supports data beginning at a block offset.");
        return;
    }
    m_dwDataOffsetBlks = m_dwDataOffset / blockWords;

    const PartitionTable table = Table();
    Partitions::Read(*this, table, PartitionNames{"QMP Partition", 0}, ErrorSite{__LINE__, file},
                     ErrorSite{__LINE__, file}, m_endRule);
    Partitions::Limits limits;
    limits.headerBlocks = m_dwDataOffsetBlks;
    // A Length beyond the partition's size is reported per socket as a short partition.
    limits.lengthWithinSize = false;
    Partitions::Check(*this, table, limits, ErrorSite{__LINE__, file});
    PartitionSelection::DeselectOutsideData(m_prog_api_p, table, m_dev_blocks, m_dwDataOffsetBlks);
    BlockMap::Allocate(m_prog_api_p, m_dwBlockMap, m_dev_blocks, ErrorSite{__LINE__, file});
    // Built once and kept when the table is read again.
    if (!m_pwSpecialBBmark)
        BuildMarkDescriptor();
}

void BBMgr_QualcommMPF_21::AllocatePartitionArrays() {
    const char* const file = m_pszFile;
    // Computed in 64 bits: at 32 bytes a partition, 134217728 partitions need 4294967296 bytes,
    // which would wrap to 0 in 32 bits. Such a size takes the same error path as a failed
    // allocation.
    const u64 bytes = u64(m_dwMaxPartitions) * kArrays * sizeof(u32);
    u32* block = bytes <= 0xFFFFFFFFu ? static_cast<u32*>(ose::heap_alloc(u32(bytes))) : nullptr;
    if (!block) {
        // A count of 0 matches the null arrays, so IsPartitionUsed answers false without reading
        // them.
        m_dwMaxPartitions = 0;
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file, "Malloc is not successful.");
        return;
    }
    const u32 n = m_dwMaxPartitions;
    m_pdwPartitionStart = block;
    m_pdwPartitionEnd = block + n;
    m_pdwPartitionLength = block + 2 * n;
    m_pdwPartitionSize = block + 3 * n;
    // The count arrays follow the four table arrays. With n = 3, Start takes words 0 to 2, Size 9
    // to 11 and socket 0's counts 12 to 14, 24 words in all; kArrays has to grow if MAX_SOCKET_NUM
    // does.
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
        m_pdwPartitionBadBlks[s] = block + (4 + s) * n;
    for (u32 i = 0; i < kArrays * n; ++i)
        block[i] = 0;
}

void BBMgr_QualcommMPF_21::ReleasePartitionArrays() {
    // Only the first pointer is freed, as the others point into the same block. All are cleared
    // with the count so that none is left dangling.
    ose::heap_free(m_pdwPartitionStart);
    m_pdwPartitionStart = m_pdwPartitionEnd = m_pdwPartitionLength = m_pdwPartitionSize = nullptr;
    for (u32*& counts : m_pdwPartitionBadBlks)
        counts = nullptr;
    m_dwMaxPartitions = 0;
}

// 64 codes: the mark at byte P0 (5 on small x8 pages, else 0) and at the user's byte.
void BBMgr_QualcommMPF_21::BuildMarkDescriptor() {
    const char* const file = m_pszFile;
    const bool x8 = m_dev_word_size == 1;
    const u32 p0 = m_page_size == 512 && x8 ? 5 : 0;
    u32 position = p0;
    // Preset to p0: if the host leaves the value alone, both Set calls below name the same code.
    m_prog_api_p->SFValueGet("BB Mark position", &position);
    if (!MarkDescriptor::WidthSupported(m_prog_api_p, m_dev_word_size, ErrorSite{__LINE__, file}))
        return;
    // The position is in bytes (unless the scheme takes it as a word index); on x16 a
    // code stands for a word.
    const u32 index = x8 || m_bMarkPositionInWords ? position : position / 2;
    // Codes 0 to 62 are accepted, matching the limit of 63 given to Allocate and Set. On x16 with
    // byte positions, 125 becomes code 62 and passes, while 126 becomes 63 and is refused.
    if (index >= kMarkCodes - 1) {
        m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, __LINE__, file,
                                     "Invalid setting for \"BB Mark position\"");
        return;
    }
    m_pwSpecialBBmark =
        MarkDescriptor::Allocate(m_prog_api_p, kMarkCodes, kMarkCodes - 1, ErrorSite{__LINE__, file});
    if (!m_pwSpecialBBmark)
        return;
    const u16 code = x8 ? SPECIAL_BBMARK_LOW_ALL : SPECIAL_BBMARK_WORD_ALL;
    MarkDescriptor::Set(m_pwSpecialBBmark, kMarkCodes - 1, p0, code);
    MarkDescriptor::Set(m_pwSpecialBBmark, kMarkCodes - 1, index, code);
}

void BBMgr_QualcommMPF_21::BlockNumTranslate(u32 logBlk, u32 phys[4]) {
    BlockMap::Translate(m_dwBlockMap, m_dev_blocks, logBlk, phys);
}

int BBMgr_QualcommMPF_21::BadBlocksReadNotify() {
    // The lambda returns nothing, unlike those of the EFS schemes, so the walk hands no result of
    // its own to CheckedThenMapped.
    return CheckedThenMapped(*this, [this] { MapBlocks(); });
}

void BBMgr_QualcommMPF_21::MapBlocks() {
    MapPartitions(nullptr);
}

// The rules carry the header block count, so the walk can allow for image data lying that far
// beyond the device blocks.
void BBMgr_QualcommMPF_21::MapPartitions(PartitionWalkRules::AreaCheck areaCheck) {
    PartitionWalkRules rules{"Not enough blocks in partition %d on DUT%d \n", true, m_dwDataOffsetBlks,
                             ErrorSite{__LINE__, m_pszFile}};
    rules.areaCheck = areaCheck;
    PartitionWalk::MapSockets(*this, Table(), rules, m_dwBlockMap, m_pdwPartitionBadBlks);
}
