// What the "Skip with Partition" schemes share as schemes: BBMgr_Skip with the members of
// N partitions, every logical block translated through its socket's map, all the device's
// blocks counted for programming, the maps rebuilt by the scheme's own walk (MapBlocks)
// after each power-up's acceptance check, the mark descriptor of the schemes that build
// one (none: the engine's own mark check), and the host memory returned after the
// scheme's own destructor line. A scheme says how it reads and selects (Initialize) and
// walks (MapBlocks), and adds what it alone does.
#pragma once

#include "SmpPartitionMembers.h"
#include "badblock/BBMgr_Skip.h"
#include "badblock/shared/BlockMap.h"
#include "badblock/shared/CheckedThenMapped.h"
#include "badblock/shared/MarkDescriptor.h"

template <u32 N> class SmpSchemeBase : public BBMgr_Skip, public SmpPartitionMembers<N> {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~SmpSchemeBase() override {
        BlockMap::Release(m_prog_api_p, this->m_dwBlockMap);
        MarkDescriptor::Release(m_prog_api_p, m_pwSpecialBBmark);
    }

    void BlockNumTranslate(u32 logBlk, u32 phys[4]) override {
        this->TranslatePartitionBlock(m_dev_blocks, logBlk, phys);
    }
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    int BadBlocksReadNotify() override {
        return CheckedThenMapped(*this, [this] { MapBlocks(); });
    }
    // Never a null descriptor behind the answer.
    int HasSpecialBBmark() override { return m_pwSpecialBBmark ? 1 : 0; }
    u16* GetSpecialBBmark() override { return m_pwSpecialBBmark; }

    // Every socket's map and counts rebuilt from its bad-block list, by the scheme's rules.
    virtual void MapBlocks() = 0;

protected:
    u16* m_pwSpecialBBmark = nullptr;
};
