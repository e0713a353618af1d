/*
 * Carries out the firmware calls that the class does not define inline, along with the larger
 * settings a test uses. A typical call is counted, recorded for the test, then answered from
 * settings or applied to state. Where a callback follows a change, it runs synchronously on the
 * calling thread after the new state is stored, so it can query the host and see the change. The
 * four DUT states are the shared core: the active mask and the default read socket are derived
 * from them.
 */
#include "Host.h"

#include "AddressMap.h"
#include "platform/simtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// The register ids the firmware knows; any other id is a request it cannot serve.
bool KnownRegister(u32 id) {
    return id <= 9 || (id >= 12 && id <= 16) || id == 21 || id == 26;
}

std::string Hex(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

} // namespace

// The state array has no initializer in the class, so it must be filled here before ActiveMask can
// read it.
Host::Host() {
    for (auto& s : m_dutState)
        s = DUT_STATE_ACTIVE;
}

Host::~Host() = default;

// The supply number indexes the array unchecked and must be 1 to 3; the three SupplySet calls pass
// constants and do the call counting.
void Host::Supply(int supply, u16 level, bool wait) {
    m_supply[supply - 1] = level;
    m_supplyCalls.push_back(SupplyCall{supply, level, wait});
    if (supply == 1 && m_onDevicePower)
        m_onDevicePower(level);
}

void Host::PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 arg3, u32 arg4) {
    ++m_apiCalls;
    m_pinLevels[pin] = level;
    m_pinLevelCalls.push_back(PinLevelCall{pin, level, arg3, arg4});
    // Write protect is active low, so PIN_LEVEL_LOW reports true. This callback runs before the
    // general pin callback.
    if (pin == PIN_WP && m_onWriteProtect)
        m_onWriteProtect(level == PIN_LEVEL_LOW);
    if (m_onPinLevel)
        m_onPinLevel(pin, level);
}

PIN_LEVEL_E Host::PinLevel(PIN_NAME_E pin) const {
    auto it = m_pinLevels.find(pin);
    return it == m_pinLevels.end() ? PIN_LEVEL_HIGH : it->second;
}

unsigned Host::ReadSocket() const {
    // A socket fixed by SetReadSocket wins even when it is not active. Otherwise the lowest set
    // bit decides: mask 0b1100 gives index 2, and an empty mask gives 0.
    if (m_readSocket >= 0)
        return unsigned(m_readSocket);
    const u8 active = ActiveMask();
    for (unsigned i = 0; i < 4; ++i)
        if (active & (1u << i))
            return i;
    return 0;
}

void Host::SocketAccessModeSet(u32 mode) {
    ++m_apiCalls;
    m_socketAccessModes.push_back(mode);
    if (mode == 2) {
        if (m_onReadSocket)
            m_onReadSocket(ReadSocket());
    } else if (mode != 1) {
        Unknown("SocketAccessModeSet(" + std::to_string(mode) + ")");
    }
}

int Host::SysEvtChk() {
    ++m_apiCalls;
    ++m_sysEvtCalls;
    // The callback runs before the stop decision, so a StopFromCall or NeverStop made inside it
    // already affects this answer.
    if (m_onSysEvtChk)
        m_onSysEvtChk();
    // A limit of 0 is off. With StopFromCall(5) calls 5, 6 and later answer 1; with StopAtCall(5)
    // only call 5 does.
    bool stop = (m_stopFrom && m_sysEvtCalls >= m_stopFrom) || (m_stopAt && m_sysEvtCalls == m_stopAt);
    return stop ? 1 : 0;
}

void Host::PinModeSet(PIN_NAME_E pin, u32 pinType, bool on) {
    ++m_apiCalls;
    m_pinModeCalls.push_back(PinModeCall{pin, pinType, on});
}

void Host::DelayLong(u32 ms) {
    ++m_apiCalls;
    m_delayLongMs += ms;
    // Widening comes before the multiplication: 5000 ms is 5,000,000,000 ns, more than 32 bits can
    // hold.
    platform::SimTimeAdvanceNs(std::uint64_t(ms) * 1000000u);
}

void Host::DelayShort(u32 us) {
    ++m_apiCalls;
    m_delayShortUs += us;
    platform::SimTimeAdvanceNs(std::uint64_t(us) * 1000u);
}

BusAddr Host::AuxBaseAddrGet() {
    ++m_apiCalls;
    return kAuxBase;
}
BusAddr Host::GangSktBaseAddrGet() {
    ++m_apiCalls;
    return kGangPort;
}
BusAddr Host::CompareValuePortGet() {
    ++m_apiCalls;
    return kCompareValuePort;
}
BusAddr Host::CompareMaskPortGet() {
    ++m_apiCalls;
    return kCompareMaskPort;
}
BusAddr Host::SingleSktBaseAddrGet() {
    ++m_apiCalls;
    return kSingleSktPort;
}

BusAddr Host::HWRegisterAddrGet(u32 id) {
    ++m_apiCalls;
    if (!KnownRegister(id)) {
        Unknown("HWRegisterAddrGet(" + std::to_string(id) + ")");
        return 0;
    }
    return FpgaRegAddr(id);
}

const char* Host::InfoStringGet(u32 id) {
    ++m_apiCalls;
    // A text set by the test takes precedence, also for id 18. The returned pointer refers to a
    // string owned by the host; the next size query rewrites m_imageSizeText, so an earlier
    // pointer to it must not be kept.
    auto it = m_infoStrings.find(id);
    if (it != m_infoStrings.end())
        return it->second.c_str();
    if (id == 18) {
        m_imageSizeText = std::to_string(m_image.Size());
        return m_imageSizeText.c_str();
    }
    return m_emptyText.c_str();
}

bool Host::OptionGet(u32 option) {
    ++m_apiCalls;
    auto it = m_options.find(option);
    return it != m_options.end() && it->second;
}

u8 Host::MisCompare(AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 value) {
    ++m_apiCalls;
    u8 answer = m_misComparePolicy == MisComparePolicy::FailStep ? 0 : 1;
    m_misCompares.push_back(MisCompareCall{op, socketMask, address, value, answer});
    // Sockets are taken out one at a time, so the mask callback can fire several times: with all
    // four active, socketMask 0b0011 reports 0b1110 and then 0b1100. These changes do not appear
    // in DutStateCalls.
    if (m_misComparePolicy == MisComparePolicy::ContinueAndTakeOut)
        for (unsigned i = 0; i < 4; ++i)
            if (socketMask & (1u << i))
                SetDutState(DUT_STATE_DISABLED, HostSocketOfIndex(i));
    return answer;
}

void Host::EventLogPost(const char* line) {
    ++m_apiCalls;
    if (!line) {
        Unknown("EventLogPost(null)");
        return;
    }
    m_eventLog.emplace_back(line);
}

bool Host::PinConnectedGet(PIN_NAME_E pin) {
    ++m_apiCalls;
    auto it = m_pinConnected.find(pin);
    return it != m_pinConnected.end() && it->second;
}

void Host::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    ++m_apiCalls;
    ExceptionRecord r;
    r.code = code;
    r.line = line;
    r.file = file ? file : "";
    r.hasMessage = msg != nullptr;
    r.message = msg ? msg : "";
    // The copy kept here lets a test read the report after the exception has been caught; the
    // original moves into the exception.
    m_exceptions.push_back(r);
    throw HostException(std::move(r));
}

void Host::DutStateSet(DUT_STATE_E state, u16 hostSocket) {
    ++m_apiCalls;
    m_dutStateCalls.push_back(DutStateCall{state, hostSocket});
    // This check must precede SetDutState, which uses the socket number as an index. A refused
    // call is still recorded above.
    if (hostSocket < 1 || hostSocket > 4 || (state != DUT_STATE_ACTIVE && state != DUT_STATE_DISABLED)) {
        Unknown("DutStateSet(" + std::to_string(u32(state)) + ", " + std::to_string(hostSocket) + ")");
        return;
    }
    SetDutState(state, hostSocket);
}

void Host::SetDutState(DUT_STATE_E state, u16 hostSocket) {
    u8 before = ActiveMask();
    m_dutState[hostSocket - 1] = state;
    u8 after = ActiveMask();
    // Setting a socket to the state it already has stays silent.
    if (after != before && m_onActiveMask)
        m_onActiveMask(after);
}

DUT_STATE_E Host::DutStateGet(u16 hostSocket) {
    ++m_apiCalls;
    if (hostSocket < 1 || hostSocket > 4) {
        Unknown("DutStateGet(" + std::to_string(hostSocket) + ")");
        return DUT_STATE_DISABLED;
    }
    return m_dutState[hostSocket - 1];
}

// All four states are written before the single callback, so listeners see no intermediate mask.
// Mask 0b0001 leaves only index 0 active, which is host socket 4, stored in m_dutState[3].
void Host::SetPresentSockets(u8 indexMask) {
    u8 before = ActiveMask();
    for (unsigned i = 0; i < 4; ++i)
        m_dutState[HostSocketOfIndex(i) - 1] =
            (indexMask & (1u << i)) ? DUT_STATE_ACTIVE : DUT_STATE_DISABLED;
    if (ActiveMask() != before && m_onActiveMask)
        m_onActiveMask(ActiveMask());
}

u8 Host::ActiveMask() const {
    u8 mask = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (m_dutState[HostSocketOfIndex(i) - 1] == DUT_STATE_ACTIVE)
            mask |= u8(1u << i);
    return mask;
}

void Host::DutSignalsEnable(bool on) {
    ++m_apiCalls;
    m_dutSignals = on;
    m_dutSignalsCalls.push_back(on);
    if (m_onDutSignals)
        m_onDutSignals(on);
}

// Drops the buffer, so the next WorkSpaceGet allocates afresh; pointers it gave out earlier become
// invalid.
void Host::SetWorkSpaceSize(u32 bytes) {
    m_workSpaceSize = bytes;
    m_workSpace.clear();
    m_workSpace.shrink_to_fit();
}

u32 Host::WorkSpaceGet(u8** buffer) {
    ++m_apiCalls;
    ++m_workSpaceRequests;
    // Only a size mismatch allocates, so repeated requests return the same buffer with its
    // contents kept.
    if (m_workSpace.size() != m_workSpaceSize)
        m_workSpace.assign(m_workSpaceSize, 0);
    if (!buffer) {
        Unknown("WorkSpaceGet(null)");
        return m_workSpaceSize;
    }
    *buffer = m_workSpace.empty() ? nullptr : m_workSpace.data();
    return m_workSpaceSize;
}

void Host::SetImage(std::vector<u8> image) {
    m_image.SetBytes(std::move(image));
    m_massStorage.Restart();
}

void Host::SetImageSource(std::unique_ptr<const ImageSource> source) {
    m_image.SetSource(std::move(source));
    m_massStorage.Restart();
}

u32 Host::ImageBufGet(u32 offset, u8** destination, u32 length) {
    ++m_apiCalls;
    if (!destination || !*destination) {
        Unknown("ImageBufGet(" + Hex(offset) + ", null, " + std::to_string(length) + ")");
        return 0;
    }
    if (offset >= m_image.Size())
        return 0;
    // Clips the read at the image's end: offset 900 in a 1000-byte image with length 512 gives 100
    // bytes. The minimum is taken in 64 bits because the image size is a 64-bit value.
    u32 n = u32(std::min<std::uint64_t>(length, m_image.Size() - offset));
    m_image.Read(offset, *destination, n);
    return n;
}

bool Host::MassStorageCtrl(u32 command, u64* state, u64* position, u64* extra) {
    ++m_apiCalls;
    // An unknown command is noted but still passed on, and the stream's answer is returned.
    if (command < 1 || command > 3)
        Unknown("MassStorageCtrl(" + std::to_string(command) + ")");
    return m_massStorage.Control(command, state, position, extra);
}

// The host's own entries come first and the selection maps' after them, so the list is not in
// order of time.
std::vector<std::string> Host::UnknownRequests() const {
    std::vector<std::string> all = m_unknown;
    all.insert(all.end(), m_select.UnknownRequests().begin(), m_select.UnknownRequests().end());
    return all;
}

} // namespace sim
