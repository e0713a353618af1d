// "HUMAX IP8855E Ubi Style": the page rule of 260 with an EC page of its own in natural
// byte order, and per socket a boot page in device block 0 (logical 0, page 0) giving the
// start pages of the table's second and third partitions on that socket; both pages carry
// the 8-bit BCH code of each sector in their spare area. Logical 1 is never programmed.
#pragma once

#include "UbiImageScheme.h"
#include "badblock/shared/SocketPages.h"

class BBMgr_IP8855E_MICRON_UBI : public UbiImageScheme {
public:
    using UbiImageScheme::UbiImageScheme;
    ~BBMgr_IP8855E_MICRON_UBI() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

protected:
    const UbiRules& Rules() const override;
    void BuildEcPage(u32 p, u8* page) override;
    void SocketMapped(int socket, u32* map) override;
    bool TracesBlock(u32 blk) const override { return blk >= 1 && blk <= 29; }

private:
    // The BCH-8 parity of every whole sector of the page that has room in the spare area.
    void CalculateSpareData(u8* page) const;
    // The first page of entry p's data on the socket: its first good block from PStart,
    // times the family's 64 pages; 0 for an entry beyond the table's count.
    u32 BootStartPage(int socket, u32 p) const;

    SocketPages m_pZeroBlkPage;
    u32 m_dwZeroBlk = 0;
};
