/*
 * Exercises the simulated host from both sides: calls go in through FlashProgAPI as a module would
 * make them, while the Host object sets the conditions beforehand and gives back what it recorded.
 * GoogleTest builds a new fixture for each test, so logs, block numbers and call counts start
 * afresh and tests do not depend on one another. Requests the host does not recognise get a fixed
 * answer and are kept as text in UnknownRequests in call order, whereas ExceptionThrow leaves the
 * calling code by a C++ exception. Within a test the order of calls matters, because later
 * expectations build on the state left by earlier ones.
 */
#include "sim/Host.h"
#include "sim/AddressMap.h"

#include "platform/simtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::Host;

// The module reaches the host only through its interface table; so do these tests.
class HostTest : public ::testing::Test {
protected:
    Host m_host;
    // Bound to m_host, so it must stay declared after it. Calls through either name reach the same
    // object.
    FlashProgAPI &m_api = m_host;
};

// ---- Block selections ----

TEST_F(HostTest, SelectionChangesTakeEffectOnlyAtCommit) {
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 7)); // every block starts selected
    // Each map gets a change to a different block, so a mix-up between the maps would show in the
    // checks after the commit.
    m_api.SectorSelectSet(SELECT_MAP_PROGRAM, 7, false);
    m_api.SectorSelectSet(SELECT_MAP_ERASE, 9, false);
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 7));
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_ERASE, 9));
    // Pending already shows the new value while SectorSelectGet still answers from the committed
    // state; the two differ only between a set and the next commit.
    EXPECT_FALSE(m_host.Selection().Pending(SELECT_MAP_PROGRAM, 7));

    m_api.SectorSelectCommit();
    EXPECT_FALSE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 7));
    EXPECT_FALSE(m_api.SectorSelectGet(SELECT_MAP_ERASE, 9));
    // The maps are independent: one map's change leaves the other's block alone.
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_ERASE, 7));
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 9));
    // 2048 blocks by default, less block 7. Block 9 was deselected in the erase map only and does
    // not count here.
    EXPECT_EQ(m_host.Selection().CommittedCount(SELECT_MAP_PROGRAM), 2047u);

    // Selecting again is likewise held back until the next commit.
    m_api.SectorSelectSet(SELECT_MAP_PROGRAM, 7, true);
    EXPECT_FALSE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 7));
    m_api.SectorSelectCommit();
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 7));
    EXPECT_EQ(m_host.Selection().Commits(), 2u);
}

TEST_F(HostTest, SelectionPresetAndSizeAreSettings) {
    // Reset sets the number of blocks and leaves them all selected in both maps, which is why the
    // erase map, not preset here, still counts 16 at the end.
    m_host.Selection().Reset(16);
    m_host.Selection().PresetAll(SELECT_MAP_PROGRAM, false);
    // Preset writes the committed state directly, so the reads below see it with no commit in
    // between. It has to follow PresetAll, which would otherwise clear block 3 again.
    m_host.Selection().Preset(SELECT_MAP_PROGRAM, 3, true);
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 3));
    EXPECT_FALSE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 4));
    // A commit with nothing pending keeps the preset state.
    m_api.SectorSelectCommit();
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_PROGRAM, 3));
    EXPECT_EQ(m_host.Selection().CommittedCount(SELECT_MAP_PROGRAM), 1u);
    EXPECT_EQ(m_host.Selection().CommittedCount(SELECT_MAP_ERASE), 16u);
}

TEST_F(HostTest, SelectionOutOfRangeIsRefusedAndRecorded) {
    // 2047 is the last valid block of the default 2048. A read past it answers false, the same as
    // a deselected block, so only the recorded request tells the two apart.
    EXPECT_TRUE(m_api.SectorSelectGet(SELECT_MAP_ERASE, 2047));
    EXPECT_FALSE(m_api.SectorSelectGet(SELECT_MAP_ERASE, 2048));
    m_api.SectorSelectSet(SELECT_MAP_PROGRAM, 2048, false);
    m_api.SectorSelectSet(SELECT_MAP_E(2), 5, false);
    m_api.SectorSelectCommit();
    // The refused set for block 2048 must not land on a neighbouring block once committed.
    EXPECT_TRUE(m_host.Selection().Committed(SELECT_MAP_PROGRAM, 2047));
    // Requests are recorded with their raw arguments, map first: 0 is the erase map, 1 the program
    // map, and 2 is no map at all.
    EXPECT_EQ(m_host.UnknownRequests(),
              (std::vector<std::string>{"SectorSelectGet(0, 2048)", "SectorSelectSet(1, 2048, 0)",
                                        "SectorSelectSet(2, 5, 0)"}));
}

// ---- Memory ----

TEST_F(HostTest, MemoryAllReturnedLeavesNoProblems) {
    void *a = m_api.Malloc(2048);
    // A zero-byte request still yields a pointer of its own, distinct from other live blocks, and
    // it has to be freed like them. It adds nothing to LiveBytes.
    void *b = m_api.Malloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(m_host.Memory().LiveBytes(), 2048u);
    m_api.Free(b);
    m_api.Free(a);
    // Freeing null is accepted and does not count as a bad free.
    m_api.Free(nullptr);
    EXPECT_TRUE(m_host.LiveAllocations().empty());
    EXPECT_EQ(m_host.MemoryProblems(), "");
}

TEST_F(HostTest, MemoryLeakIsReportedWithItsBlocks) {
    void *a = m_api.Malloc(100);
    m_api.Malloc(2048); // never returned
    m_api.Malloc(64);   // never returned
    m_api.Free(a);
    auto live = m_host.LiveAllocations();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(m_host.Memory().LiveBytes(), 2048u + 64u);
    // Blocks are numbered by Malloc call from 1 and keep their number, so the two leaks are #2 and
    // #3 although #1 has been returned.
    EXPECT_EQ(m_host.MemoryProblems(), "2 block(s) not freed: #2 (2048 bytes) #3 (64 bytes)");
}

TEST_F(HostTest, MemoryDoubleAndForeignFreesAreReported) {
    void *a = m_api.Malloc(16);
    m_api.Free(a);
    // The host still knows block #1 after its first free, so it can name the block and its size
    // here. An address it never handed out, as below, gets the other text.
    m_api.Free(a);
    int local = 0;
    m_api.Free(&local);
    EXPECT_EQ(m_host.BadFrees(), (std::vector<std::string>{"double free of block #1 (16 bytes)",
                                                           "free of a pointer the host did not hand out"}));
    // Bad frees alone make the account report a problem, even with no block left live.
    EXPECT_NE(m_host.MemoryProblems(), "");
    EXPECT_TRUE(m_host.LiveAllocations().empty());
}

TEST_F(HostTest, MemoryNthMallocFails) {
    // Only the second call from here fails; the third succeeds again. The failed call leaves no
    // live block behind, so freeing a and c is enough for a clean account.
    m_host.Memory().FailMallocCall(2);
    void *a = m_api.Malloc(8);
    void *b = m_api.Malloc(8);
    void *c = m_api.Malloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    m_api.Free(a);
    m_api.Free(c);
    EXPECT_EQ(m_host.MemoryProblems(), "");
}

TEST_F(HostTest, MemoryReturnedBlocksArePoisoned) {
    auto *p = static_cast<u8 *>(m_api.Malloc(4));
    p[0] = 0x11;
    m_api.Free(p);
    // Still held by the host, so a stale read sees the poison rather than old data.
    EXPECT_EQ(p[0], 0xDD);
}

// ---- Error reports ----

// Stands for module code after an error report: nothing past the call may run.
bool g_reachedAfterThrow = false;
// The flag is set only if ExceptionThrow returns, so it must stay false in the test below.
void ReportAndGoOn(FlashProgAPI &api, const char *msg) {
    api.ExceptionThrow(553, 4034, "..\\StdNand", msg);
    g_reachedAfterThrow = true;
}

TEST_F(HostTest, ExceptionThrowUnwindsWithItsRecord) {
    // The flag is global and outlives the fixture, so it is cleared here in case the test is
    // repeated in one process.
    g_reachedAfterThrow = false;
    try {
        ReportAndGoOn(m_api, "Unknown error calling ResetDie");
        FAIL() << "ExceptionThrow returned";
    } catch (const sim::HostException &e) {
        EXPECT_EQ(e.Record().code, 553u);
        EXPECT_EQ(e.Record().line, 4034u);
        EXPECT_EQ(e.Record().file, "..\\StdNand");
        EXPECT_TRUE(e.Record().hasMessage);
        EXPECT_EQ(e.Record().message, "Unknown error calling ResetDie");
        EXPECT_EQ(e.Record().Describe(), "code 553 at ..\\StdNand line 4034: Unknown error calling ResetDie");
    }
    EXPECT_FALSE(g_reachedAfterThrow);

    // A null message is allowed: the record marks it as absent, and Describe then ends after the
    // line number without a colon.
    EXPECT_THROW(ReportAndGoOn(m_api, nullptr), sim::HostException);
    // The host keeps a copy of each report besides the one carried by the exception, so both are
    // still there after the catch.
    ASSERT_EQ(m_host.Exceptions().size(), 2u);
    EXPECT_FALSE(m_host.Exceptions()[1].hasMessage);
    EXPECT_EQ(m_host.Exceptions()[1].Describe(), "code 553 at ..\\StdNand line 4034");
    EXPECT_FALSE(g_reachedAfterThrow);
}

// ---- Failure reports and sockets ----

TEST_F(HostTest, MisCompareAnswersByPolicy) {
    struct Case {
        Host::MisComparePolicy policy;
        u8 answer;
        u8 activeAfter; // socket index mask
    };
    // The failing mask is 0x05, indices 0 and 2. Taking them out of the full mask 0x0F leaves
    // 0x0A; the other two policies leave it alone. Only FailStep answers 0.
    const Case cases[] = {
        {Host::MisComparePolicy::FailStep, 0, 0x0F},
        {Host::MisComparePolicy::Continue, 1, 0x0F},
        {Host::MisComparePolicy::ContinueAndTakeOut, 1, 0x0A},
    };
    for (const Case &c : cases) {
        // A fresh host per row, since sockets taken out and recorded mis-compares would otherwise
        // carry over into the next case.
        Host host;
        FlashProgAPI &api = host;
        host.SetMisComparePolicy(c.policy);
        // The shift binds tighter than the or, so the address is 3 * 4096 + 17 = 12305. The host
        // must record it unchanged.
        EXPECT_EQ(api.MisCompare(AlgorithmTypes::PROGRAM, 0x05, 3 << 12 | 17, 0x10), c.answer);
        // The policy is an enum class with no stream output, hence the cast for the failure
        // message.
        EXPECT_EQ(host.ActiveMask(), c.activeAfter) << int(c.policy);
        ASSERT_EQ(host.MisCompares().size(), 1u);
        EXPECT_EQ(host.MisCompares()[0].op, AlgorithmTypes::PROGRAM);
        EXPECT_EQ(host.MisCompares()[0].socketMask, 0x05);
        EXPECT_EQ(host.MisCompares()[0].address, u32(3 << 12 | 17));
        EXPECT_EQ(host.MisCompares()[0].value, 0x10);
    }
}

// Mask indices run opposite to host socket numbers: index = 4 - socket, so index 0 is socket 4 and
// index 3 is socket 1. No policy is set here, so this also pins taking out as the default.
TEST_F(HostTest, TakingSocketsOutFollowsSocketNumbering) {
    std::vector<u8> masks;
    m_host.OnActiveMask([&](u8 m) { masks.push_back(m); });
    // Index 0 fails: host socket 4 goes out.
    m_api.MisCompare(AlgorithmTypes::ERASE, 0x01, 5 << 12, 0);
    EXPECT_EQ(m_api.DutStateGet(4), DUT_STATE_DISABLED);
    EXPECT_EQ(m_api.DutStateGet(1), DUT_STATE_ACTIVE);
    // Index 0 again (no change) and index 3 (host socket 1); the high bits name no socket.
    m_api.MisCompare(AlgorithmTypes::VERIFY, 0xF9, 6 << 12, 0);
    EXPECT_EQ(m_api.DutStateGet(1), DUT_STATE_DISABLED);
    // The mask goes from 0x0F to 0x0E, then 0xF9 removes bits 0 and 3: 0x0E & ~0xF9 = 0x06. One
    // callback per change, carrying the whole new mask.
    EXPECT_EQ(masks, (std::vector<u8>{0x0E, 0x06}));
    ASSERT_EQ(m_host.MisCompares().size(), 2u);
    EXPECT_EQ(m_host.MisCompares()[1].op, AlgorithmTypes::VERIFY);
}

TEST_F(HostTest, DutStatesDriveTheActiveMask) {
    std::vector<u8> masks;
    m_host.OnActiveMask([&](u8 m) { masks.push_back(m); });
    // Setting the present sockets also changes the active mask, so it accounts for the first
    // callback, 0x0B.
    m_host.SetPresentSockets(0x0B); // index 2 (host socket 2) empty
    EXPECT_EQ(m_api.DutStateGet(2), DUT_STATE_DISABLED);
    EXPECT_EQ(m_api.DutStateGet(1), DUT_STATE_ACTIVE);
    m_api.DutStateSet(DUT_STATE_DISABLED, 1); // index 3
    m_api.DutStateSet(DUT_STATE_DISABLED, 1); // no change, no callback
    m_api.DutStateSet(DUT_STATE_ACTIVE, 2);   // index 2 back in
    // Socket 1 is bit 3, so 0x0B becomes 0x03; socket 2 is bit 2, giving 0x07. The repeated
    // disable adds no entry.
    EXPECT_EQ(masks, (std::vector<u8>{0x0B, 0x03, 0x07}));
    EXPECT_EQ(m_host.ActiveMask(), 0x07);

    // Socket numbers start at 1, so 0 is refused, and so is the unknown state 2 on the next line.
    // Neither alters the mask, but both still count among the five recorded calls.
    m_api.DutStateSet(DUT_STATE_DISABLED, 0);
    m_api.DutStateSet(DUT_STATE_E(2), 3);
    EXPECT_EQ(m_api.DutStateGet(5), DUT_STATE_DISABLED);
    EXPECT_EQ(m_host.ActiveMask(), 0x07);
    EXPECT_EQ(m_host.DutStateCalls().size(), 5u);
    // The texts carry the state before the socket, in the argument order of DutStateSet.
    EXPECT_EQ(m_host.UnknownRequests(),
              (std::vector<std::string>{"DutStateSet(4, 0)", "DutStateSet(2, 3)", "DutStateGet(5)"}));
}

// ---- Image and work space ----

TEST_F(HostTest, ImageBufGetIsShortAtTheImageEnd) {
    // Each byte holds its own index, so a delivered byte also shows which offset it was read from.
    std::vector<u8> image(100);
    for (unsigned i = 0; i < image.size(); ++i)
        image[i] = u8(i);
    m_host.SetImage(image);
    // Text 18 follows the image size, written in decimal.
    EXPECT_STREQ(m_api.InfoStringGet(18), "100");

    struct Case {
        u32 offset, length, delivered;
    };
    // Reads are cut at byte 100: offset 90 with length 20 gives 10. In the wrap case, 0xFFFFFFF0 +
    // 32 comes to 16 in 32 bits, which would look like a valid end inside the image, yet nothing
    // may be delivered.
    const Case cases[] = {{0, 10, 10}, {90, 20, 10},         {99, 1, 1},
                          {100, 5, 0}, {0xFFFFFFF0u, 32, 0}, {5, 0, 0}};
    for (const Case &c : cases) {
        // The 0xEE fill shows whether bytes beyond the delivered count were written.
        std::vector<u8> buf(40, 0xEE);
        u8 *dest = buf.data();
        EXPECT_EQ(m_api.ImageBufGet(c.offset, &dest, c.length), c.delivered) << c.offset;
        for (u32 i = 0; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], i < c.delivered ? u8(c.offset + i) : 0xEE) << c.offset << " byte " << i;
    }
    u8 *none = nullptr;
    EXPECT_EQ(m_api.ImageBufGet(0, &none, 4), 0u);
    // Just the null destination is recorded. The short and empty reads above are ordinary answers,
    // not unknown requests.
    EXPECT_EQ(m_host.UnknownRequests().size(), 1u);
}

TEST_F(HostTest, WorkSpaceIsOneHostBufferOfTheSetSize) {
    m_host.SetWorkSpaceSize(8 * 2176);
    u8 *a = nullptr;
    u8 *b = nullptr;
    EXPECT_EQ(m_api.WorkSpaceGet(&a), 8u * 2176u);
    ASSERT_NE(a, nullptr);
    // Writes the last byte, index 17407 of 17408, so the reported size has to be backed by the
    // whole buffer.
    a[8 * 2176 - 1] = 0x5A;
    EXPECT_EQ(m_api.WorkSpaceGet(&b), 8u * 2176u);
    EXPECT_EQ(a, b); // the same space every time, contents kept
    EXPECT_EQ(b[8 * 2176 - 1], 0x5A);
    EXPECT_EQ(m_host.WorkSpaceRequests(), 2u);
    EXPECT_EQ(m_host.MemoryProblems(), ""); // not part of the Malloc account
}

// ---- Host parameters, texts and options ----

TEST_F(HostTest, ParameterLookupsAreLoggedAndWriteOnlyWhenFound) {
    m_host.Params().SetValue("Bad block handling type", 1);
    m_host.Params().SetText("QMP Partition 1 Name", "boot");
    u32 v = 0xAAAA;
    EXPECT_TRUE(m_api.SFValueGet("Bad block handling type", &v));
    EXPECT_EQ(v, 1u);
    // The marker is put back before each miss that follows, so a lookup that fails yet writes its
    // output would be seen.
    v = 0xAAAA;
    EXPECT_FALSE(m_api.SFValueGet("Bad block handling Type", &v)); // names are exact
    EXPECT_EQ(v, 0xAAAAu);
    EXPECT_FALSE(m_api.SFValueGet("QMP Partition 1 Name", &v)); // a text is not a number
    char *text = nullptr;
    EXPECT_TRUE(m_api.SFStringGet("QMP Partition 1 Name", &text));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "boot");
    // Starts out as a valid pointer so that a failed text lookup overwriting it would be noticed.
    char *untouched = text;
    EXPECT_FALSE(m_api.SFStringGet("Bad block handling type", &untouched));
    EXPECT_EQ(untouched, text);

    const auto &log = m_host.Params().Lookups();
    ASSERT_EQ(log.size(), 5u);
    const std::pair<const char *, bool> expected[] = {{"Bad block handling type", true},
                                                      {"Bad block handling Type", false},
                                                      {"QMP Partition 1 Name", false},
                                                      {"QMP Partition 1 Name", true},
                                                      {"Bad block handling type", false}};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].name, expected[i].first) << i;
        EXPECT_EQ(log[i].found, expected[i].second) << i;
        // The first three lookups were SFValueGet and the last two SFStringGet, so the text flag
        // turns true from index 3. It tells which call was made, not what kind of value is stored.
        EXPECT_EQ(log[i].text, i >= 3) << i;
    }
}

TEST_F(HostTest, InfoTextsAndOptionsAreSettings) {
    // With no image set, text 18 reads "0", while other texts without a value are empty rather
    // than null.
    EXPECT_STREQ(m_api.InfoStringGet(18), "0");
    EXPECT_STREQ(m_api.InfoStringGet(19), "");
    m_host.SetInfoString(19, "NAND 2G");
    EXPECT_STREQ(m_api.InfoStringGet(19), "NAND 2G");
    EXPECT_FALSE(m_api.OptionGet(8));
    m_host.SetOption(8, true);
    EXPECT_TRUE(m_api.OptionGet(8));
    EXPECT_FALSE(m_api.OptionGet(9));
}

// ---- Addresses ----

TEST_F(HostTest, AddressesAreBusAddresses) {
    EXPECT_EQ(m_api.GangSktBaseAddrGet(), sim::kGangPort);
    EXPECT_EQ(m_api.SingleSktBaseAddrGet(), sim::kSingleSktPort);
    EXPECT_EQ(m_api.CompareValuePortGet(), sim::kCompareValuePort);
    EXPECT_EQ(m_api.CompareMaskPortGet(), sim::kCompareMaskPort);
    EXPECT_EQ(m_api.AuxBaseAddrGet(), sim::kAuxBase);
    for (u32 id = 0; id < 40; ++id) {
        bool known = id <= 9 || (id >= 12 && id <= 16) || id == 21 || id == 26;
        EXPECT_EQ(m_api.HWRegisterAddrGet(id), known ? sim::FpgaRegAddr(id) : 0u) << id;
    }
    auto unknown = m_host.UnknownRequests();
    // Known ids are 0 to 9 (10), 12 to 16 (5), 21 and 26, 17 in total. The other 23 of the 40
    // answer 0 and are recorded, beginning with 10.
    ASSERT_EQ(unknown.size(), 40u - 17u);
    EXPECT_EQ(unknown[0], "HWRegisterAddrGet(10)");
}

// ---- Stop requests and time ----

TEST_F(HostTest, SysEvtChkStopsAsScripted) {
    // Calls are counted from 1 and the stop holds from the third onwards. StopAtCall below differs
    // in that it stops one call only and then lets the run go on.
    m_host.StopFromCall(3);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(m_api.SysEvtChk() != 0);
    EXPECT_EQ(got, (std::vector<int>{0, 0, 1, 1, 1}));

    Host once;
    once.StopAtCall(2);
    got.clear();
    for (int i = 0; i < 4; ++i)
        got.push_back(once.SysEvtChk() != 0);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(once.SysEvtChkCalls(), 4u);
}

TEST_F(HostTest, DelaysAdvanceSimulatedTime) {
    // Time is measured as a difference because the simulated clock is read through a free
    // function, not from this fixture's host, and need not start at zero.
    std::uint64_t t0 = platform::SimTimeNs();
    m_api.DelayLong(10);
    EXPECT_EQ(platform::SimTimeNs() - t0, 10000000u);
    m_api.DelayShort(25);
    // 10 ms is 10,000,000 ns and 25 us adds 25,000 ns, so the sum shows that both delays move the
    // same clock.
    EXPECT_EQ(platform::SimTimeNs() - t0, 10025000u);
    EXPECT_EQ(m_host.DelayLongTotalMs(), 10u);
    EXPECT_EQ(m_host.DelayShortTotalUs(), 25u);
}

// ---- Power, pins and the FPGA's switches ----

TEST_F(HostTest, SwitchesReachTheirCallbacks) {
    std::vector<u16> power;
    std::vector<bool> wp, signals;
    // The callbacks hold references to these local vectors, while m_host lives until the fixture
    // is destroyed. Do not drive these switches from a TearDown.
    m_host.OnDevicePower([&](u16 l) { power.push_back(l); });
    m_host.OnWriteProtect([&](bool p) { wp.push_back(p); });
    m_host.OnDutSignals([&](bool on) { signals.push_back(on); });

    m_api.SupplySet1(330, true);
    m_api.SupplySet2(180, true); // not the devices' supply
    // A low level on PIN_WP means protected, so the callback receives true for low and false for
    // high.
    m_api.PinLevelSet(PIN_WP, PIN_LEVEL_LOW, 0, 0);
    EXPECT_TRUE(m_host.WriteProtected());
    m_api.PinLevelSet(PIN_CE, PIN_LEVEL_HIGH, 0, 0); // other pins: recorded only
    m_api.PinLevelSet(PIN_WP, PIN_LEVEL_HIGH, 0, 0);
    m_api.DutSignalsEnable(true);
    m_api.DutSignalsEnable(false);
    m_api.SupplySet1(0, false);

    // Switching off arrives as level 0. The 180 from supply 2 must not show up here, though it is
    // kept in SupplyLevel and SupplyCalls.
    EXPECT_EQ(power, (std::vector<u16>{330, 0}));
    EXPECT_EQ(wp, (std::vector<bool>{true, false}));
    EXPECT_EQ(signals, (std::vector<bool>{true, false}));
    EXPECT_FALSE(m_host.WriteProtected());
    EXPECT_FALSE(m_host.DutSignalsOn());
    EXPECT_EQ(m_host.SupplyLevel(1), 0);
    EXPECT_EQ(m_host.SupplyLevel(2), 180);
    ASSERT_EQ(m_host.SupplyCalls().size(), 3u);
    EXPECT_EQ(m_host.SupplyCalls()[2].supply, 1);
    EXPECT_FALSE(m_host.SupplyCalls()[2].wait);
    EXPECT_EQ(m_host.PinLevelCalls().size(), 3u);
    EXPECT_EQ(m_host.PinLevel(PIN_CE), PIN_LEVEL_HIGH);
}

TEST_F(HostTest, PinSetupAndModesAreRecorded) {
    m_api.PinConfigBegin(16);
    m_api.PinModeSet(PIN_WE, 4, true);
    m_api.HWModeSet(0);
    m_api.ScanStateSet(false);
    m_api.ScanStateSet(true);
    m_api.SocketAccessModeSet(2);
    // Pins count as not connected until the test says otherwise.
    EXPECT_FALSE(m_api.PinConnectedGet(PIN_SE));
    m_host.SetPinConnected(PIN_SE, true);
    EXPECT_TRUE(m_api.PinConnectedGet(PIN_SE));
    EXPECT_EQ(m_host.PinConfigBegins(), (std::vector<u32>{16}));
    ASSERT_EQ(m_host.PinModeCalls().size(), 1u);
    EXPECT_EQ(m_host.PinModeCalls()[0].pin, PIN_WE);
    EXPECT_EQ(m_host.PinModeCalls()[0].pinType, 4u);
    EXPECT_EQ(m_host.HWModes(), (std::vector<u32>{0}));
    EXPECT_EQ(m_host.ScanStates(), (std::vector<bool>{false, true}));
    EXPECT_EQ(m_host.SocketAccessModes(), (std::vector<u32>{2}));
}

// ---- Job settings, event log, stream ----

TEST_F(HostTest, JobSettingsAndEventLog) {
    EXPECT_EQ(m_api.JobTypeGet(), 1u);
    m_host.SetJobType(2);
    EXPECT_EQ(m_api.JobTypeGet(), 2u);
    // Fetched before the value is set, so the check below fails if the host hands out a snapshot
    // instead of its live storage.
    u32 *op = m_api.CurOperationGet();
    ASSERT_NE(op, nullptr);
    m_host.SetCurOperation(10);
    EXPECT_EQ(*op, 10u); // the module may keep the pointer and read it later

    m_api.EventLogPost("Skt4 bad blocks= < 0>");
    m_api.EventLogPost("line\n");
    // Posts are stored one entry per call, exactly as given; the trailing newline is neither
    // stripped nor used to split lines.
    EXPECT_EQ(m_host.EventLog(), (std::vector<std::string>{"Skt4 bad blocks= < 0>", "line\n"}));
}

TEST_F(HostTest, MassStorageQueryAndSeek) {
    m_host.SetStreamPosition(0x22000);
    u64 state = 0, pos = 0, extra = 0;
    // Command 1 fills in state and position from the host. Command 3 below works the other way and
    // moves the stream to the position passed in.
    EXPECT_TRUE(m_api.MassStorageCtrl(1, &state, &pos, &extra));
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(pos, 0x22000u);

    state = 1;
    pos = 0x1000;
    EXPECT_TRUE(m_api.MassStorageCtrl(3, &state, &pos, &extra));
    EXPECT_EQ(m_host.StreamPosition(), 0x1000u);
    // A refused seek returns false and leaves the stream at 0x1000, yet it is still logged, with
    // its answer, as the third call.
    m_host.SetSeekAnswer(false);
    pos = 0x2000;
    EXPECT_FALSE(m_api.MassStorageCtrl(3, &state, &pos, &extra));
    EXPECT_EQ(m_host.StreamPosition(), 0x1000u);

    ASSERT_EQ(m_host.MassStorageCalls().size(), 3u);
    EXPECT_EQ(m_host.MassStorageCalls()[1].command, 3u);
    EXPECT_EQ(m_host.MassStorageCalls()[1].position, 0x1000u);
    EXPECT_FALSE(m_host.MassStorageCalls()[2].answer);
}

} // namespace
