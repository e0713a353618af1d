// "NComputing L300 0.4": the partition scheme with a data offset, whose partition 0 (the
// boot area) is laid down as it stands in the image, without skipping: its bad blocks and
// its last block are left unplaced. The other partitions are walked as there, with the
// cursor tested against the whole bad-block list, and a socket whose block 7 is bad is
// failed once for each of them. On x16 devices "BB Mark position" is a word index.
#pragma once

#include "BBMgr_QualcommMPF_21.h"

class BBMgr_NC_L300_04 : public BBMgr_QualcommMPF_21 {
public:
    using BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21;
    ~BBMgr_NC_L300_04() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;

    void MapBlocks() override;

private:
    void MapSocket(int s);
};
