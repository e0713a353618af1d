// The schemes of the Monahans family that are "Monahans BBM" but for the table page's
// code, the on-chip ECC answer they give the engine, or one more acceptance rule: one
// body over a record of what differs. A scheme file defines its record (deriving from
// MonahansRecord, hiding the hooks it changes) and registers MonahansScheme over it.
#pragma once

#include "MonahansPool.h"
#include "badblock/shared/SchemeFactory.h"
#include "platform/ose.h"

// The defaults: 108's six-byte code, the on-chip ECC off, no members of its own. (The
// hooks take the record's own members, whatever their type.)
struct MonahansRecord {
    struct Own {};
    // A flag of the scheme's own, read right after "Spare area" (none: null).
    static constexpr const char* kFlagName = nullptr;
    template <class O> static bool* Flag(O&) { return nullptr; }
    // After the base's initialisation, before the pool's parameters.
    template <class O> static void ReadOwn(BadBlockMgr&, O&) {}
    template <class O> static u8 OnChipEcc(const O&, int) { return 0; }
    // The table page's code with "Spare area" set.
    template <class O> static void Code(const BadBlockMgr& m, const O&, u8* page) {
        MonahansPool::PutSixByteCodes(m, page);
    }
    // After the base check, before the pool's: failures of sockets that still get a
    // table; non-zero when the host answered one with 0.
    static int Accept(BadBlockMgr&) { return 0; }
};

// Record: className (its debug lines), file (its reports), the hooks of MonahansRecord.
template <class Record> class MonahansScheme final : public BadBlockMgr {
public:
    MonahansScheme(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 maxBad, u32 mainWords, u32 spareWords,
                   FlashProgAPI* api, u8 widthBits, u32 dieAreaStart, u32 dieDataStart, u32 dieAreaEnd,
                   u32 dieDataEnd, u32 devMaxDataSize, u32 bbMarkOffset)
        : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, maxBad, mainWords, spareWords, api, widthBits,
                      dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devMaxDataSize, bbMarkOffset),
          m_dwNextRsvBlk(devBlocks) {}
    ~MonahansScheme() override {
        MonahansPool::Release(m_prog_api_p, m_pRelocTable, m_pPageBuf);
        ose::dbgprintf("%s: dtor\n", Record::kClassName);
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<MonahansScheme>(p); }

    void Initialize() override {
        ose::dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", Record::kClassName,
                       int(m_dev_word_size));
        BadBlockMgr::Initialize();
        Record::ReadOwn(*this, m_own);
        MonahansPool::InitializeMon(*this, MonahansPool::GEOMETRY_FILL_PAGES, m_dwReservedBlks,
                                    m_dwNextRsvBlk, m_bUpdateECC, m_bForceFillFF, m_pRelocTable, m_pPageBuf,
                                    Site(__LINE__), Record::kFlagName, Record::Flag(m_own));
    }
    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        MonahansPool::Translate(*this, m_pRelocTable, m_tableSockets, logBlk, phys, Site(__LINE__));
    }
    u32 NumBlocksProgGet() override { return MonahansPool::ProgBlocks(*this, Pool()); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        if (!MonahansPool::PageDataGet(*this, Pool(), m_pPageBuf, m_tableSockets, m_bForceFillFF, blk, page,
                                       mode, data, window, Site(__LINE__)) ||
            !m_bUpdateECC)
            return;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (data[s])
                Record::Code(*this, m_own, data[s]);
    }
    void PageDataGetRead(u32 blk, u32 page, u8*& dest, ImagePageInfo& window) override {
        BadBlockMgr::PageDataGetRead(blk, page, dest, window);
    }
    int BadBlocksReadNotify() override {
        m_tableSockets = 0;
        int result = BadBlockMgr::BadBlocksReadNotify();
        if (result != 0)
            return result;
        result = Record::Accept(*this);
        if (MonahansPool::Build(*this, Pool(), m_pRelocTable, m_pPageBuf, m_tableSockets) != 0)
            result = 1;
        return result;
    }
    u8 QueryExpOnChipECCState(int blk) override { return Record::OnChipEcc(m_own, blk); }

    u32 m_dwReservedBlks = 16;
    u32 m_dwNextRsvBlk;
    bool m_bUpdateECC = false;
    bool m_bForceFillFF = false;
    u32* m_pRelocTable[MAX_SOCKET_NUM] = {};
    SocketPages m_pPageBuf;
    typename Record::Own m_own; // the members of the scheme's own
    u8 m_tableSockets = 0;      // sockets whose table was built at the last power-up

private:
    static ErrorSite Site(int line) { return ErrorSite{u16(line), Record::kFile}; }
    MonahansPool::Area Pool() const { return {m_dwReservedBlks, m_dwNextRsvBlk, 0, true}; }
};
