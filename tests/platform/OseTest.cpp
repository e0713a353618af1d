/*
 * Exercises the ose signal layer, with the test body itself acting as one of the parties that send
 * and receive. A test creates a process from one of the functions here, starts it, exchanges
 * signals with it and frees what it receives. After each test the fixture shuts the layer down, so
 * its processes do not carry over into the next one.
 */
#include "Signals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class OseTest : public ::testing::Test {
protected:
    void TearDown() override { ose::shutdown(); }
};

// Answers the first signal 2 with 20, then each later signal n with 100 + n, so 7 comes back as
// 107. It never returns.
void Echo() {
    // The first element counts the signal numbers that follow; a leading 0 accepts any signal.
    static const ose::SIGSELECT onlyTwo[] = {1, 2};
    static const ose::SIGSELECT any[] = {0};
    // Signal 2 first, whatever was queued before it; then whatever comes.
    union SIGNAL* s = ose::receive(onlyTwo);
    ose::PROCESS from = ose::sender(&s);
    ose::free_buf(&s);
    union SIGNAL* r = ose::alloc(4, 20);
    ose::send(&r, from);
    for (;;) {
        s = ose::receive(any);
        union SIGNAL* e = ose::alloc(4, 100 + s->sigNo);
        ose::send(&e, ose::sender(&s));
        ose::free_buf(&s);
    }
}

TEST_F(OseTest, SelectiveReceiveLeavesOtherSignalsQueued) {
    ose::PROCESS pid = ose::create_process("echo", Echo, 13, 4000);
    ose::start(pid);
    union SIGNAL* s = ose::alloc(4, 7);
    ose::send(&s, pid);
    // The send took the buffer over and cleared the pointer.
    EXPECT_EQ(s, nullptr);
    s = ose::alloc(4, 2);
    ose::send(&s, pid);

    const ose::SIGSELECT any[] = {0};
    union SIGNAL* r = ose::receive_w_tmo(5000, any);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sigNo, 20u);
    EXPECT_EQ(ose::sender(&r), pid);
    ose::free_buf(&r);
    // The signal 7 sent first was kept and is served afterwards.
    r = ose::receive_w_tmo(5000, any);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sigNo, 107u);
    ose::free_buf(&r);
    EXPECT_EQ(ose::process_info(pid).priority, 13u);
    EXPECT_EQ(ose::process_info(pid).stackSize, 4000u);
}

void StopSelf() { ose::stop(ose::current_process()); }

TEST_F(OseTest, AttachedProcessGetsEndSignal) {
    ose::PROCESS pid = ose::create_process("stopper", StopSelf, 13, 4000);
    ose::attach(pid);
    ose::start(pid);
    const ose::SIGSELECT endSig[] = {1, ose::OS_ATTACH_SIG};
    union SIGNAL* r = ose::receive_w_tmo(5000, endSig);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ose::sender(&r), pid);
    ose::free_buf(&r);
    EXPECT_TRUE(ose::process_info(pid).ended);
    EXPECT_EQ(ose::process_info(pid).endReason, "");
}

TEST_F(OseTest, DebugOutputIsCapturedAsLines) {
    ose::debug_clear();
    ose::dbgprintf("one %d\ntwo", 1);
    ose::dbgprintf(" halves\n");
    EXPECT_EQ(ose::debug_lines(), (std::vector<std::string>{"one 1", "two halves"}));
}

TEST_F(OseTest, HeapCountsLiveBlocksAndBadFrees) {
    ose::heap_init();
    void* a = ose::heap_alloc(10);
    // A block of zero bytes still counts as live.
    void* b = ose::heap_alloc(0);
    EXPECT_EQ(ose::heap_stats().liveBlocks, 2u);
    EXPECT_EQ(ose::heap_stats().liveBytes, 10u);
    ose::heap_free(a);
    ose::heap_free(a);
    ose::heap_free(b);
    EXPECT_EQ(ose::heap_stats().liveBlocks, 0u);
    EXPECT_EQ(ose::heap_stats().badFrees, 1u);
}

TEST_F(OseTest, ShutdownEndsBlockedProcesses) {
    ose::PROCESS pid = ose::create_process("echo", Echo, 13, 4000);
    ose::start(pid);
    // No signal was sent, so Echo cannot have got past its first receive.
    ose::shutdown();
    EXPECT_EQ(ose::find_process("echo"), 0u);
}

} // namespace
