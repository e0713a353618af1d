/*
 * Simulates one NAND die at the level of its bus cycles. CommandCycle() picks a mode,
 * AddressCycle() collects address bytes for it, and normally a confirm command or the last address
 * byte starts the read, program or erase, which takes effect at once while the busy time is only
 * counted in polls. Data cycles move words through the page register, singly, in bursts or through
 * the window opened for the controller. Cycles out of order are counted rather than thrown,
 * whereas the direct-access methods skip the protocol and throw on a position outside the device.
 */
#include "sim/NandDevice.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace sim {

namespace {

constexpr std::uint8_t kCmdRead = 0x00;
constexpr std::uint8_t kCmdReadSecondHalf = 0x01;
constexpr std::uint8_t kCmdReadSpare = 0x50;
constexpr std::uint8_t kCmdReadConfirm = 0x30;
constexpr std::uint8_t kCmdProgram = 0x80;
constexpr std::uint8_t kCmdProgramConfirm = 0x10;
constexpr std::uint8_t kCmdErase = 0x60;
constexpr std::uint8_t kCmdEraseConfirm = 0xD0;
constexpr std::uint8_t kCmdStatus = 0x70;
constexpr std::uint8_t kCmdReadId = 0x90;
constexpr std::uint8_t kCmdReset = 0xFF;

constexpr std::uint8_t kStatusFail = 0x01;
constexpr std::uint8_t kStatusNotProtected = 0x80;

constexpr std::size_t kUnknownCommandsKept = 4096;
constexpr std::size_t kMaxOtpEntryCommands = 14;

void Require(bool condition, const std::string &what) {
    if (!condition)
        throw std::invalid_argument("NandDevice: " + what);
}

// Throws std::invalid_argument on settings the rest of the class could not work with. Row
// arithmetic such as block * pagesPerBlock + page is done in 32 bits and is free of overflow only
// because of the limits set here.
void CheckSettings(const NandDeviceSettings &s) {
    const NandGeometry &g = s.geometry;
    Require(g.busWidth == 8 || g.busWidth == 16, "bus width must be 8 or 16");
    Require(g.mainWords > 0 && g.pagesPerBlock > 0 && g.blocks > 0, "empty geometry");
    Require(std::uint64_t{g.mainWords} + g.spareWords <= 0x10000,
            "page larger than a column address reaches");
    Require(std::uint64_t{g.blocks} * g.pagesPerBlock <= 0xFFFFFFFFu, "more rows than a row address holds");
    Require(g.rowCycles <= 4, "at most 4 row address cycles");

    const NandFaults &f = s.faults;
    for (std::uint32_t block : f.factoryBadBlocks)
        Require(block < g.blocks, "factory bad block " + std::to_string(block) + " beyond the device");
    Require(f.markSpareColumn < g.spareWords || f.factoryBadBlocks.empty(),
            "mark column beyond the spare area");
    for (std::uint32_t page : f.markPages)
        Require(page < g.pagesPerBlock, "mark page beyond the block");
    for (const NandProgramFault &p : f.programFailures)
        Require(p.block < g.blocks && (p.page == kNandAllPages || p.page < g.pagesPerBlock),
                "program fault beyond the device");
    for (std::uint32_t block : f.eraseFailBlocks)
        Require(block < g.blocks, "erase fault beyond the device");
    for (const NandBitFlip &b : f.bitFlips)
        Require(b.block < g.blocks && b.page < g.pagesPerBlock && b.column < g.PageWords() &&
                    b.bit < g.busWidth,
                "bit flip beyond the device");
    for (const NandWearOut &w : f.wearOuts)
        Require(w.block < g.blocks, "wear-out block beyond the device");

    if (s.otp.enabled) {
        Require(!s.otp.entryCommands.empty() && s.otp.entryCommands.size() <= kMaxOtpEntryCommands,
                "OTP entry needs 1 to 14 command bytes");
        Require(s.otp.pages > 0 && std::uint64_t{s.otp.firstRow} + s.otp.pages <= g.Rows(),
                "OTP pages beyond the row address range");
    }
}

} // namespace

// The comma expression checks the settings before they are moved in. The factory marks come last,
// since MarkFactoryBad() needs both the settings and the page store.
NandDevice::NandDevice(NandDeviceSettings settings)
    : m_Settings((CheckSettings(settings), std::move(settings))),
      m_Array(m_Settings.geometry.PageWords(), m_Settings.geometry.BytesPerWord()),
      m_Otp(m_Settings.geometry.PageWords(), m_Settings.geometry.BytesPerWord()) {
    for (std::uint32_t block : m_Settings.faults.factoryBadBlocks)
        MarkFactoryBad(block);
}

// ---- bus cycles ----------------------------------------------------------------------

void NandDevice::CommandCycle(std::uint8_t command) {
    CloseWindow();
    if (!Active())
        return;
    // A byte that only continues the OTP entry sequence is still carried out as the command it is;
    // the byte that completes the sequence is swallowed.
    const OtpEntry entry = TakeOtpEntryByte(command);
    if (entry == OtpEntry::Complete)
        return;
    // Status and reset come before the busy check because a die takes both while it works. Status
    // leaves the loaded page alone, which lets a later 0x00 go back to its data.
    if (command == kCmdStatus) {
        m_Mode = Mode::Status;
        return;
    }
    if (command == kCmdReset) {
        Reset();
        return;
    }
    // A command sent too early is counted, then ends the busy time and runs, so one slip does not
    // stall the rest of a job. A die that is never ready drops it instead.
    if (Busy()) {
        ++m_Counters.commandsWhileBusy;
        if (m_Settings.faults.neverReady)
            return;
        m_BusyPolls = 0;
    }
    // Tried before the switch, where the device's own OTP confirm bytes would be taken for
    // ordinary or unknown commands.
    if (m_bOtpMode && TakeOtpConfirm(command))
        return;
    const bool smallPage = m_Settings.geometry.smallPage;
    if (smallPage && (command == kCmdRead || command == kCmdReadSecondHalf || command == kCmdReadSpare)) {
        SmallPagePointer(command);
        return;
    }
    switch (command) {
    case kCmdRead:
        // A bare 0x00 after a status poll returns to data output at the column reached before. The
        // flag remembers that this is possible, survives a repeated 0x00, and is dropped by the
        // first address byte.
        m_bResumable = m_bPageLoaded && (m_Mode == Mode::Status || m_Mode == Mode::DataOut ||
                                         (m_Mode == Mode::ReadSetup && m_bResumable));
        m_Mode = Mode::ReadSetup;
        m_AddressCount = 0;
        break;
    case kCmdReadConfirm:
        // Small pages start reading at the last address byte, so 0x30 is unknown to them. On large
        // pages an address makes it a new read, and without one it reads the loaded page again.
        if (smallPage)
            Unknown(command);
        else if (m_Mode == Mode::ReadSetup && m_AddressCount > 0)
            StartRead();
        else if (m_bPageLoaded)
            Reload();
        else
            SequenceError();
        break;
    case kCmdProgram:
        m_Mode = Mode::ProgramSetup;
        m_AddressCount = 0;
        m_bDataStarted = false;
        UnloadPage();
        // All ones, filled in when the first word comes (a page written whole from
        // its first column is never filled).
        m_Register.resize(m_Settings.geometry.PageBytes());
        m_bRegisterErased = true;
        break;
    case kCmdProgramConfirm:
        // In OTP mode a device with its own program confirm does not take 0x10.
        if (m_Mode == Mode::ProgramSetup && m_AddressCount > 0 &&
            !(m_bOtpMode && m_Settings.otp.programConfirm))
            Program();
        else
            SequenceError();
        break;
    case kCmdErase:
        m_Mode = Mode::EraseSetup;
        m_AddressCount = 0;
        UnloadPage();
        break;
    case kCmdEraseConfirm:
        if (m_Mode == Mode::EraseSetup && m_AddressCount > 0)
            Erase();
        else
            SequenceError();
        break;
    case kCmdReadId:
        m_Mode = Mode::ReadIdSetup;
        break;
    default:
        if (entry == OtpEntry::None)
            Unknown(command);
        break;
    }
}

void NandDevice::AddressCycle(std::uint8_t address) {
    CloseWindow();
    if (!Active())
        return;
    // An address cycle breaks an OTP entry sequence, whose command bytes have to follow one
    // another directly.
    m_OtpMatch = 0;
    if (Busy()) {
        SequenceError();
        return;
    }
    switch (m_Mode) {
    case Mode::ReadSetup:
    case Mode::ProgramSetup:
    case Mode::EraseSetup: {
        // Once program data has started, the column is fixed by the address already given, so a
        // further address byte is a slip, as is one more than the buffer holds.
        if ((m_Mode == Mode::ProgramSetup && m_bDataStarted) || m_AddressCount == std::size(m_Address)) {
            SequenceError();
            return;
        }
        m_Address[m_AddressCount++] = address;
        m_bResumable = false;
        const NandGeometry &g = m_Settings.geometry;
        // A small page begins its read with the last address byte. In OTP mode a device with its
        // own read confirm waits for that instead, see TakeOtpConfirm().
        const bool waitsForConfirm = m_bOtpMode && m_Settings.otp.readConfirm;
        if (m_Mode == Mode::ReadSetup && g.smallPage && !waitsForConfirm &&
            m_AddressCount == g.ColumnAddressCycles() + g.RowAddressCycles())
            StartRead();
        break;
    }
    case Mode::ReadIdSetup:
        m_IdAddress = address;
        m_IdIndex = 0;
        m_Mode = Mode::ReadId;
        break;
    default:
        SequenceError();
        break;
    }
}

void NandDevice::DataInCycle(std::uint16_t value) {
    CloseWindow();
    if (!Active())
        return;
    m_OtpMatch = 0;
    if (Busy() || m_Mode != Mode::ProgramSetup || m_AddressCount == 0) {
        SequenceError();
        return;
    }
    // The column is decoded once, at the first word, and then runs on by itself; decoding it for
    // each word would write them all to the same place.
    if (!m_bDataStarted) {
        m_bDataStarted = true;
        m_Column = DecodeColumn();
    }
    const NandGeometry &g = m_Settings.geometry;
    if (m_Column >= g.PageWords()) {
        SequenceError();
        return;
    }
    // The register is all ones before the first write, so columns the controller leaves out stay
    // 0xFF and programming does not change their cells.
    FillRegister();
    std::uint8_t *p = m_Register.data() + std::size_t{m_Column} * g.BytesPerWord();
    p[0] = static_cast<std::uint8_t>(value);
    if (g.busWidth == 16)
        p[1] = static_cast<std::uint8_t>(value >> 8);
    ++m_Column;
}

bool NandDevice::PresentDataIn(std::uint16_t value) {
    if (!Present())
        return false;
    NandDevice::DataInCycle(value);
    OpenWindow();
    return true;
}

bool NandDevice::PresentDataOut(std::uint16_t &word, std::uint16_t &lanes) {
    if (!Present())
        return false;
    lanes = BusWidth() == 8 ? 0x00FF : 0xFFFF;
    word = NandDevice::DataOutCycle();
    OpenWindow();
    return true;
}

// The window is open only while a data cycle would do nothing but move a word: the
// die active and ready, a program's data started or a page loaded for output, and
// the column inside the page. What can change that comes through a call on the die
// (a cycle, power, its faults), and each closes the window first.
void NandDevice::OpenWindow() {
    const NandGeometry &g = m_Settings.geometry;
    // A busy die gets no window, since each word read too early has to be counted in
    // PageDataOut().
    if (!Active() || Busy() || m_Column >= g.PageWords())
        return;
    const bool dataIn = m_Mode == Mode::ProgramSetup && m_AddressCount > 0 && m_bDataStarted;
    const bool dataOut = m_Mode == Mode::DataOut && m_bPageLoaded;
    if (!dataIn && !dataOut)
        return;
    m_windowStep = g.BytesPerWord();
    const std::size_t next = std::size_t{m_Column} * m_windowStep;
    const std::size_t end = std::size_t{g.PageWords()} * m_windowStep;
    if (dataIn) {
        // The controller writes straight into the register, so the pending fill with ones has to
        // happen now; done later it would wipe those words.
        FillRegister();
        m_inNext = m_Register.data() + next;
        m_inEnd = m_Register.data() + end;
    } else {
        m_outNext = m_Out + next;
        m_outEnd = m_Out + end;
    }
    m_bWindow = true;
}

// The column is where the window got to.
void NandDevice::TakeBackWindow() {
    // A null m_inEnd means the window was one for output. A 16-bit die whose output pointer stands
    // 20 bytes from the page's start is at column 10.
    const std::size_t done = m_inEnd != nullptr ? std::size_t(m_inNext - m_Register.data())
                                                : std::size_t(m_outNext - m_Out);
    m_Column = static_cast<std::uint32_t>(done / m_windowStep);
    m_inNext = m_inEnd = nullptr;
    m_outNext = m_outEnd = nullptr;
    m_bWindow = false;
}

// A burst is its cycles one by one; nothing a data cycle looks at (power, busy time,
// mode, address) changes during one, so the page register takes the words at once.
template <class Unit> void NandDevice::TakeDataInBurst(const Unit *words, std::uint32_t count) {
    CloseWindow();
    // A burst that cannot be taken as a whole falls back to single cycles, so that each word is
    // counted as an error just as it would be alone.
    if (count == 0 || !Active() || Busy() || m_Mode != Mode::ProgramSetup || m_AddressCount == 0) {
        for (std::uint32_t k = 0; k < count; ++k)
            NandDevice::DataInCycle(words[k]);
        return;
    }
    m_OtpMatch = 0;
    if (!m_bDataStarted) {
        m_bDataStarted = true;
        m_Column = DecodeColumn();
    }
    const NandGeometry &g = m_Settings.geometry;
    // At column 2100 of a 2112-word page a burst of 20 has room for 12 words, and the other 8 are
    // counted as sequence errors.
    const std::uint32_t room = m_Column < g.PageWords() ? g.PageWords() - m_Column : 0;
    const std::uint32_t taken = std::min(count, room);
    // A burst over the whole page can skip the fill. The flag has to be cleared, or a later
    // FillRegister() would overwrite the data with ones.
    if (m_Column == 0 && taken == g.PageWords())
        m_bRegisterErased = false; // every byte written below
    else
        FillRegister();
    std::uint8_t *p = m_Register.data() + std::size_t{m_Column} * g.BytesPerWord();
    if (g.busWidth == 16) {
        for (std::uint32_t k = 0; k < taken; ++k) {
            p[2 * k] = static_cast<std::uint8_t>(words[k]);
            p[2 * k + 1] = static_cast<std::uint8_t>(words[k] >> 8);
        }
    } else if constexpr (sizeof(Unit) == 1) {
        std::copy(words, words + taken, p);
    } else {
        for (std::uint32_t k = 0; k < taken; ++k)
            p[k] = static_cast<std::uint8_t>(words[k]);
    }
    m_Column += taken;
    m_Counters.sequenceErrors += count - taken; // past the page's end: dropped
}

void NandDevice::DataInBurst(const std::uint16_t *words, std::uint32_t count) {
    TakeDataInBurst(words, count);
}

void NandDevice::DataInBytes(const std::uint8_t *bytes, std::uint32_t count) {
    TakeDataInBurst(bytes, count);
}

// Words of the loaded page only: nothing past its end, no window to take back.
bool NandDevice::DataOutFromPage(std::uint32_t count) const {
    // The column is compared with the page size before it is subtracted, so the unsigned
    // difference cannot wrap. A busy die is let through, because TakeDataOutBytes() counts those
    // words.
    return count != 0 && !m_bWindow && Active() && m_Mode == Mode::DataOut && m_bPageLoaded &&
           m_Column <= m_Settings.geometry.PageWords() && count <= m_Settings.geometry.PageWords() - m_Column;
}

// Relies on DataOutFromPage() having answered true for the same count just before, and checks no
// limits itself. The pointer leads into the loaded page, not to a copy, so it must be used before
// a call that changes or drops that page.
const std::uint8_t *NandDevice::TakeDataOutBytes(std::uint32_t count) {
    m_OtpMatch = 0;
    if (Busy())
        m_Counters.dataWhileBusy += count;
    const std::uint8_t *p = m_Out + std::size_t{m_Column} * m_Settings.geometry.BytesPerWord();
    m_Column += count;
    return p;
}

void NandDevice::DataOutBurst(std::uint16_t *words, std::uint32_t count) {
    CloseWindow();
    // Status, ID and resumed reads go cycle by cycle, because there a cycle can change the mode, a
    // counter or the ID index. A busy die stays on the fast road, as reading early is only
    // counted.
    if (count == 0 || !Active() || m_Mode != Mode::DataOut || !m_bPageLoaded) {
        for (std::uint32_t k = 0; k < count; ++k)
            words[k] = NandDevice::DataOutCycle();
        return;
    }
    m_OtpMatch = 0;
    if (Busy())
        m_Counters.dataWhileBusy += count;
    const NandGeometry &g = m_Settings.geometry;
    const std::uint32_t room = m_Column < g.PageWords() ? g.PageWords() - m_Column : 0;
    const std::uint32_t given = std::min(count, room);
    const std::uint8_t *p = m_Out + std::size_t{m_Column} * g.BytesPerWord();
    if (g.busWidth == 16) {
        for (std::uint32_t k = 0; k < given; ++k)
            words[k] = static_cast<std::uint16_t>(p[2 * k] | p[2 * k + 1] << 8);
    } else {
        for (std::uint32_t k = 0; k < given; ++k)
            words[k] = p[k];
    }
    m_Column += given;
    for (std::uint32_t k = given; k < count; ++k)
        words[k] = Floating(); // past the page's end
    m_Counters.sequenceErrors += count - given;
}

std::uint16_t NandDevice::DataOutCycle() {
    CloseWindow();
    if (!Active())
        return Floating();
    m_OtpMatch = 0;
    switch (m_Mode) {
    case Mode::Status:
        return Status();
    case Mode::ReadId: {
        const std::vector<std::uint8_t> &id = m_Settings.id;
        const std::uint16_t value = (m_IdAddress == 0 && m_IdIndex < id.size()) ? id[m_IdIndex] : 0xFF;
        if (m_IdIndex < id.size())
            ++m_IdIndex;
        return value;
    }
    case Mode::DataOut:
        return PageDataOut();
    case Mode::ReadSetup:
        // Status polls leave m_Column alone, so the output carries on with the next word that was
        // due.
        if (m_bResumable && m_AddressCount == 0) {
            m_Mode = Mode::DataOut;
            return PageDataOut();
        }
        // A large-page device without an OTP read confirm gets no start command, so the first data
        // cycle starts the read and delivers its first word.
        if (m_bOtpMode && !m_Settings.otp.readConfirm && !m_Settings.geometry.smallPage &&
            m_AddressCount > 0) {
            StartRead();
            return PageDataOut();
        }
        SequenceError();
        return Floating();
    default:
        SequenceError();
        return Floating();
    }
}

bool NandDevice::ReadyPin() const {
    return !Active() || !Busy();
}

bool NandDevice::PollReadyPin() {
    CloseWindow();
    if (!Active())
        return true;
    ++m_Counters.readyPinPolls;
    // The answer is fixed before the count goes down, so the sample that uses up the last poll
    // still reports the state before it.
    const bool ready = !Busy();
    if (m_BusyPolls != 0)
        --m_BusyPolls;
    return ready;
}

// ---- supply and faults ---------------------------------------------------------------

void NandDevice::SetPowered(bool powered) {
    CloseWindow();
    if (powered != m_bPowered)
        Idle(); // whatever was in flight is lost with the supply
    m_bPowered = powered;
}

void NandDevice::MarkFactoryBad(std::uint32_t block) {
    const NandGeometry &g = m_Settings.geometry;
    const NandFaults &f = m_Settings.faults;
    if (block >= g.blocks)
        throw std::out_of_range("NandDevice: factory bad block beyond the device");
    // The list is kept sorted and free of duplicates because IsFactoryBad() does a binary search
    // on it. Marking a block twice only writes its marks again.
    auto it = std::lower_bound(m_FactoryBad.begin(), m_FactoryBad.end(), block);
    if (it == m_FactoryBad.end() || *it != block)
        m_FactoryBad.insert(it, block);
    // Marks go straight into the array without a program operation, so no counter moves. With 2048
    // main words and mark column 0 they land in word 2048 of each mark page.
    for (std::uint32_t page : f.markPages)
        m_Array.SetWord(block * g.pagesPerBlock + page, g.mainWords + f.markSpareColumn,
                        f.markValue & g.WordMask());
}

bool NandDevice::IsFactoryBad(std::uint32_t block) const {
    return std::binary_search(m_FactoryBad.begin(), m_FactoryBad.end(), block);
}

// ---- direct access -------------------------------------------------------------------

std::uint32_t NandDevice::CheckedRow(std::uint32_t block, std::uint32_t page, std::uint32_t column) const {
    const NandGeometry &g = m_Settings.geometry;
    if (block >= g.blocks || page >= g.pagesPerBlock || column >= g.PageWords())
        throw std::out_of_range("NandDevice: block " + std::to_string(block) + " page " +
                                std::to_string(page) + " column " + std::to_string(column) +
                                " beyond the device");
    return block * g.pagesPerBlock + page;
}

std::uint16_t NandDevice::Word(std::uint32_t block, std::uint32_t page, std::uint32_t column) const {
    return m_Array.Word(CheckedRow(block, page, column), column);
}

void NandDevice::SetWord(std::uint32_t block, std::uint32_t page, std::uint32_t column, std::uint16_t value) {
    m_Array.SetWord(CheckedRow(block, page, column), column, value & m_Settings.geometry.WordMask());
}

// Gives what the array stores. Configured bit flips do not show here, since LoadPage() applies
// them only to the page register.
std::vector<std::uint16_t> NandDevice::ReadPage(std::uint32_t block, std::uint32_t page) const {
    const std::uint32_t row = CheckedRow(block, page, 0);
    std::vector<std::uint16_t> words(m_Settings.geometry.PageWords());
    for (std::uint32_t c = 0; c < words.size(); ++c)
        words[c] = m_Array.Word(row, c);
    return words;
}

void NandDevice::PresetPage(std::uint32_t block, std::uint32_t page, std::span<const std::uint16_t> words,
                            std::uint32_t column) {
    const std::uint32_t row = CheckedRow(block, page, column);
    // CheckedRow() has already proved the column to be inside the page, so the subtraction cannot
    // wrap. The length is tested before the first write, so a preset that is too long changes
    // nothing.
    if (words.size() > m_Settings.geometry.PageWords() - column)
        throw std::out_of_range("NandDevice: preset runs past the end of the page");
    for (std::size_t i = 0; i < words.size(); ++i)
        m_Array.SetWord(row, column + static_cast<std::uint32_t>(i),
                        words[i] & m_Settings.geometry.WordMask());
}

std::vector<std::uint8_t> NandDevice::ReadPageBytes(std::uint32_t block, std::uint32_t page) const {
    std::vector<std::uint8_t> bytes;
    m_Array.CopyPage(CheckedRow(block, page, 0), bytes);
    return bytes;
}

std::uint32_t NandDevice::ProgramCount(std::uint32_t block, std::uint32_t page) const {
    return m_Array.ProgramCount(CheckedRow(block, page, 0));
}

bool NandDevice::PageHeld(std::uint32_t block, std::uint32_t page) const {
    return m_Array.Held(CheckedRow(block, page, 0));
}

bool NandDevice::OtpRowValid(std::uint32_t row) const {
    const NandOtpSettings &otp = m_Settings.otp;
    return otp.enabled && row >= otp.firstRow && row - otp.firstRow < otp.pages;
}

// OTP pages are addressed with the same block and page numbers as the array but live in a store of
// their own.
std::uint32_t NandDevice::CheckedOtpRow(std::uint32_t block, std::uint32_t page, std::uint32_t column) const {
    const std::uint32_t row = CheckedRow(block, page, column);
    if (!OtpRowValid(row))
        throw std::out_of_range("NandDevice: no OTP page at block " + std::to_string(block) + " page " +
                                std::to_string(page));
    return row;
}

std::uint16_t NandDevice::OtpWord(std::uint32_t block, std::uint32_t page, std::uint32_t column) const {
    return m_Otp.Word(CheckedOtpRow(block, page, column), column);
}

void NandDevice::SetOtpWord(std::uint32_t block, std::uint32_t page, std::uint32_t column,
                            std::uint16_t value) {
    m_Otp.SetWord(CheckedOtpRow(block, page, column), column, value & m_Settings.geometry.WordMask());
}

// ---- operations ----------------------------------------------------------------------

NandDevice::OtpEntry NandDevice::TakeOtpEntryByte(std::uint8_t command) {
    const NandOtpSettings &otp = m_Settings.otp;
    if (!otp.enabled || m_bOtpMode)
        return OtpEntry::None;
    const std::vector<std::uint8_t> &seq = otp.entryCommands;
    if (command == seq[m_OtpMatch]) {
        if (++m_OtpMatch < seq.size())
            return OtpEntry::Part;
        m_OtpMatch = 0;
        m_bOtpMode = true;
        m_Mode = Mode::Idle;
        UnloadPage();
        return OtpEntry::Complete;
    }
    // A byte that breaks the match may itself begin a new try, so it counts as one matched byte if
    // it equals the start of the sequence.
    m_OtpMatch = command == seq[0] ? 1 : 0;
    return m_OtpMatch != 0 ? OtpEntry::Part : OtpEntry::None;
}

bool NandDevice::TakeOtpConfirm(std::uint8_t command) {
    const NandOtpSettings &otp = m_Settings.otp;
    if (otp.readConfirm && command == *otp.readConfirm && m_Mode == Mode::ReadSetup && m_AddressCount > 0) {
        StartRead();
        return true;
    }
    if (otp.programConfirm && command == *otp.programConfirm && m_Mode == Mode::ProgramSetup &&
        m_AddressCount > 0) {
        Program();
        return true;
    }
    return false;
}

void NandDevice::SmallPagePointer(std::uint8_t command) {
    if (command == kCmdReadSecondHalf && m_Settings.geometry.busWidth == 16) {
        Unknown(command); // a 16-bit small page has no second half to point at
        return;
    }
    m_bResumable = m_bPageLoaded && (m_Mode == Mode::Status || m_Mode == Mode::DataOut ||
                                     (m_Mode == Mode::ReadSetup && m_bResumable));
    // The pointer also sets the column base of a following program. 0x50 stays in force until
    // another pointer command, a reset or a supply change, while 0x01 falls back to 0x00 after one
    // read or program.
    m_Pointer = command;
    m_Mode = Mode::ReadSetup;
    m_AddressCount = 0;
}

// Puts the bus side back to its starting state for Reset() and SetPowered(). Counters, stored
// pages and wear-out counts stay as they are.
void NandDevice::Idle() {
    m_Mode = Mode::Idle;
    m_AddressCount = 0;
    m_bResumable = false;
    UnloadPage();
    m_bDataStarted = false;
    m_bFail = false;
    m_bOtpMode = false;
    m_OtpMatch = 0;
    m_Pointer = kCmdRead;
    m_BusyPolls = 0;
}

void NandDevice::Reset() {
    // An entry sequence may hold 0xFF; the match in progress survives the reset.
    const std::size_t match = m_OtpMatch;
    Idle();
    m_OtpMatch = match;
    ++m_Counters.resets;
    // Has to follow Idle(), which sets the poll count to 0.
    SetBusy(m_Settings.busyPolls.reset, m_Settings.busyTimes.resetNs);
}

// The polls decide how long the controller sees the die as busy; the nanoseconds only add to the
// account. An operation's effect waits for neither, so a reset during busy time does not undo a
// program or an erase.
void NandDevice::SetBusy(std::uint32_t polls, std::uint64_t ns) {
    m_BusyPolls = polls;
    m_Counters.busyNs += ns;
}

std::uint32_t NandDevice::DecodeColumn() const {
    const NandGeometry &g = m_Settings.geometry;
    if (g.smallPage) {
        // After 0x01 an address byte of 5 is column 261; after 0x50 with 512 main words a byte of
        // 3 is column 515.
        const std::uint32_t base = m_Pointer == kCmdReadSpare        ? g.mainWords
                                   : m_Pointer == kCmdReadSecondHalf ? 256
                                                                     : 0;
        return base + (m_AddressCount > 0 ? m_Address[0] : 0);
    }
    std::uint32_t column = 0;
    // Low byte first: 0x00 then 0x08 is column 2048. A missing byte counts as 0.
    for (unsigned i = 0; i < 2 && i < m_AddressCount; ++i)
        column |= std::uint32_t{m_Address[i]} << (8 * i);
    return column;
}

// The caller says how many column bytes come before the row; an erase has none and passes 0. Row
// bytes 0x45, 0x01 give row 325.
std::uint32_t NandDevice::DecodeRow(unsigned firstByte) const {
    std::uint64_t row = 0;
    for (unsigned i = firstByte; i < m_AddressCount; ++i)
        row |= std::uint64_t{m_Address[i]} << (8 * (i - firstByte));
    // A row too large for 32 bits is held at the maximum instead of being cut down to one that
    // looks valid. CheckSettings() allows at most 0xFFFFFFFF rows, so this value lies beyond any
    // device.
    return row > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(row);
}

void NandDevice::StartRead() {
    const NandGeometry &g = m_Settings.geometry;
    const std::uint32_t column = DecodeColumn();
    const std::uint32_t row = DecodeRow(g.ColumnAddressCycles());
    // Only after DecodeColumn(), which still needs the second-half pointer.
    if (m_Pointer == kCmdReadSecondHalf)
        m_Pointer = kCmdRead;
    if (m_bOtpMode) {
        // The engine reads OTP data after a short delay, without a status poll.
        ++m_Counters.otpPagesRead;
        m_Counters.busyNs += m_Settings.busyTimes.readNs;
    } else {
        ++m_Counters.pagesRead;
        SetBusy(m_Settings.busyPolls.read, m_Settings.busyTimes.readNs);
    }
    LoadPage(row, column, m_bOtpMode);
}

// Reads the last page again from its store and goes back to the column the read began at. It adds
// read time but no busy polls, so data can follow at once.
void NandDevice::Reload() {
    if (m_bLoadedOtp)
        ++m_Counters.otpPagesRead;
    else
        ++m_Counters.pagesRead;
    m_Counters.busyNs += m_Settings.busyTimes.readNs;
    LoadPage(m_LoadedRow, m_LoadedColumn, m_bLoadedOtp);
}

// The page register shows the page as it stood when it was read: an erased page (or a
// row beyond the device) as all ones without filling anything, a page whose content is
// shared (which never changes) as that content, and only a page with a flipped bit or
// with a content of its own (a preset may still change it) as a copy.
void NandDevice::LoadPage(std::uint32_t row, std::uint32_t column, bool otp) {
    const NandGeometry &g = m_Settings.geometry;
    const NandPageStore &store = otp ? m_Otp : m_Array;
    const bool valid = otp ? OtpRowValid(row) : row < g.Rows();
    if (!valid)
        ++m_Counters.addressErrors;
    bool flipped = false;
    if (valid && !otp) {
        for (const NandBitFlip &flip : m_Settings.faults.bitFlips)
            flipped = flipped || FlipApplies(flip, row);
    }
    m_Loaded.reset();
    // An erased page with a flipped bit cannot use the common all-ones page, which must stay
    // unchanged, so it takes the copying branch.
    if (!valid || (!flipped && !store.Held(row))) {
        m_Out = ErasedPage();
    } else if (!flipped && (m_Loaded = store.SharedContent(row))) {
        m_Out = m_Loaded.data();
    } else {
        store.CopyPage(row, m_Register);
        m_bRegisterErased = false;
        for (const NandBitFlip &flip : m_Settings.faults.bitFlips) {
            if (!FlipApplies(flip, row))
                continue;
            // On a 16-bit die column 100 bit 11 is byte 201, mask 0x08. The flip is an exclusive
            // or, so the same one listed twice cancels itself.
            const std::size_t at = std::size_t{flip.column} * g.BytesPerWord() + flip.bit / 8;
            m_Register[at] ^= static_cast<std::uint8_t>(1u << (flip.bit % 8));
        }
        m_Out = m_Register.data();
    }
    m_bPageLoaded = true;
    m_bLoadedOtp = otp;
    m_LoadedRow = row;
    m_LoadedColumn = column;
    m_Column = column;
    m_bResumable = false;
    m_Mode = Mode::DataOut;
}

bool NandDevice::FlipApplies(const NandBitFlip &flip, std::uint32_t row) const {
    const NandGeometry &g = m_Settings.geometry;
    // The limits keep a page number that is too large from matching a later block: with 64 pages a
    // block, block 0 page 70 would be row 70, which is block 1 page 6.
    return flip.block < g.blocks && flip.page < g.pagesPerBlock && flip.column < g.PageWords() &&
           flip.bit < g.busWidth && flip.block * g.pagesPerBlock + flip.page == row;
}

// All ones, as long as the longest page a column address reaches.
const std::uint8_t *NandDevice::ErasedPage() {
    // 65536 words of 2 bytes, shared by all devices and only read through m_Out.
    static const std::vector<std::uint8_t> erased(2 * 0x10000, 0xFF);
    return erased.data();
}

// Counts the operation as well as judging it, so it has to be called exactly once for each program
// or erase of a block. With failFromOperation 3 the third operation and those after it fail; 0
// acts like 1.
bool NandDevice::WearOutFails(std::uint32_t block) {
    for (const NandWearOut &w : m_Settings.faults.wearOuts) {
        if (w.block == block)
            return ++m_BlockOperations[block] >= std::max<std::uint32_t>(w.failFromOperation, 1);
    }
    return false;
}

void NandDevice::Program() {
    const NandGeometry &g = m_Settings.geometry;
    const std::uint32_t row = DecodeRow(g.ColumnAddressCycles());
    const bool otp = m_bOtpMode;
    if (m_Pointer == kCmdReadSecondHalf)
        m_Pointer = kCmdRead;
    m_Mode = Mode::Idle;
    UnloadPage();
    m_bDataStarted = false;
    // Failure is assumed until the data is programmed, so the early returns below leave the fail
    // bit set for the next status read.
    m_bFail = true;
    FillRegister();
    if (m_bWriteProtect)
        return;
    if (!(otp ? OtpRowValid(row) : row < g.Rows())) {
        ++m_Counters.addressErrors;
        return;
    }
    if (otp) {
        // No status poll follows an OTP program; it is ready at once.
        m_Otp.Program(row, m_Register, g.PageWords());
        ++m_Counters.otpPagesProgrammed;
        m_Counters.busyNs += m_Settings.busyTimes.programNs;
        m_bFail = false;
        return;
    }
    // With 64 pages a block, row 325 is block 5, page 5.
    const std::uint32_t block = row / g.pagesPerBlock;
    const std::uint32_t page = row % g.pagesPerBlock;
    std::uint32_t words = g.PageWords();
    bool fail = false;
    // Each matching fault is applied and the smallest wordsWritten wins: 100 and 40 leave 40 words
    // written. A worn-out block gets none.
    for (const NandProgramFault &f : m_Settings.faults.programFailures) {
        if (f.block == block && (f.page == kNandAllPages || f.page == page)) {
            fail = true;
            words = std::min(words, f.wordsWritten);
        }
    }
    if (WearOutFails(block)) {
        fail = true;
        words = 0;
    }
    // A failing program still reaches the array with the words left to it, and counts as
    // programmed as well as failed.
    if (m_Array.Program(row, m_Register, words))
        ++m_Counters.reprograms;
    ++m_Counters.pagesProgrammed;
    if (fail)
        ++m_Counters.programFailures;
    m_bFail = fail;
    SetBusy(m_Settings.busyPolls.program, m_Settings.busyTimes.programNs);
}

void NandDevice::Erase() {
    const NandGeometry &g = m_Settings.geometry;
    const std::uint32_t row = DecodeRow(0);
    m_Mode = Mode::Idle;
    m_bFail = true;
    if (m_bWriteProtect || m_bOtpMode) // OTP pages cannot be erased
        return;
    if (row >= g.Rows()) {
        ++m_Counters.addressErrors;
        return;
    }
    const std::uint32_t block = row / g.pagesPerBlock;
    // Asked first, outside the short-circuit below, so that its operation count goes up whatever
    // the other faults say.
    bool fail = WearOutFails(block);
    const std::vector<std::uint32_t> &eraseFails = m_Settings.faults.eraseFailBlocks;
    fail = fail || (IsFactoryBad(block) && !m_Settings.faults.factoryMarksErasable) ||
           std::find(eraseFails.begin(), eraseFails.end(), block) != eraseFails.end();
    // A failed erase leaves the block's pages as they were, so a factory-bad block keeps its marks
    // unless the settings let them be erased.
    if (!fail) {
        for (std::uint32_t page = 0; page < g.pagesPerBlock; ++page)
            m_Array.Erase(block * g.pagesPerBlock + page);
    }
    ++m_Counters.blocksErased;
    if (fail)
        ++m_Counters.eraseFailures;
    m_bFail = fail;
    SetBusy(m_Settings.busyPolls.erase, m_Settings.busyTimes.eraseNs);
}

std::uint16_t NandDevice::Status() {
    ++m_Counters.statusPolls;
    const bool ready = !Busy();
    std::uint16_t status = m_bWriteProtect ? 0 : kStatusNotProtected;
    // The fail bit comes only together with the ready bits, because the result is not valid while
    // the die works. A busy die shows just the write-protect bit, 0x80 when writing is allowed.
    if (ready)
        status |= m_Settings.statusReadyBits | (m_bFail ? kStatusFail : 0);
    // Each status read uses up one poll, after its answer is made up, so polling is what brings
    // the busy time to its end.
    if (m_BusyPolls != 0)
        --m_BusyPolls;
    return status;
}

std::uint16_t NandDevice::PageDataOut() {
    if (!m_bPageLoaded) {
        SequenceError();
        return Floating();
    }
    if (Busy())
        ++m_Counters.dataWhileBusy;
    if (m_Column >= m_Settings.geometry.PageWords()) {
        SequenceError();
        return Floating();
    }
    return RegisterWord(m_Column++);
}

std::uint16_t NandDevice::RegisterWord(std::uint32_t column) const {
    if (m_Settings.geometry.busWidth == 16) {
        const std::uint8_t *p = m_Out + std::size_t{column} * 2;
        return static_cast<std::uint16_t>(p[0] | p[1] << 8);
    }
    return m_Out[column];
}

void NandDevice::Unknown(std::uint8_t command) {
    ++m_Counters.unknownCommands;
    // The counter goes on when the list is full, so a long run of unknown commands cannot grow the
    // list without limit.
    if (m_UnknownCommands.size() < kUnknownCommandsKept)
        m_UnknownCommands.push_back(command);
}

} // namespace sim
