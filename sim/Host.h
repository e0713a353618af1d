// The simulated programmer firmware's service object, as the module sees it through
// FlashProgAPI. Every operation does what the firmware would do in a form a test can
// steer and read back: settings answer the queries, records keep what the module
// asked for, and callbacks let the rest of the simulated programmer (power, write
// protect, DUT signals, active sockets) follow what the module switches.
//
// The host is used from the host's own thread: the job steps run there, and the
// module's process touches it only while the host waits for the handshake reply.
#pragma once

#include "FlashProgAPI.h"
#include "HostException.h"
#include "HostImage.h"
#include "MassStorage.h"
#include "MemoryAccount.h"
#include "ParameterDictionary.h"
#include "SelectionMaps.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class Host final : public FlashProgAPI {
public:
    // How MisCompare answers a socket failure report.
    enum class MisComparePolicy {
        FailStep,           // 0: the job step ends with its failure code
        Continue,           // 1: go on with every socket
        ContinueAndTakeOut, // 1, and the failing sockets are taken out of the run (state 4)
    };

    struct SupplyCall {
        int supply; // 1-3
        u16 level;
        bool wait;
    };
    struct PinLevelCall {
        PIN_NAME_E pin;
        PIN_LEVEL_E level;
        u32 arg3, arg4;
    };
    struct PinModeCall {
        PIN_NAME_E pin;
        u32 pinType;
        bool on;
    };
    struct MisCompareCall {
        AlgorithmTypes::DEV_OP_E op;
        u8 socketMask; // bit i = socket index i
        u32 address;
        u16 value;
        u8 answer;
    };
    struct DutStateCall {
        DUT_STATE_E state;
        u16 hostSocket;
    };
    using MassStorageCall = MassStorage::Call;

    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host();

    // ---- FlashProgAPI ----
    void SupplySet1(u16 level, bool wait) override {
        ++m_apiCalls;
        Supply(1, level, wait);
    }
    void SupplySet2(u16 level, bool wait) override {
        ++m_apiCalls;
        Supply(2, level, wait);
    }
    void SupplySet3(u16 level, bool wait) override {
        ++m_apiCalls;
        Supply(3, level, wait);
    }
    void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 arg3, u32 arg4) override;
    int SysEvtChk() override;
    void PinModeSet(PIN_NAME_E pin, u32 pinType, bool on) override;
    void DelayLong(u32 ms) override;
    void DelayShort(u32 us) override;
    BusAddr AuxBaseAddrGet() override;
    BusAddr GangSktBaseAddrGet() override;
    BusAddr CompareValuePortGet() override;
    BusAddr CompareMaskPortGet() override;
    const char* InfoStringGet(u32 id) override;
    bool OptionGet(u32 option) override;
    BusAddr SingleSktBaseAddrGet() override;
    void PinConfigBegin(u32 count) override {
        ++m_apiCalls;
        m_pinConfigBegins.push_back(count);
    }
    u8 MisCompare(AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 value) override;
    bool SectorSelectGet(SELECT_MAP_E map, u32 sector) override {
        ++m_apiCalls;
        return m_select.Get(map, sector);
    }
    void SectorSelectSet(SELECT_MAP_E map, u32 sector, bool selected) override {
        ++m_apiCalls;
        m_select.Set(map, sector, selected);
    }
    void HWModeSet(u32 mode) override {
        ++m_apiCalls;
        m_hwModes.push_back(mode);
    }
    void* Malloc(u32 size) override {
        ++m_apiCalls;
        return m_memory.Malloc(size);
    }
    void Free(void* p) override {
        ++m_apiCalls;
        m_memory.Free(p);
    }
    bool SFValueGet(const char* name, u32* value) override {
        ++m_apiCalls;
        return m_params.ValueGet(name, value);
    }
    bool SFStringGet(const char* name, char** text) override {
        ++m_apiCalls;
        return m_params.StringGet(name, text);
    }
    void EventLogPost(const char* line) override;
    bool PinConnectedGet(PIN_NAME_E pin) override;
    [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) override;
    void DutStateSet(DUT_STATE_E state, u16 hostSocket) override;
    u32* CurOperationGet() override {
        ++m_apiCalls;
        return &m_curOperation;
    }
    DUT_STATE_E DutStateGet(u16 hostSocket) override;
    u32 WorkSpaceGet(u8** buffer) override;
    u32 ImageBufGet(u32 offset, u8** destination, u32 length) override;
    void SocketAccessModeSet(u32 mode) override;
    BusAddr HWRegisterAddrGet(u32 id) override;
    void ScanStateSet(bool on) override {
        ++m_apiCalls;
        m_scanStates.push_back(on);
    }
    void DutSignalsEnable(bool on) override;
    void SectorSelectCommit() override {
        ++m_apiCalls;
        m_select.Commit();
    }
    u32 JobTypeGet() override {
        ++m_apiCalls;
        return m_jobType;
    }
    bool MassStorageCtrl(u32 command, u64* state, u64* position, u64* extra) override;

    // ---- Parts a test or the runner uses directly ----
    SelectionMaps& Selection() { return m_select; }
    MemoryAccount& Memory() { return m_memory; }
    ParameterDictionary& Params() { return m_params; }

    // Memory shorthands: a test fails when MemoryProblems() is not empty at its end.
    std::vector<MemoryAccount::Block> LiveAllocations() const { return m_memory.LiveAllocations(); }
    const std::vector<std::string>& BadFrees() const { return m_memory.BadFrees(); }
    std::string MemoryProblems() const { return m_memory.MemoryProblems(); }

    // Supplies and pins.
    void OnDevicePower(std::function<void(u16 level)> f) { m_onDevicePower = std::move(f); } // supply 1
    void OnWriteProtect(std::function<void(bool protect)> f) { m_onWriteProtect = std::move(f); }
    void OnDutSignals(std::function<void(bool on)> f) { m_onDutSignals = std::move(f); }
    // Every pin level the module sets (the write-protect pin as well), after it is recorded.
    void OnPinLevel(std::function<void(PIN_NAME_E pin, PIN_LEVEL_E level)> f) { m_onPinLevel = std::move(f); }
    u16 SupplyLevel(int supply) const { return supply >= 1 && supply <= 3 ? m_supply[supply - 1] : 0; }
    const std::vector<SupplyCall>& SupplyCalls() const { return m_supplyCalls; }
    // The last level set for a pin; PIN_LEVEL_HIGH (idle) for a pin never set.
    PIN_LEVEL_E PinLevel(PIN_NAME_E pin) const;
    bool WriteProtected() const { return PinLevel(PIN_WP) == PIN_LEVEL_LOW; }
    const std::vector<PinLevelCall>& PinLevelCalls() const { return m_pinLevelCalls; }
    const std::vector<PinModeCall>& PinModeCalls() const { return m_pinModeCalls; }
    const std::vector<u32>& PinConfigBegins() const { return m_pinConfigBegins; }
    void SetPinConnected(PIN_NAME_E pin, bool connected) { m_pinConnected[pin] = connected; } // default false
    const std::vector<u32>& HWModes() const { return m_hwModes; }
    const std::vector<bool>& ScanStates() const { return m_scanStates; }
    const std::vector<bool>& DutSignalsCalls() const { return m_dutSignalsCalls; }
    bool DutSignalsOn() const { return m_dutSignals; }

    // Stop requests: SysEvtChk answers non-zero from call n on (1-based), or only at call n.
    void StopFromCall(std::uint64_t n) { m_stopFrom = n; }
    void StopAtCall(std::uint64_t n) { m_stopAt = n; }
    void NeverStop() { m_stopFrom = m_stopAt = 0; }
    // Called at every SysEvtChk before it answers: the module asks there all through its
    // long steps, so a host can follow their progress from it.
    void OnSysEvtChk(std::function<void()> f) { m_onSysEvtChk = std::move(f); }
    std::uint64_t SysEvtChkCalls() const { return m_sysEvtCalls; }
    // Every call the module made on the host service object.
    std::uint64_t ApiCalls() const { return m_apiCalls; }
    std::uint64_t DelayLongTotalMs() const { return m_delayLongMs; }
    std::uint64_t DelayShortTotalUs() const { return m_delayShortUs; }

    // Information texts and options.
    void SetInfoString(u32 id, const std::string& text) { m_infoStrings[id] = text; } // 18 overrides the size
    void SetOption(u32 option, bool on) { m_options[option] = on; }

    // Failure reports.
    void SetMisComparePolicy(MisComparePolicy p) { m_misComparePolicy = p; }
    const std::vector<MisCompareCall>& MisCompares() const { return m_misCompares; }

    // Event log and error reports.
    const std::vector<std::string>& EventLog() const { return m_eventLog; }
    const std::vector<ExceptionRecord>& Exceptions() const { return m_exceptions; }

    // Sockets. Host socket n (1-4) is socket index 4 - n; masks keep bit i for index i.
    // Present sockets start active, absent ones taken out; every change of the active
    // mask goes to the callback (the FPGA's active-DUT bits).
    void SetPresentSockets(u8 indexMask);
    void OnActiveMask(std::function<void(u8 indexMask)> f) { m_onActiveMask = std::move(f); }
    u8 ActiveMask() const;
    const std::vector<DutStateCall>& DutStateCalls() const { return m_dutStateCalls; }
    static u16 HostSocketOfIndex(unsigned index) { return u16(4 - index); }

    // Job.
    void SetCurOperation(u32 op) { m_curOperation = op; }
    void SetJobType(u32 type) { m_jobType = type; }
    const std::vector<u32>& SocketAccessModes() const { return m_socketAccessModes; }
    // The socket a read job takes its data from (socket index): the one set here, else
    // the first active socket. Socket access mode 2 points the single-socket data port
    // at it; mode 1 leaves the port as it is.
    void SetReadSocket(unsigned index) { m_readSocket = int(index & 3); }
    unsigned ReadSocket() const;
    void OnReadSocket(std::function<void(unsigned index)> f) { m_onReadSocket = std::move(f); }
    // The host work space: allocated at the first WorkSpaceGet, zero-filled; default 16 MiB.
    void SetWorkSpaceSize(u32 bytes);
    u32 WorkSpaceSize() const { return m_workSpaceSize; }
    std::uint64_t WorkSpaceRequests() const { return m_workSpaceRequests; } // WorkSpaceGet calls

    // The data image (pages of main plus spare bytes as stored): its bytes, or a source
    // that reads them as they are needed (then Image() is empty).
    void SetImage(std::vector<u8> image);
    void SetImageSource(std::unique_ptr<const ImageSource> source);
    const std::vector<u8>& Image() const { return m_image.Bytes(); }
    std::uint64_t ImageSize() const { return m_image.Size(); }
    // Bytes [offset, offset + n) of the image; the range lies inside ImageSize().
    void ReadImage(std::uint64_t offset, u8* out, std::size_t n) const { m_image.Read(offset, out, n); }

    // The image as a mass-storage stream (MassStorage.h says how the host keeps it
    // ahead of the module); a new image starts it again at 0.
    MassStorage& Stream() { return m_massStorage; }
    const MassStorage& Stream() const { return m_massStorage; }
    void SetStreamState(u64 state) { m_massStorage.SetState(state); }
    void SetStreamPosition(u64 position) { m_massStorage.SetPosition(position); }
    u64 StreamPosition() const { return m_massStorage.Position(); }
    void SetSeekAnswer(bool ok) { m_massStorage.SetSeekAnswer(ok); }
    const std::vector<MassStorageCall>& MassStorageCalls() const { return m_massStorage.Calls(); }

    // Requests the host could not serve (unknown register ids, sockets out of range,
    // sectors out of range, null pointers), one line each.
    std::vector<std::string> UnknownRequests() const;

private:
    void Supply(int supply, u16 level, bool wait);
    void SetDutState(DUT_STATE_E state, u16 hostSocket);
    void Unknown(std::string what) { m_unknown.push_back(std::move(what)); }

    SelectionMaps m_select;
    MemoryAccount m_memory;
    ParameterDictionary m_params;

    u16 m_supply[3] = {0, 0, 0};
    std::vector<SupplyCall> m_supplyCalls;
    std::function<void(u16)> m_onDevicePower;
    std::function<void(bool)> m_onWriteProtect;
    std::function<void(bool)> m_onDutSignals;
    std::function<void(PIN_NAME_E, PIN_LEVEL_E)> m_onPinLevel;
    std::map<u32, PIN_LEVEL_E> m_pinLevels;
    std::vector<PinLevelCall> m_pinLevelCalls;
    std::vector<PinModeCall> m_pinModeCalls;
    std::vector<u32> m_pinConfigBegins;
    std::map<u32, bool> m_pinConnected;
    std::vector<u32> m_hwModes;
    std::vector<bool> m_scanStates;
    std::vector<bool> m_dutSignalsCalls;
    bool m_dutSignals = false;

    std::uint64_t m_apiCalls = 0;
    std::function<void()> m_onSysEvtChk;
    std::uint64_t m_sysEvtCalls = 0;
    std::uint64_t m_stopFrom = 0;
    std::uint64_t m_stopAt = 0;
    std::uint64_t m_delayLongMs = 0;
    std::uint64_t m_delayShortUs = 0;

    std::map<u32, std::string> m_infoStrings;
    std::string m_imageSizeText;
    std::string m_emptyText;
    std::map<u32, bool> m_options;

    MisComparePolicy m_misComparePolicy = MisComparePolicy::ContinueAndTakeOut;
    std::vector<MisCompareCall> m_misCompares;
    std::vector<std::string> m_eventLog;
    std::vector<ExceptionRecord> m_exceptions;

    DUT_STATE_E m_dutState[4]; // by host socket - 1
    std::function<void(u8)> m_onActiveMask;
    std::vector<DutStateCall> m_dutStateCalls;

    u32 m_curOperation = 0;
    u32 m_jobType = 1;
    std::vector<u32> m_socketAccessModes;
    int m_readSocket = -1; // -1: the first active socket
    std::function<void(unsigned)> m_onReadSocket;
    u32 m_workSpaceSize = 16u << 20;
    std::uint64_t m_workSpaceRequests = 0;
    std::vector<u8> m_workSpace;
    HostImage m_image;

    MassStorage m_massStorage{m_image};

    std::vector<std::string> m_unknown;
};

} // namespace sim
