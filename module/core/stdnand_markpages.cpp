// Where a block carries its bad-block mark: the pages the scan reads and the first
// program checks, by the device's mark-page flags.
#include "stdnand.h"

#include "platform/ose.h"

namespace {

constexpr int kMaxMarkPages = 4;

// The mark pages of a block, in the order page 0, page 1, the last but one, the last.
int MarkPages(u32 algFlags, u32 pagesPerBlock, int pages[kMaxMarkPages]) {
    if (!(algFlags &
          (ALGF_BBMARK_PAGE0 | ALGF_BBMARK_PAGE1 | ALGF_BBMARK_LAST2_PAGE | ALGF_BBMARK_LAST_PAGE))) {
        pages[0] = 0;
        pages[1] = 1;
        return 2;
    }
    int n = 0;
    if (algFlags & ALGF_BBMARK_PAGE0)
        pages[n++] = 0;
    if (algFlags & ALGF_BBMARK_PAGE1)
        pages[n++] = 1;
    if (algFlags & ALGF_BBMARK_LAST2_PAGE)
        pages[n++] = int(pagesPerBlock) - 2;
    if (algFlags & ALGF_BBMARK_LAST_PAGE)
        pages[n++] = int(pagesPerBlock) - 1;
    return n;
}

} // namespace

int StdNand::GetBBMarkPages(int) {
    int pages[kMaxMarkPages];
    return MarkPages(m_pDevParms->alg_flags, m_PagesPerBlock, pages);
}

int StdNand::GetRealBBMarkPage(int, int index) {
    if (index < 0 || index > 3) {
        ose::dbgprintf("GetRealBBMarkPage non right condition met!\n");
        return index;
    }
    int pages[kMaxMarkPages];
    const int n = MarkPages(m_pDevParms->alg_flags, m_PagesPerBlock, pages);
    return index < n ? pages[index] : index;
}
