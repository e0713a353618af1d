// The OTP area of devices that have one: extra sectors of the image, reached by the
// device's own entry commands. Program, verify, read and blank check each end with the
// matching OTP operation. All four walk the OTP entries the same way: reset the die,
// enter OTP mode, address the entry's page, then move or compare the sector's words.
// OTP mode ends with the die reset of the next entry or the device reset of the step.
#include "NandCommands.h"
#include "stdnand.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "platform/mmio.h"
#include "platform/ose.h"

namespace {

// Upper bound on the entry commands sent per sector. OtpPass cuts a larger entry_cmd_len down to
// it, so the entry_cmds loop stops at index 13.
constexpr u32 kMaxEntryCommands = 14;
constexpr u32 kFirstEntryDelay = 50000; // the host's long-delay unit
constexpr u32 kAddressDelay = 5;        // the host's short-delay unit
constexpr u16 kErased = 0xFFFF;

} // namespace

u32 StdNand::ReadOTP(ImagePageInfo& info) {
    return OtpPass(OtpOp::Read, &info);
}

u32 StdNand::ProgramOTP(ImagePageInfo& info) {
    return OtpPass(OtpOp::Program, &info);
}

u32 StdNand::VerifyOTP(ImagePageInfo& info) {
    return OtpPass(OtpOp::Verify, &info);
}

// Passes no window, so OtpPass must not touch info on the blank check path.
u32 StdNand::BlankCheckOTP() {
    ose::dbgprintf("StdNand::BlankCheckOTP()\n");
    const u32 result = OtpPass(OtpOp::BlankCheck, nullptr);
    ose::dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

// Looks a sector up in the flat table if there is one, otherwise in the grouped list. Start and
// length are in device words, not bytes. On false both outputs keep what the caller put in them.
bool StdNand::SectorExtent(u32 sector, u64& start, u32& words) {
    if (m_pDevSectors) {
        if (sector >= m_pDevParms->num_sectors)
            return false;
        const DEVSECTORS& s = m_pDevSectors[sector];
        // end_addr is inclusive: 0x800 to 0xFFF gives 0x800 words. A reversed pair is refused here
        // because the unsigned subtraction below would wrap to a huge length.
        if (s.end_addr < s.beg_addr)
            return false;
        start = s.beg_addr;
        words = s.end_addr - s.beg_addr + 1;
        return true;
    }
    // The 64-bit form: runs of equal sectors, the list ended by an empty entry.
    u64 first = 0;
    for (const DEVSECTORGROUPS* g = m_pDevSectorGroups; g && g->num_sectors && g->sector_size; ++g) {
        // first is the number of sectors in the groups already passed, and never exceeds sector,
        // so the difference cannot wrap. With groups of 4 and 10 sectors, sector 6 fails 6 < 4,
        // then matches as 2 < 10 and starts two sector sizes into the second group.
        if (sector - first < g->num_sectors) {
            start = ((u64(g->addr_hi) << 32) | g->addr_lo) + (sector - first) * u64(g->sector_size);
            words = g->sector_size;
            return true;
        }
        first += g->num_sectors;
    }
    return false;
}

// Returns 0 on success, and also when there is no OTP description or no entry is taken. Otherwise
// it gives the step's code: 6 or 12 for a failed die reset, 11 for verify, 3 for blank check. A
// nonzero result ends both the die and the entry loop. info may be null only for BlankCheck.
u32 StdNand::OtpPass(OtpOp op, ImagePageInfo* info) {
    if (!m_pOTPInfo)
        return 0;
    const NAND_OTP_Info& otp = *m_pOTPInfo;
    const u32 resetFailed = op == OtpOp::Program ? 6 : 12;
    const u32 cmdCount = otp.entry_cmd_len < kMaxEntryCommands ? otp.entry_cmd_len : kMaxEntryCommands;
    const u32 bytesPerWord = m_DataWidth == 16 ? 2 : 1;
    const u32 dies = DieCount();
    const int entries = otp.num_otp_sectors > 0 ? otp.num_otp_sectors : 0;
    u32 result = 0;
    for (int i = 0; i < entries && result == 0; ++i) {
        const NAND_OTP_Sector& entry = otp.sectors[i];
        bool taken;
        // Blank check has no window to limit it, so the host's selection or the force flag
        // decides. The other operations also need the sector inside the window. Testing the lower
        // bound first keeps the subtraction from wrapping: with beg_sector 1024 and 4 sectors,
        // 1027 is taken and 1028 is not.
        if (op == OtpOp::BlankCheck)
            taken =
                m_bForceOTPBlankCheck || m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, entry.sector);
        else
            taken = entry.sector >= info->beg_sector && entry.sector - info->beg_sector < info->num_sectors &&
                    m_pFlashProgApi->SectorSelectGet(SELECT_MAP_PROGRAM, entry.sector);
        if (!taken)
            continue;
        if (op == OtpOp::Read)
            ose::dbgprintf("StdNand::ReadOTP() sector #%d\n", i);
        else if (op == OtpOp::Program)
            ose::dbgprintf("StdNand::ProgramOTP() sector #%d\n", i);
        else if (op == OtpOp::Verify)
            ose::dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", i);

        u64 start = 0;
        u32 words = 0;
        if (!SectorExtent(entry.sector, start, words))
            m_pFlashProgApi->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, STDNAND_FILE,
                                            "OTP sector not in the sector description");
        // The sector's words in the window: they must lie wholly inside it, as the
        // read writes them there.
        u8* data = nullptr;
        if (op != OtpOp::BlankCheck) {
            u64 first = 0;
            u32 firstWords = 0;
            // end_data_p points at the last byte, hence the plus one.
            const u64 windowBytes = u64(info->end_data_p - info->beg_data_p) + 1;
            if (!SectorExtent(info->beg_sector, first, firstWords) || start < first ||
                info->end_data_p < info->beg_data_p ||
                (start - first) * bytesPerWord + u64(words) * bytesPerWord > windowBytes)
                m_pFlashProgApi->ExceptionThrow(ALG_ERR_ADDR_RANGE_E, __LINE__, STDNAND_FILE,
                                                "OTP sector outside the image window");
            // Word distance turned into bytes: on a 16-bit device a sector 0x1000 words past the
            // window's first one begins at byte 0x2000.
            data = info->beg_data_p + (start - first) * bytesPerWord;
        }

        u32 dieBlk[MAX_SOCKET_NUM];
        u32 dieIdx[MAX_SOCKET_NUM];
        BlockNumTranslate(entry.block, nullptr, dieBlk, dieIdx);
        u32 row[MAX_SOCKET_NUM];
        // One row per socket, since the same block number can translate to a different die block
        // on each.
        for (int k = 0; k < MAX_SOCKET_NUM; ++k)
            row[k] = dieBlk[k] * m_PagesPerBlock + entry.page;
        // Used only for reporting miscompares; it follows the first socket's translation.
        const u32 address = DeviceAddrCompute(dieBlk[0], entry.page) + entry.column;

        for (u32 d = 0; d < dies && result == 0; ++d) {
            if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx))
                continue;
            ChipEnable(PIN_LEVEL_LOW);
            if (ResetDie()) {
                result = resetFailed;
                break;
            }
            if (op == OtpOp::Read && i == 0)
                m_pFlashProgApi->DelayLong(kFirstEntryDelay);
            ChipEnable(PIN_LEVEL_LOW);
            for (u32 c = 0; c < cmdCount; ++c)
                CommandWrite(otp.entry_cmds[c]);
            CommandWrite(op == OtpOp::Program ? CMD_PROGRAM : CMD_READ_MAIN_ARRAY);
            if (m_pDevParms->dev_flags & DEVF_CE_PULSE_AFTER_CMD)
                ChipEnablePulse();
            AddressWrite(row, entry.column, false);

            if (op == OtpOp::Program) {
                // The device takes the page at its own confirm; its status is not read.
                PageProgramGang(data, words);
                // Bit 1 of confirm_flags says whether a program needs its confirm command; bit 0
                // does the same for the read path below.
                if (otp.confirm_flags & 0x2)
                    CommandWrite(otp.prog_confirm_cmd);
                ChipEnable(PIN_LEVEL_LOW);
                m_pFlashProgApi->DelayShort(kAddressDelay);
                continue;
            }
            if (otp.confirm_flags & 0x1)
                CommandWrite(otp.read_confirm_cmd);
            ChipEnable(PIN_LEVEL_LOW);
            m_pFlashProgApi->DelayShort(kAddressDelay);

            if (op == OtpOp::Read) {
                for (u32 w = 0; w < words; ++w) {
                    // The port address stays the same for every word; only the buffer offset
                    // moves. A 16-bit word is stored high byte first, so 0x1234 becomes 12 34, the
                    // order verify loads it back in.
                    const u16 v = platform::Read16(m_pNandAPI->m_pSingleSktPort);
                    if (bytesPerWord == 2)
                        StoreBE16(data + 2 * w, v);
                    else
                        data[w] = u8(v);
                }
                continue;
            }
            const bool verify = op == OtpOp::Verify;
            // Blank check sets its compare value once for the whole sector, while verify has to
            // set it again before each word.
            CompareMaskSet(m_DefBBMarkCompMask);
            if (!verify)
                CompareValueSet(kErased);
            for (u32 w = 0; w < words; ++w) {
                u16 expected = kErased;
                if (verify) {
                    expected = bytesPerWord == 2 ? LoadBE16(data + 2 * w) : data[w];
                    CompareValueSet(expected);
                }
                const u16 differ = GangRead();
                // A difference alone does not end the pass: only a zero from MisCompare does.
                // Otherwise the loop goes on to the next word and result stays 0.
                if (differ && MisCompare(verify ? AlgorithmTypes::VERIFY : AlgorithmTypes::BLANKCHECK,
                                         u8(differ), address + w, expected) == 0) {
                    result = verify ? 11 : 3;
                    break;
                }
            }
        }
    }
    return result;
}
