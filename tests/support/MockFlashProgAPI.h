// A gmock stand-in for the host's service object, for unit tests of module code.
// ExceptionThrow throws MockHostError by default, so a report unwinds the module's
// call back to the test as the real host's report unwinds a job step.
#pragma once

#include "FlashProgAPI.h"

#include <gmock/gmock.h>

#include <stdexcept>
#include <string>

// Carries one ExceptionThrow report out of the module's code as a C++ exception, so a test can
// catch it and compare the arguments. The what() text holds only the code: a report of 553 reads
// "host error report 553"; the other arguments are in the fields.
struct MockHostError : std::runtime_error {
    // A null file or message becomes an empty string here, since building a std::string from a
    // null pointer is undefined behaviour.
    MockHostError(u32 c, u16 l, const char *f, const char *m)
        : std::runtime_error("host error report " + std::to_string(c)), code(c), line(l), file(f ? f : ""),
          msg(m ? m : ""), hasMsg(m != nullptr) {}
    u32 code;
    u16 line;
    // Held as copies, like msg, so both stay readable after unwinding has destroyed any buffers
    // the reporter passed.
    std::string file;
    std::string msg;
    // Tells a null message from an empty one, as msg is "" for both.
    bool hasMsg;
};

// Apart from ExceptionThrow, a method without an action set by the test does nothing and returns
// gmock's default: 0, false or a null pointer.
class MockFlashProgAPI : public FlashProgAPI {
public:
    MockFlashProgAPI() {
        // ON_CALL sets the behaviour without expecting a call. An EXPECT_CALL with no action of
        // its own still throws; one that gives an action, such as Return(), replaces the throw,
        // and the module's code then runs on past its report.
        ON_CALL(*this, ExceptionThrow)
            .WillByDefault([](u32 code, u16 line, const char *file, const char *msg) {
                throw MockHostError(code, line, file, msg);
            });
    }
    virtual ~MockFlashProgAPI() = default;

    // ProgAPI
    MOCK_METHOD(void, SupplySet1, (u16 level, bool wait), (override));
    MOCK_METHOD(void, SupplySet2, (u16 level, bool wait), (override));
    MOCK_METHOD(void, SupplySet3, (u16 level, bool wait), (override));
    MOCK_METHOD(void, PinLevelSet, (PIN_NAME_E pin, PIN_LEVEL_E level, u32 arg3, u32 arg4), (override));
    MOCK_METHOD(int, SysEvtChk, (), (override));
    MOCK_METHOD(void, PinModeSet, (PIN_NAME_E pin, u32 pinType, bool on), (override));
    MOCK_METHOD(void, DelayLong, (u32 count), (override));
    MOCK_METHOD(void, DelayShort, (u32 count), (override));
    MOCK_METHOD(BusAddr, AuxBaseAddrGet, (), (override));
    MOCK_METHOD(BusAddr, GangSktBaseAddrGet, (), (override));
    MOCK_METHOD(BusAddr, CompareValuePortGet, (), (override));
    MOCK_METHOD(BusAddr, CompareMaskPortGet, (), (override));
    MOCK_METHOD(const char *, InfoStringGet, (u32 id), (override));
    MOCK_METHOD(bool, OptionGet, (u32 option), (override));
    MOCK_METHOD(BusAddr, SingleSktBaseAddrGet, (), (override));
    MOCK_METHOD(void, PinConfigBegin, (u32 count), (override));

    // FlashProgAPI
    MOCK_METHOD(u8, MisCompare, (AlgorithmTypes::DEV_OP_E op, u8 socketMask, u32 address, u16 value),
                (override));
    MOCK_METHOD(bool, SectorSelectGet, (SELECT_MAP_E map, u32 sector), (override));
    // Nothing is stored: SectorSelectGet keeps returning false after this unless the test links
    // the two.
    MOCK_METHOD(void, SectorSelectSet, (SELECT_MAP_E map, u32 sector, bool selected), (override));
    MOCK_METHOD(void, HWModeSet, (u32 mode), (override));
    // Null by default, so code that needs memory must be given an action here.
    MOCK_METHOD(void *, Malloc, (u32 size), (override));
    MOCK_METHOD(void, Free, (void *p), (override));
    // The default false leaves *value unwritten; a test supplying a parameter must set both the
    // result and the output.
    MOCK_METHOD(bool, SFValueGet, (const char *name, u32 *value), (override));
    MOCK_METHOD(bool, SFStringGet, (const char *name, char **text), (override));
    MOCK_METHOD(void, EventLogPost, (const char *line), (override));
    MOCK_METHOD(bool, PinConnectedGet, (PIN_NAME_E pin), (override));
    MOCK_METHOD(void, ExceptionThrow, (u32 code, u16 line, const char *file, const char *msg), (override));
    MOCK_METHOD(void, DutStateSet, (DUT_STATE_E state, u16 hostSocket), (override));
    MOCK_METHOD(u32 *, CurOperationGet, (), (override));
    MOCK_METHOD(DUT_STATE_E, DutStateGet, (u16 hostSocket), (override));
    // By default returns 0 and leaves *buffer as the caller had it.
    MOCK_METHOD(u32, WorkSpaceGet, (u8 * *buffer), (override));
    MOCK_METHOD(u32, ImageBufGet, (u32 offset, u8 **destination, u32 length), (override));
    MOCK_METHOD(void, SocketAccessModeSet, (u32 mode), (override));
    MOCK_METHOD(BusAddr, HWRegisterAddrGet, (u32 id), (override));
    MOCK_METHOD(void, ScanStateSet, (bool on), (override));
    MOCK_METHOD(void, DutSignalsEnable, (bool on), (override));
    MOCK_METHOD(void, SectorSelectCommit, (), (override));
    MOCK_METHOD(u32, JobTypeGet, (), (override));
    MOCK_METHOD(bool, MassStorageCtrl, (u32 command, u64 *state, u64 *position, u64 *extra), (override));
};
