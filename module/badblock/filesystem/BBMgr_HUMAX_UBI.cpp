#include "BBMgr_HUMAX_UBI.h"

#include "badblock/BBSchemeList.h"
#include "badblock/codes/ReservedAreaCodes.h"
#include "badblock/shared/SchemeFactory.h"
#include "badblock/shared/TableSlotCopy.h"
#include "platform/ose.h"

#include <algorithm>

namespace {
const char kFile[] = "..\\BBMgr_HUMAX_UBI";
}

BB_SCHEME_FILE(BBMgr_HUMAX_UBI_Register, "HUMAX UBI Style", 250, kFile, BBMgr_HUMAXUBI::Construct)

BBMgr_HUMAXUBI::~BBMgr_HUMAXUBI() {
    ose::dbgprintf("BBMgr_HUMAXUBI: dtor\n");
}

BadBlockMgr* BBMgr_HUMAXUBI::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_HUMAXUBI>(p);
}

const UbiImageScheme::UbiRules& BBMgr_HUMAXUBI::Rules() const {
    static const UbiRules rules{kFile, "BBMgr_HUMAXUBI", PAGE_RULE_B, false, 1, false, 331, 361, 362, 657};
    return rules;
}

// The image holds its flash words byte-reversed, so the sequence number found there is the
// natural one reversed; the page is the natural header with every word reversed, which
// stores its CRC least significant byte first.
void BBMgr_HUMAXUBI::BuildEcPage(u32 p, u8* page) {
    u8 seq[4];
    ReadImageSeq(p, seq);
    const u8 natural[4] = {seq[3], seq[2], seq[1], seq[0]};
    NaturalEcHeader(natural, page);
    for (u32 k = 0; k < 64; k += 4)
        std::reverse(page + k, page + k + 4);
    const u32 mainBytes = m_page_size * m_dev_word_size;
    BrcmPageParity(page, mainBytes, page + mainBytes, m_spare_sz_words * m_dev_word_size);
    if (m_dev_word_size == 2)
        TableSlotCopy::SwapEndianBuff(page, PageBytes());
}
