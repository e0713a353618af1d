#include "BadBlockMgr.h"
#include "ByteOrder.h"

#include "LM_Phapi.h"
#include "badblock/shared/SkipWalk.h"
#include "platform/ose.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kFile[] = "..\\BadBlockMgr";
// The framework's skip service reports a placement beyond the device only for sockets
// still in the run.
const SkipWalkSite kSkipSite = {1164, kFile, SKIP_CHECK_ACTIVE_SOCKETS};

// Event-log texts longer than this are posted in pieces.
constexpr std::size_t kEvtLogPiece = 85;
// Buffers of the messages built from host-supplied names and numbers.
constexpr std::size_t kMsgBuf = 100;
constexpr std::size_t kSizeMsgBuf = 200;

// Appends to the text in buf (capacity cap, terminated); never writes past cap, so a
// long list or a long name is cut rather than overrunning the buffer.
__attribute__((format(printf, 3, 4))) void AppendF(char* buf, std::size_t cap, const char* format, ...) {
    std::size_t used = std::strlen(buf);
    if (used + 1 >= cap)
        return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf + used, cap - used, format, ap);
    va_end(ap);
}

const char* SpareAreaName(u32 value) {
    switch (value) {
    case 0:
        return "unused";
    case 1:
        return "enabled";
    case 2:
        return "ecc";
    case 3:
        return "ecc linux";
    case 4:
        return "update ecc field";
    case 5:
        return "ecc imx31";
    default:
        return "unkonw option";
    }
}

// The host's image size text: an unsigned decimal number. Held in 64 bits and saturated,
// so an image of 4 GiB or more is never taken for a small one.
u64 ParseImageSize(const char* text) {
    u64 value = 0;
    if (!text)
        return 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        u64 next = value * 10 + u64(*c - '0');
        if (next / 10 != value)
            return ~u64(0);
        value = next;
    }
    return value;
}

} // namespace

const char* BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

// --- Construction and destruction ---

BadBlockMgr::BadBlockMgr(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords,
                         u32 spareWords, FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart,
                         u32 dieAreaEnd, u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
    : m_dev_blocks(devBlocks), m_img_blocks(imgBlocks), m_die_area_start(dieAreaStart),
      m_die_data_start(dieDataStart), m_dev_max_data_size(devMaxDataSize), m_die_area_end(dieAreaEnd),
      m_die_data_end(dieDataEnd), m_blk_sz_pages(pagesPerBlock), m_page_size(mainWords),
      m_mainarea_sz_words(mainWords), m_spare_sz_words(spareWords), m_page_sz_words(mainWords + spareWords),
      m_mainarea_sz_bytes(mainWords * widthBits / 8), m_spare_sz_bytes(spareWords * widthBits / 8),
      m_full_page_sz_bytes(u32(widthBits / 8) * (mainWords + spareWords)),
      m_page_sz_bytes(u32(widthBits / 8) * (mainWords + spareWords)), m_dev_word_size(widthBits / 8),
      m_dev_width_bits(widthBits), m_prog_spare_area(0), m_blk_bad_max(maxBad), m_needed_good_blk_start(0),
      m_needed_good_blk_size(0), m_initialized(false), m_prog_api_p(api), m_blk_bad_tbl{},
      m_blk_bad_nums(nullptr), m_blk_bad_listed{}, m_blk_bad_found{}, m_bbmark_offset(bbMarkOffset),
      m_post_info_cnt(0), m_blk_bad_capacity(0) {}

BadBlockMgr::~BadBlockMgr() {
    ose::dbgprintf("BadBlockMgr: dtor\n");
    FreeLists();
    // The hardware layer keeps the registered scheme only for reference; it must not
    // outlive the object.
    if (LM_Phapi::m_BBMgr_p == this)
        LM_Phapi::m_BBMgr_p = nullptr;
}

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E) {
    return LM_Phapi::AlignedBufGet(u32(size));
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) {
    if (p)
        LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::operator delete(void* p) {
    if (p)
        LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(this);
}

void BadBlockMgr::Error(u32 code, u16 line, const char* msg) {
    if (m_prog_api_p)
        m_prog_api_p->ExceptionThrow(code, line, kFile, msg);
    else
        LM_Phapi::ExceptionThrow(code, line, kFile, msg);
}

void BadBlockMgr::FreeLists() {
    for (BadBlkTable*& list : m_blk_bad_tbl) {
        ose::heap_free(list);
        list = nullptr;
    }
    ose::heap_free(m_blk_bad_nums);
    m_blk_bad_nums = nullptr;
    m_blk_bad_capacity = 0;
}

void BadBlockMgr::AllocateLists() {
    // A second Initialize starts from fresh lists rather than leaking the first ones.
    FreeLists();
    u32 entries = m_blk_bad_max + 1;
    for (BadBlkTable*& list : m_blk_bad_tbl)
        list = static_cast<BadBlkTable*>(ose::heap_alloc(entries * u32(sizeof(BadBlkTable))));
    m_blk_bad_nums = static_cast<u32*>(ose::heap_alloc(entries * u32(sizeof(u32))));
    for (BadBlkTable* list : m_blk_bad_tbl) {
        if (!list || !m_blk_bad_nums) {
            // No list to report bad blocks into: the scheme cannot run.
            FreeLists();
            Error(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
            return;
        }
    }
    for (BadBlkTable* list : m_blk_bad_tbl)
        std::memset(list, 0, entries * sizeof(BadBlkTable));
    std::memset(m_blk_bad_nums, 0, entries * sizeof(u32));
    m_blk_bad_capacity = entries;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        m_blk_bad_listed[i] = 0;
        m_blk_bad_found[i] = 0;
    }
}

// --- Slots with bodies of their own ---

void BadBlockMgr::Initialize() {
    u32 value = 0;
    m_needed_good_blk_start = m_prog_api_p->SFValueGet(m_spec_func_needed_good_blk_start, &value) ? value : 0;
    value = 0;
    m_needed_good_blk_size = m_prog_api_p->SFValueGet(m_spec_func_needed_good_blk_size, &value) ? value : 0;
    // In 64 bits: a start near 2^32 must not wrap the sum below the device size.
    if (u64(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks) {
        Error(ALG_ERR_CONFIG_E, 560, "NeededGoodBlock area exceeds device size.");
        return;
    }

    // With the base word counts the engine always writes and reads the spare area.
    m_prog_spare_area = 1;

    value = 0;
    if (m_prog_api_p->SFValueGet(m_spec_func_spare_area_type, &value)) {
        char line[kMsgBuf];
        std::snprintf(line, sizeof line, "Spare Area settings = %s", SpareAreaName(value));
        m_prog_api_p->EventLogPost(line);
        ose::dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has "
                       "other handling\n");
    }
    ose::dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    AllocateLists();
    m_post_info_cnt = 0;
    m_initialized = true;
    LM_Phapi::EnsureInitialized();
    LM_Phapi::m_BBMgr_p = this;
}

u32 BadBlockMgr::NumWordsProgPerPageGet(u32, u32) {
    return m_prog_spare_area ? m_page_size + m_spare_sz_words : m_page_size;
}

// Through the virtual program count, so a scheme that changes only that one changes both.
u32 BadBlockMgr::NumWordsReadPerPageGet(u32 blk, u32 page) {
    return NumWordsProgPerPageGet(blk, page);
}

void BadBlockMgr::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_SHARED;
    const u64 pageBytes = m_page_sz_bytes;
    const u64 offset = (u64(blk) * m_blk_sz_pages + page) * pageBytes;
    const u64 imageBytes = u64(m_img_blocks) * m_blk_sz_pages * pageBytes;
    if (offset >= imageBytes || (blk > NumBlocksProgGet() && blk > NumBlocksReadGet()) ||
        page > m_blk_sz_pages) {
        Error(ALG_ERR_ADDR_RANGE_E, 993, nullptr);
        return;
    }
    // The window holds image bytes from beg_addr on (low 32 bits). Checked as offsets
    // into the window rather than as pointers, so a page that lies before the window
    // (its offset wraps) is refused like one beyond it.
    const u32 inWindow = u32(offset) - window.beg_addr;
    const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(window.beg_data_p);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(window.end_data_p);
    if (end < beg || u64(inWindow) + pageBytes > u64(end - beg) + 1) {
        Error(ALG_ERR_ADDR_RANGE_E, 1003, nullptr);
        return;
    }
    u8* p = window.beg_data_p + inWindow;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        data[i] = p;
}

// A page read back lands where the image holds it, whatever the scheme's own page data.
void BadBlockMgr::PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) {
    DATA_MODE_E mode = DATA_MODE_SHARED;
    u8* data[MAX_SOCKET_NUM] = {};
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    dest = data[0];
}

int BadBlockMgr::ReportBadBlock(u16 socketMask, u32 blk) {
    if (!m_initialized) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1243, kFile, "not intialized");
        return 0;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!(socketMask & (1u << i)))
            continue;
        // One entry more than the limit is kept so that an excess shows.
        if (m_blk_bad_listed[i] <= m_blk_bad_max && m_blk_bad_listed[i] < m_blk_bad_capacity) {
            m_blk_bad_tbl[i][m_blk_bad_listed[i]].blk_num = blk;
            ++m_blk_bad_listed[i];
        }
        ++m_blk_bad_found[i];
    }
    return 0;
}

int BadBlockMgr::ReportBackBadBlock(u8*) {
    return 0;
}

void BadBlockMgr::NewDevicesNotify() {
    if (!m_initialized) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 684, kFile, "not intialized");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        std::memset(m_blk_bad_tbl[i], 0, m_blk_bad_capacity * sizeof(BadBlkTable));
        m_blk_bad_listed[i] = 0;
        m_blk_bad_found[i] = 0;
    }
}

int BadBlockMgr::BadBlocksReadNotify() {
    return AcceptanceCheck(true);
}

int BadBlockMgr::AcceptanceCheck(bool blockZeroFails) {
    int result = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 skt = SocketNumChange(u32(i) + 1);
        char msg[kMsgBuf];
        msg[0] = '\0';
        if (m_blk_bad_listed[i] > m_blk_bad_max) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%d, need:%d blocks", int(skt),
                          int(m_blk_bad_listed[i] + 1));
            m_blk_bad_listed[i] = m_blk_bad_max;
        } else {
            const u32 listed = ListedBadBlocks(i);
            for (u32 e = 0; e < listed; ++e) {
                const u32 b = m_blk_bad_tbl[i][e].blk_num;
                if (b == 0 && !blockZeroFails)
                    continue; // the scheme judges block 0 itself, inside the required-good area too
                if (b == 0) {
                    std::snprintf(msg, sizeof msg, "Block 0 is bad on Skt%d", int(skt));
                    break;
                }
                if (b >= m_needed_good_blk_start && b - m_needed_good_blk_start < m_needed_good_blk_size) {
                    std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%d",
                                  int(skt));
                    break;
                }
            }
        }
        if (msg[0] == '\0')
            continue;
        m_prog_api_p->EventLogPost(msg);
        if (m_prog_api_p->MisCompare(AlgorithmTypes::READ, u8(1u << i), 0, 1) == 0)
            result = 1;
    }
    return result;
}

void BadBlockMgr::NewImageDataNotify() {}

void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_info_cnt;
    u32 mostListed = 0;
    for (u32 listed : m_blk_bad_listed)
        if (listed > mostListed)
            mostListed = listed;
    const u32 bufLen = 8 * mostListed + 60;
    const u16 active = ::ActiveDUTMaskGet();

    char* msg = static_cast<char*>(ose::heap_alloc(bufLen));
    if (!msg) {
        // A full kernel heap must not turn the bad-block report into a write through null.
        Error(ALG_ERR_CONFIG_E, __LINE__, "Malloc is not successful.");
        return;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        std::memset(msg, 0, bufLen);
        AppendF(msg, bufLen, "Skt%d bad blocks= ", int(SocketNumChange(u32(i) + 1)));
        if (!(active & (1u << i))) {
            AppendF(msg, bufLen, "<disabled> ");
        } else {
            AppendF(msg, bufLen, "<%2d>", int(m_blk_bad_found[i]));
            if (m_blk_bad_found[i] > m_blk_bad_listed[i])
                AppendF(msg, bufLen, " found(only %2d listed)", int(m_blk_bad_listed[i]));
            const u32 listed = ListedBadBlocks(i);
            for (u32 e = 0; e < listed; ++e) {
                if (std::strlen(msg) + 6 >= bufLen) {
                    // The report does not return; the buffer goes back first.
                    ose::heap_free(msg);
                    ExcErrorMsg(ALG_ERR_INTERNAL_E, 742, kFile, "assert failed: strlen(msg)+6 < buf_len");
                    return;
                }
                AppendF(msg, bufLen, " %d,", int(m_blk_bad_tbl[i][e].blk_num));
            }
        }
        if (bufLen > kEvtLogPiece)
            MgrLogMsg(msg, int(bufLen));
        else
            m_prog_api_p->EventLogPost(msg);
    }
    ose::heap_free(msg);
}

int BadBlockMgr::GetBlocksToMarkBad(int*, u32**, u8*, int*) {
    return 2;
}

void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, u32**) {}

int BadBlockMgr::FillBadBlocksWithZeros() {
    return 0;
}

int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() {
    return 0;
}

void BadBlockMgr::BlockNumTranslate_Skip(u32 logBlk, u32 phys[4], u32 startBlk) {
    SkipWalk(*this, logBlk, phys, startBlk, kSkipSite);
}

void BadBlockMgr::BBMgr_SwapEndian(u8* src, u32 count, u8* dst, u8 widthBits) {
    if (!dst)
        dst = src;
    // A null source with a destination would be read through; it is refused the same way.
    if (!src) {
        Error(ALG_ERR_CONFIG_E, 1055, "wrong parameters 1\n");
        return;
    }
    if (widthBits == 0)
        widthBits = u8(8 * m_dev_word_size);
    if (count == 0)
        count = m_page_sz_bytes;
    switch (widthBits) {
    case 8:
        if (dst != src)
            std::memmove(dst, src, count);
        break;
    case 16:
        if (count % 2) {
            Error(ALG_ERR_CONFIG_E, 1076, "wrong parameters A\n");
            return;
        }
        for (u32 k = 0; k < count; k += 2) {
            const u8 b0 = src[k], b1 = src[k + 1];
            dst[k] = b1;
            dst[k + 1] = b0;
        }
        break;
    case 32:
        if (count % 4) {
            Error(ALG_ERR_CONFIG_E, 1089, "wrong parameters A\n");
            return;
        }
        for (u32 k = 0; k < count; k += 4) {
            const u8 b0 = src[k], b1 = src[k + 1], b2 = src[k + 2], b3 = src[k + 3];
            dst[k] = b3;
            dst[k + 1] = b2;
            dst[k + 2] = b1;
            dst[k + 3] = b0;
        }
        break;
    default:
        Error(ALG_ERR_CONFIG_E, 1104, "wrong parameters 2\n");
        return;
    }
}

void BadBlockMgr::BBTable_Flexmemcpy(u8* dst, u8* src, u32 n, u8 widthBits) {
    if (widthBits == 0)
        widthBits = u8(8 * m_dev_word_size);
    if (n == 0)
        n = m_page_size + m_spare_sz_words;
    // src holds the engine's table slots: u16 values, one a bus word (see
    // BB_TableAnalyzeResult). Read as values, so both builds give the same bytes.
    const u16* words = reinterpret_cast<const u16*>(src);
    if (widthBits == 16) {
        for (u32 k = 0; k < n; ++k)
            StoreBE16(dst + 2 * k, words[k]);
    } else if (widthBits == 8) {
        // An 8-bit bus word is the low 8 bits of its slot.
        for (u32 k = 0; k < n; ++k)
            dst[k] = u8(words[k] & 0xFF);
    } else {
        Error(ALG_ERR_CONFIG_E, 1217, "BBTable_Flexmemcpy Error\n");
    }
}

int BadBlockMgr::GetPIValue(u32*, u32) {
    return 0;
}

// --- Services for the schemes ---

u32 BadBlockMgr::ListedBadBlocks(int socketIndex) const {
    if (socketIndex < 0 || socketIndex >= MAX_SOCKET_NUM || !m_blk_bad_tbl[socketIndex])
        return 0;
    return m_blk_bad_listed[socketIndex] < m_blk_bad_capacity ? m_blk_bad_listed[socketIndex]
                                                              : m_blk_bad_capacity;
}

bool BadBlockMgr::IsListedBad(int socketIndex, u32 blk) const {
    const u32 listed = ListedBadBlocks(socketIndex);
    for (u32 e = 0; e < listed; ++e)
        if (m_blk_bad_tbl[socketIndex][e].blk_num == blk)
            return true;
    return false;
}

u32 BadBlockMgr::GetBadBlockTable(u32 socketIndex, u32** out) {
    if (!out) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1304, kFile, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (socketIndex >= MAX_SOCKET_NUM) {
        ExcErrorMsg(ALG_ERR_INTERNAL_E, 1305, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    const u32 listed = ListedBadBlocks(int(socketIndex));
    if (m_blk_bad_nums) {
        std::memset(m_blk_bad_nums, 0, m_blk_bad_capacity * sizeof(u32));
        for (u32 e = 0; e < listed; ++e)
            m_blk_bad_nums[e] = m_blk_bad_tbl[socketIndex][e].blk_num;
    }
    *out = m_blk_bad_nums;
    return listed;
}

void BadBlockMgr::MgrLogMsg(char* text, int len) {
    if (!text)
        return;
    if (len <= 0) {
        m_prog_api_p->EventLogPost(text);
        return;
    }
    const void* end = std::memchr(text, '\0', std::size_t(len));
    const std::size_t n = end ? std::size_t(static_cast<const char*>(end) - text) : std::size_t(len);
    char piece[kEvtLogPiece + 1];
    if (n <= kEvtLogPiece) {
        if (n < std::size_t(len)) {
            m_prog_api_p->EventLogPost(text);
        } else {
            // Not terminated within len: only the len characters are the text.
            std::memcpy(piece, text, n);
            piece[n] = '\0';
            m_prog_api_p->EventLogPost(piece);
        }
        return;
    }
    const char* p = text;
    std::size_t left = n;
    while (left > kEvtLogPiece) {
        std::size_t take = kEvtLogPiece;
        for (std::size_t j = kEvtLogPiece; j > 0; --j) {
            if (p[j - 1] == ',') {
                take = j;
                break;
            }
        }
        std::memcpy(piece, p, take);
        piece[take] = '\0';
        m_prog_api_p->EventLogPost(piece);
        p += take;
        left -= take;
    }
    std::memcpy(piece, p, left);
    piece[left] = '\0';
    m_prog_api_p->EventLogPost(piece);
}

void BadBlockMgr::SFValueGetPrivate(const char* name, u32* out, u16 line, const char* file) {
    if (m_prog_api_p->SFValueGet(name, out))
        return;
    char msg[kMsgBuf];
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", name ? name : "");
    m_prog_api_p->ExceptionThrow(ALG_ERR_CONFIG_E, line, file, msg);
}

bool BadBlockMgr::SFValueGetCaught(const char* name, u32* out, u16 line, const char* file) {
    // The host's report has been made when its unwinding arrives here; whatever it
    // carries, the scheme goes on without the value.
    try {
        SFValueGetPrivate(name, out, line, file);
        return true;
    } catch (...) {
        return false;
    }
}

u32 BadBlockMgr::UserDataSizeCheck(u32 maxBytes) {
    const u64 imageSize = ParseImageSize(m_prog_api_p->InfoStringGet(18));
    const u32 areaBytes = m_die_area_end - m_die_area_start;
    const u32 dieDataBytes = m_die_data_end - m_die_data_start;
    char msg[kSizeMsgBuf];
    const char* text = nullptr;
    u16 line = 0;
    u64 provided = 0;
    u32 limit = 0;
    if (m_dev_max_data_size == 0 && imageSize > maxBytes) {
        text = "User data image size exceeds maximum available size";
        line = 617;
        provided = imageSize;
        limit = maxBytes;
    } else if (m_dev_max_data_size > 0 && imageSize > m_dev_max_data_size) {
        text = "Whole user data image size exceeds whole maximum available size on the devic";
        line = 627;
        provided = imageSize;
        limit = m_dev_max_data_size;
    } else if (dieDataBytes > areaBytes) {
        text = "User data image size for the Die exceeds maximum available size on the Die";
        line = 637;
        provided = dieDataBytes;
        limit = areaBytes;
    } else if (areaBytes > maxBytes) {
        text = "User data image size exceeds maximum available size on the Die for the requirement of the "
               "BadBlockScheme";
        line = 647;
        provided = areaBytes;
        limit = maxBytes;
    }
    if (text) {
        std::snprintf(msg, sizeof msg, "%s (%d bytes provided, %d bytes max)", text, int(u32(provided)),
                      int(limit));
        Error(ALG_ERR_IMAGE_SIZE_E, line, msg);
        return 0;
    }
    return u32(imageSize);
}
