// The host's service object as the module sees it: the programmer firmware hands it
// over in the handshake and the module calls it through its interface table. The
// slots the module never calls are kept as reserved entries so every operation keeps
// its place in the table.
#pragma once

#include "AlgorithmTypes.h"
#include "Types.h"

// Basic programmer services: supplies, pins, delays and the data ports.
class ProgAPI {
public:
    virtual void Reserved0() {}  // slot 0: not used by the module
    virtual void Reserved1() {}  // slot 1: not used by the module
    virtual void SupplySet1(u16 level, bool wait) = 0;  // slot 2
    virtual void SupplySet2(u16 level, bool wait) = 0;  // slot 3
    virtual void SupplySet3(u16 level, bool wait) = 0;  // slot 4
    virtual void Reserved5() {}  // slot 5: not used by the module
    virtual void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 arg3, u32 arg4) = 0;  // slot 6
    virtual int SysEvtChk() = 0;  // slot 7
    virtual void Reserved8() {}  // slot 8: not used by the module
    virtual void Reserved9() {}  // slot 9: not used by the module
    virtual void PinModeSet(PIN_NAME_E pin, u32 pinType, bool on) = 0;  // slot 10
    virtual void DelayLong(u32 count) = 0;  // slot 11
    virtual void DelayShort(u32 count) = 0;  // slot 12
    virtual BusAddr AuxBaseAddrGet() = 0;  // slot 13
    virtual BusAddr GangSktBaseAddrGet() = 0;  // slot 14
    virtual BusAddr CompareValuePortGet() = 0;  // slot 15
    virtual BusAddr CompareMaskPortGet() = 0;  // slot 16
    virtual const char* InfoStringGet(u32 id) = 0;  // slot 17
    virtual bool OptionGet(u32 option) = 0;  // slot 18
    virtual BusAddr SingleSktBaseAddrGet() = 0;  // slot 19
    virtual void PinConfigBegin(u32 count) = 0;  // slot 20

protected:
    ~ProgAPI() = default;
};

// Services of a flash programmer: failure reports, block selections, memory, host
// parameters, event log, error reports, socket states, image access and streaming.
class FlashProgAPI : public ProgAPI {
public:
    virtual u8 MisCompare(AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 value) = 0;  // slot 21
    virtual void Reserved22() {}  // slot 22: not used by the module
    virtual void Reserved23() {}  // slot 23: not used by the module
    virtual bool SectorSelectGet(SELECT_MAP_E map, u32 sector) = 0;  // slot 24
    virtual void SectorSelectSet(SELECT_MAP_E map, u32 sector, bool selected) = 0;  // slot 25
    virtual void HWModeSet(u32 mode) = 0;  // slot 26
    virtual void Reserved27() {}  // slot 27: not used by the module
    virtual void* Malloc(u32 size) = 0;  // slot 28
    virtual void Free(void* p) = 0;  // slot 29
    virtual bool SFValueGet(const char* name, u32* value) = 0;  // slot 30
    virtual bool SFStringGet(const char* name, char** text) = 0;  // slot 31
    virtual void EventLogPost(const char* line) = 0;  // slot 32
    virtual bool PinConnectedGet(PIN_NAME_E pin) = 0;  // slot 33
    virtual void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) = 0;  // slot 34
    virtual void DutStateSet(DUT_STATE_E state, u16 hostSocket) = 0;  // slot 35
    virtual void Reserved36() {}  // slot 36: not used by the module
    virtual u32* CurOperationGet() = 0;  // slot 37
    virtual DUT_STATE_E DutStateGet(u16 hostSocket) = 0;  // slot 38
    virtual void Reserved39() {}  // slot 39: not used by the module
    virtual void Reserved40() {}  // slot 40: not used by the module
    virtual u32 WorkSpaceGet(u8** buffer) = 0;  // slot 41
    virtual u32 ImageBufGet(u32 offset, u8** destination, u32 length) = 0;  // slot 42
    virtual void Reserved43() {}  // slot 43: not used by the module
    virtual void Reserved44() {}  // slot 44: not used by the module
    virtual void Reserved45() {}  // slot 45: not used by the module
    virtual void Reserved46() {}  // slot 46: not used by the module
    virtual void Reserved47() {}  // slot 47: not used by the module
    virtual void SocketAccessModeSet(u32 mode) = 0;  // slot 48
    virtual void Reserved49() {}  // slot 49: not used by the module
    virtual void Reserved50() {}  // slot 50: not used by the module
    virtual void Reserved51() {}  // slot 51: not used by the module
    virtual BusAddr HWRegisterAddrGet(u32 id) = 0;  // slot 52
    virtual void Reserved53() {}  // slot 53: not used by the module
    virtual void Reserved54() {}  // slot 54: not used by the module
    virtual void Reserved55() {}  // slot 55: not used by the module
    virtual void Reserved56() {}  // slot 56: not used by the module
    virtual void Reserved57() {}  // slot 57: not used by the module
    virtual void Reserved58() {}  // slot 58: not used by the module
    virtual void ScanStateSet(bool on) = 0;  // slot 59
    virtual void DutSignalsEnable(bool on) = 0;  // slot 60
    virtual void Reserved61() {}  // slot 61: not used by the module
    virtual void SectorSelectCommit() = 0;  // slot 62
    virtual void Reserved63() {}  // slot 63: not used by the module
    virtual void Reserved64() {}  // slot 64: not used by the module
    virtual void Reserved65() {}  // slot 65: not used by the module
    virtual void Reserved66() {}  // slot 66: not used by the module
    virtual void Reserved67() {}  // slot 67: not used by the module
    virtual void Reserved68() {}  // slot 68: not used by the module
    virtual u32 JobTypeGet() = 0;  // slot 69
    virtual void Reserved70() {}  // slot 70: not used by the module
    virtual void Reserved71() {}  // slot 71: not used by the module
    virtual void Reserved72() {}  // slot 72: not used by the module
    virtual void Reserved73() {}  // slot 73: not used by the module
    virtual void Reserved74() {}  // slot 74: not used by the module
    virtual void Reserved75() {}  // slot 75: not used by the module
    virtual void Reserved76() {}  // slot 76: not used by the module
    virtual void Reserved77() {}  // slot 77: not used by the module
    virtual void Reserved78() {}  // slot 78: not used by the module
    virtual void Reserved79() {}  // slot 79: not used by the module
    virtual void Reserved80() {}  // slot 80: not used by the module
    virtual void Reserved81() {}  // slot 81: not used by the module
    virtual void Reserved82() {}  // slot 82: not used by the module
    virtual void Reserved83() {}  // slot 83: not used by the module
    virtual void Reserved84() {}  // slot 84: not used by the module
    virtual void Reserved85() {}  // slot 85: not used by the module
    virtual bool MassStorageCtrl(u32 command, u64* state, u64* position, u64* extra) = 0;  // slot 86

protected:
    ~FlashProgAPI() = default;
};
