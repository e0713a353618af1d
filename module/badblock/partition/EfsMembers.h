// The members the EFS-style schemes share, in their fixed order, and what works on them
// alone. The image is a boot/code partition at the bottom of the device and a file-system
// (EFS) area that the device keeps at a fixed block, possibly higher than the image has
// it: the boot/code blocks go to the good blocks from block 0, the EFS area to the good
// blocks from the device FS start, and the blocks from the end of the boot/code placement
// up to the device FS start are padding that absorbs bad blocks. A scheme class takes
// these beside its scheme base, so two classes of the family that do not derive from each
// other read, check and place the same way.
#pragma once

#include "badblock/BadBlockMgr.h"
#include "badblock/shared/ErrorSite.h"

class EfsMembers {
public:
    // The bad-block checks a scheme applies, in this order; the first that fires fails the
    // socket.
    enum EFS_CHECK_E : u32 {
        EFS_CHECK_COUNT = 1,    // more listed bad blocks than m_blk_bad_max
        EFS_CHECK_FS_START = 2, // the device FS start is bad
        EFS_CHECK_PADDING = 4,  // more bad blocks up to the device FS start than the padding
        EFS_CHECK_RESERVE = 8,  // more listed bad blocks than the limit or the padding
    };

    // What the placement does with the logical blocks between the boot/code partition and
    // the image's EFS start.
    enum EFS_GAP_E : u32 {
        EFS_GAP_UNPLACED = 0, // nowhere
        // carried on after the boot/code placement up to the device FS start; those that
        // do not fit leave the erase selection
        EFS_GAP_CARRIED = 1,
    };

protected:
    // Reads the three parameters, refuses a layout that does not fit the device, takes the
    // maps and takes the gap out of the program selection (committed). Reports at `site`.
    void InitializeEfs(BadBlockMgr& mgr, const ErrorSite& site);
    // The checks on every socket index; 1 when the host answered 0 to a failure, else 0.
    int CheckEfsSockets(BadBlockMgr& mgr, u32 checks);
    // Every socket's map rebuilt from its bad-block list. A socket whose EFS area runs past
    // the device is failed; 1 when the host answered 0 to that, else 0.
    int MapEfs(BadBlockMgr& mgr, EFS_GAP_E gap);
    // The map entries; a gap block without a place takes the entry of the block before the
    // EFS area.
    void TranslateEfs(const BadBlockMgr& mgr, u32 logBlk, u32 phys[4]) const;
    void ReleaseEfsMaps(FlashProgAPI* api);

    u32 m_dwImageFSStartBlock = 1023;
    u32 m_dwDeviceFSStartBlock = 1023;
    u32 m_dwPadBlocks = 0;
    u32 m_dwBootCodeSize = 900;
    const char* m_pszDeviceFSStartName = "EFS: Device Start block";
    const char* m_pszImageFSStartName = "EFS: Image Start block";
    const char* m_pszBootCodeSizeName = "EFS: Boot/Code Partition Size";
    u32* m_dwBlockMap[MAX_SOCKET_NUM] = {};

private:
    // Places one socket; false when its EFS area does not fit on the device.
    bool MapSocket(BadBlockMgr& mgr, int socket, EFS_GAP_E gap, u32* map);
};
