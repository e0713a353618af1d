// Pages a scheme builds per socket: from host memory (given back) or the host's work space
// (only forgotten), erased to start with, handed out only to the sockets asked for.
#include "badblock/shared/SocketPages.h"

#include "platform/ose.h"
#include "sim/Host.h"
#include "sim/HostException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 kPage = 2176;

// The mode starts as DATA_MODE_SHARED and the pointers as null, so a DATA_MODE_PER_DUT afterwards
// must have been written by Hand, and a socket left out of the mask shows as null in the result.
std::vector<u8*> Handed(const SocketPages& pages, u8 sockets) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    pages.Hand(sockets, mode, data);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return {data[0], data[1], data[2], data[3]};
}

TEST(SocketPagesTest, HostPagesAreErasedHandedPerSocketAndGivenBack) {
    sim::Host host;
    {
        SocketPages pages;
        pages.AllocateFromHost(&host, kPage, ErrorSite{1, "..\\Test"});
        for (int s = 0; s < 4; ++s) {
            ASSERT_NE(pages.Page(s), nullptr);
            EXPECT_EQ(std::vector<u8>(pages.Page(s), pages.Page(s) + kPage), std::vector<u8>(kPage, 0xFF));
        }
        // Bit s of the mask stands for socket s: 0x0A is binary 1010, so sockets 1 and 3 get their
        // pages and entries 0 and 2 stay null.
        EXPECT_EQ(Handed(pages, 0x0A), (std::vector<u8*>{nullptr, pages.Page(1), nullptr, pages.Page(3)}));
        // A second allocation keeps the pages.
        u8* first = pages.Page(0);
        pages.AllocateFromHost(&host, kPage, ErrorSite{1, "..\\Test"});
        EXPECT_EQ(pages.Page(0), first);
        pages.Release(&host);
        EXPECT_EQ(pages.Page(0), nullptr);
    }
    // Read after the inner block, so the account covers both Release and the end of the pages
    // object's life.
    EXPECT_EQ(host.MemoryProblems(), "");
}

TEST(SocketPagesTest, WorkSpacePagesLieInTheWorkSpace) {
    sim::Host host;
    // The smallest space that fits: four pages of 2176 bytes are 8704, and socket 3's page starts
    // at 6528.
    host.SetWorkSpaceSize(4 * kPage);
    SocketPages pages;
    pages.AllocateFromWorkSpace(&host, kPage, ErrorSite{1, "..\\Test"});
    u8* space = nullptr;
    host.WorkSpaceGet(&space);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(pages.Page(s), space + s * kPage);
    // Byte 8703, the last of socket 3's page, shows that the erase reaches the end of the space.
    EXPECT_EQ(space[4 * kPage - 1], 0xFF);
    pages.Release(&host);
    EXPECT_EQ(host.Memory().MallocCalls(), 0u);
}

// Kinds laid one after another from their offsets; the whole need checked by the first.
TEST(SocketPagesTest, WorkSpaceKindsFollowEachOtherUnderOneSizeCheck) {
    sim::Host host;
    host.SetWorkSpaceSize(8 * kPage);
    u8* space = nullptr;
    host.WorkSpaceGet(&space);
    // Zeroed first, so the 0xFF checked at the end can only come from the allocations.
    std::memset(space, 0x00, 8 * kPage);
    SocketPages first, second;
    first.AllocateFromWorkSpace(&host, kPage, ErrorSite{1, "..\\Test"}, 0, 8 * kPage);
    second.AllocateFromWorkSpace(&host, kPage, ErrorSite{1, "..\\Test"}, 4 * kPage, 8 * kPage);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(first.Page(s), space + s * kPage);
        EXPECT_EQ(second.Page(s), space + (4 + s) * kPage);
    }
    EXPECT_EQ(space[8 * kPage - 1], 0xFF);
    struct Case {
        const char* name;
        u32 offset, needed;
    };
    // The space holds 17408 bytes. The first case asks for 17409 in all although its own four
    // pages would fit; the second states no whole need, but its pages would end at 10880 + 8704 =
    // 19584. Each limit is thus refused on its own.
    for (const Case& c : {Case{"whole need one byte short", 0, 8 * kPage + 1},
                          Case{"own pages past the end", 5 * kPage, 0}}) {
        SocketPages pages;
        try {
            pages.AllocateFromWorkSpace(&host, kPage, ErrorSite{5, "..\\Test"}, c.offset, c.needed);
            ADD_FAILURE() << c.name << ": no report";
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.Record().code, 545u) << c.name;
            EXPECT_EQ(e.Record().message, "Not enough work space.") << c.name;
        }
        EXPECT_EQ(pages.Page(0), nullptr) << c.name;
    }
}

TEST(SocketPagesTest, RefusalsAreReportedAtTheCallersSite) {
    struct Case {
        const char* name;
        bool workSpace;
        u32 code;
        const char* message;
    };
    for (const Case& c : {Case{"host memory refused", false, 553, "Malloc is not successful."},
                          Case{"work space too small", true, 545, "Not enough work space."}}) {
        sim::Host host;
        // The third call is the one refused, so two calls succeed before it and the Release below
        // has to give back what they took. The work space case makes no such call.
        host.Memory().FailMallocCall(3);
        // One byte less than the 8704 that four pages need; only the work space case depends on
        // it.
        host.SetWorkSpaceSize(4 * kPage - 1);
        SocketPages pages;
        try {
            if (c.workSpace)
                pages.AllocateFromWorkSpace(&host, kPage, ErrorSite{77, "..\\Test"});
            else
                pages.AllocateFromHost(&host, kPage, ErrorSite{77, "..\\Test"});
            ADD_FAILURE() << c.name << ": no report";
        } catch (const sim::HostException& e) {
            EXPECT_EQ(e.Record().code, c.code) << c.name;
            EXPECT_EQ(e.Record().line, 77) << c.name;
            EXPECT_EQ(e.Record().file, "..\\Test") << c.name;
            EXPECT_EQ(e.Record().message, c.message) << c.name;
        }
        pages.Release(&host);
        EXPECT_EQ(host.MemoryProblems(), "") << c.name;
    }
}

// Heap pages: a refused page is reported; the next call takes only the pages still missing,
// and Release gives every one back to the heap.
TEST(SocketPagesTest, HeapPagesRefusedThenCompletedAndGivenBack) {
    sim::Host host;
    // The heap outlives this test's objects, so later block counts are compared with this starting
    // value.
    const ose::HeapStats before = ose::heap_stats();
    SocketPages pages;
    // Refusing the third request leaves pages 0 and 1 taken and page 2 null.
    ose::heap_refuse_request(3);
    try {
        pages.AllocateFromHeap(kPage, ErrorSite{9, "..\\Test"}, &host);
        ADD_FAILURE() << "no report";
    } catch (const sim::HostException& e) {
        EXPECT_EQ(e.Record().code, 553u);
        EXPECT_EQ(e.Record().message, "Malloc is not successful.");
    }
    // The refusal has to be lifted before the second AllocateFromHeap, which must succeed.
    ose::heap_refuse_request(0);
    u8* first = pages.Page(0);
    EXPECT_EQ(pages.Page(2), nullptr);
    pages.AllocateFromHeap(kPage, ErrorSite{9, "..\\Test"}, &host);
    EXPECT_EQ(pages.Page(0), first);
    for (int s = 0; s < 4; ++s) {
        ASSERT_NE(pages.Page(s), nullptr);
        EXPECT_EQ(pages.Page(s)[kPage - 1], 0xFF);
    }
    // Two blocks from the refused call plus two from the completing one; taking all pages anew
    // would leave more than four.
    EXPECT_EQ(ose::heap_stats().liveBlocks, before.liveBlocks + 4);
    pages.Release(&host);
    EXPECT_EQ(ose::heap_stats().liveBlocks, before.liveBlocks);
    // The host is passed to both calls, yet none of its own memory is requested.
    EXPECT_EQ(host.Memory().MallocCalls(), 0u);
}

} // namespace
