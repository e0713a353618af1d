// The read job step: the devices back into the host's image buffer, one window at a
// time. The scheme says which physical block holds each logical block and where in
// the buffer each page goes; the host chooses the one socket whose data are read.
#include "stdnand.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "badblock/BadBlockMgr.h"
#include "platform/mmio.h"
#include "platform/ose.h"

#include <cstring>

namespace {

// The host's socket access modes: command and address cycles to every socket, data
// reads from the one selected socket.
constexpr u32 kAccessAllSockets = 1;
constexpr u32 kAccessOneSocket = 2;

} // namespace

u32 StdNand::ReadSocketBit() {
    m_pFlashProgApi->SocketAccessModeSet(kAccessOneSocket);
    u16 dut = 1;
    theLM_Phapi.ActiveReadDUTGet(&dut);
    return 1u << ((dut - 1) & 3);
}

void StdNand::ErasedReadBack(ImagePageInfo& info, u32 blk) {
    const u32 wordBytes = m_DataWidth != 8 ? 2 : 1;
    for (u32 page = 0; page < m_PagesPerBlock; ++page) {
        const u32 n = m_bb_mgr_p->NumWordsReadPerPageGet(blk, page);
        u8* dest = nullptr;
        m_bb_mgr_p->PageDataGetRead(blk, page, dest, info);
        if (dest)
            std::memset(dest, 0xFF, size_t(n) * wordBytes);
    }
}

u32 StdNand::Read(ImagePageInfo& info) {
    BadBlockMgr* scheme = m_bb_mgr_p;
    FlashProgAPI* host = m_pFlashProgApi;
    const u32 first = info.beg_sector;
    u32 end = first + info.num_sectors;
    const u32 blocks = scheme->NumBlocksReadGet();
    if (end > blocks)
        end = blocks;
    ose::dbgprintf("StdNand::Read()  blk %d to %d (paging end block is %d)\n", int(first), int(end - 1),
                   int(first + info.num_sectors - 1));

    m_bReadRan = true;
    SwitchToDie(0, nullptr);
    ChipEnable(PIN_LEVEL_LOW);
    const BusAddr port = m_pNandAPI->m_pSingleSktPort;
    const bool wide = m_DataWidth != 8;

    u32 r = 0;
    u32 readSocket = 0; // bit of the socket the host reads, once a block needs it
    // Every block of the window: a read takes back what is there, selected or not.
    for (u32 blk = first; blk < end && r == 0; ++blk) {
        if (host->SysEvtChk()) {
            r = 1;
            break;
        }
        u32 phys[MAX_SOCKET_NUM];
        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        const u32 unheld = SocketsWithoutBlock(dieIdx);
        if (unheld) {
            // Asked before any socket is taken out of the run: the host may read the
            // first one in it.
            if (!readSocket)
                readSocket = ReadSocketBit();
            if (unheld & readSocket) {
                ErasedReadBack(info, blk);
                continue;
            }
        }
        const u32 dies = DieCount();
        for (u32 d = 0; d < dies && r == 0; ++d) {
            if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx))
                continue;
            for (u32 page = 0; page < m_PagesPerBlock && r == 0; ++page) {
                const u32 n = scheme->NumWordsReadPerPageGet(blk, page);
                u8* dest = nullptr;
                scheme->PageDataGetRead(blk, page, dest, info);
                if (!dest)
                    continue;
                host->SocketAccessModeSet(kAccessAllSockets);
                if (PageReadCommand(blk, dieBlk, page, false)) {
                    r = 12;
                    break;
                }
                host->SocketAccessModeSet(kAccessOneSocket);
                for (u32 k = 0; k < n; ++k) {
                    const u16 word = platform::Read16(port);
                    if (wide) {
                        StoreBE16(dest, word);
                        dest += 2;
                    } else {
                        *dest++ = u8(word);
                    }
                }
            }
        }
    }
    if (r == 0 && m_pOTPInfo)
        r = ReadOTP(info);
    host->SocketAccessModeSet(kAccessAllSockets);
    if (ResetDevice())
        r = 12;
    host->SocketAccessModeSet(kAccessOneSocket);
    if (r == 0)
        scheme->NewImageDataNotify();
    return r;
}
