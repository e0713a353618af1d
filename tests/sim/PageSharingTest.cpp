// The sockets of a gang job hold one copy of the pages they were all programmed with:
// what one socket's page then goes through (a second program, a failing program, a
// preset, an erase of its block) must leave the other sockets' pages as they were.
#include "sim/PageContentPool.h"
#include "sim/Programmer.h"
#include "support/GangBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kPagesPerBlock = 64;
constexpr std::uint32_t kBlock = 3;
constexpr std::uint32_t kPages = 8; // programmed in kBlock on every socket

// Bytes no other test programs, so the pool's count moves with this test's pages only.
std::vector<std::uint8_t> PageData(std::uint32_t page, std::uint8_t seed) {
    std::vector<std::uint8_t> data(2176);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 13 + page * 101 + seed);
    return data;
}

class PageSharingTest : public ::testing::Test {
protected:
    static sim::ProgrammerSettings Settings(unsigned sockets, const sim::NandFaults& socket3Faults = {}) {
        sim::ProgrammerSettings settings;
        for (unsigned s = 0; s < 4; ++s) {
            if (s >= sockets)
                settings.sockets[s] = sim::SocketSettings::Empty();
            else
                settings.sockets[s].dies[0].device.geometry.blocks = 16;
        }
        if (sockets > 2)
            settings.sockets[2].dies[0].device.faults = socket3Faults;
        return settings;
    }

    static void PowerAndSelect(sim::Programmer& p) {
        p.host().SupplySet1(33, true);
        p.host().DutSignalsEnable(true);
        gangbus::Select();
    }

    // The same data on every socket, at the same rows.
    static void ProgramAll(std::uint8_t seed) {
        for (std::uint32_t page = 0; page < kPages; ++page) {
            const std::uint32_t row = kBlock * kPagesPerBlock + page;
            gangbus::ProgramPage({row, row, row, row}, PageData(page, seed));
        }
    }

    // Cycles on one die's own bus, past the controller: one socket alone.
    static void RowCycles(sim::NandDevice& d, std::uint32_t row) {
        for (unsigned k = 0; k < 3; ++k)
            d.AddressCycle(std::uint8_t(row >> (8 * k)));
    }
    static void ProgramOne(sim::NandDevice& d, std::uint32_t row, const std::vector<std::uint8_t>& data) {
        d.CommandCycle(0x80);
        d.AddressCycle(0);
        d.AddressCycle(0);
        RowCycles(d, row);
        for (std::uint8_t b : data)
            d.DataInCycle(b);
        d.CommandCycle(0x10);
    }
    static void EraseOne(sim::NandDevice& d, std::uint32_t block) {
        d.CommandCycle(0x60);
        RowCycles(d, block * kPagesPerBlock);
        d.CommandCycle(0xD0);
    }

    static std::vector<std::uint8_t> Page(const sim::Programmer& p, unsigned socket, std::uint32_t page) {
        return p.device(socket).ReadPageBytes(kBlock, page);
    }

    static void ExpectProgrammed(const sim::Programmer& p, unsigned socket, std::uint8_t seed) {
        for (std::uint32_t page = 0; page < kPages; ++page)
            EXPECT_EQ(Page(p, socket, page), PageData(page, seed)) << "socket " << socket << " page " << page;
    }
};

TEST_F(PageSharingTest, FourSocketsTakeTheMemoryOfOne) {
    const sim::PageContentPool& pool = sim::PageContentPool::Instance();
    std::size_t one = 0;
    std::size_t four = 0;
    {
        sim::Programmer p(Settings(1));
        PowerAndSelect(p);
        const std::size_t before = pool.BytesHeld();
        ProgramAll(1);
        one = pool.BytesHeld() - before;
        ExpectProgrammed(p, 0, 1);
    }
    {
        sim::Programmer p(Settings(4));
        PowerAndSelect(p);
        const std::size_t before = pool.BytesHeld();
        ProgramAll(1);
        four = pool.BytesHeld() - before;
        for (unsigned s = 0; s < 4; ++s) {
            ExpectProgrammed(p, s, 1);
            // Each device still answers for the pages it holds.
            EXPECT_EQ(p.device(s).BytesHeld(), kPages * 2176u);
        }
    }
    EXPECT_EQ(one, kPages * 2176u);
    EXPECT_LE(double(four), 1.2 * double(one));
}

TEST_F(PageSharingTest, OneSocketsChangeLeavesTheOthersPages) {
    sim::Programmer p(Settings(4));
    PowerAndSelect(p);
    ProgramAll(2);

    // Socket 1 (index 0): a second program over a shared page clears bits on it alone.
    const std::uint32_t row = kBlock * kPagesPerBlock + 1;
    std::vector<std::uint8_t> zeros(2176, 0x00);
    ProgramOne(p.device(0), row, zeros);
    EXPECT_EQ(Page(p, 0, 1), zeros);
    EXPECT_EQ(p.device(0).ProgramCount(kBlock, 1), 2u);

    // Socket 2: a preset word on one of its pages.
    p.device(1).SetWord(kBlock, 2, 5, 0x00);
    std::vector<std::uint8_t> preset = PageData(2, 2);
    preset[5] = 0x00;
    EXPECT_EQ(Page(p, 1, 2), preset);

    // Socket 4: its block erased.
    EraseOne(p.device(3), kBlock);
    for (std::uint32_t page = 0; page < kPages; ++page)
        EXPECT_FALSE(p.device(3).PageHeld(kBlock, page));

    // Socket 3 was left alone: every page as programmed; the others only where changed.
    ExpectProgrammed(p, 2, 2);
    for (std::uint32_t page = 0; page < kPages; ++page) {
        if (page != 1) {
            EXPECT_EQ(Page(p, 0, page), PageData(page, 2)) << page;
        }
        if (page != 2) {
            EXPECT_EQ(Page(p, 1, page), PageData(page, 2)) << page;
        }
        EXPECT_EQ(p.device(2).ProgramCount(kBlock, page), 1u);
    }
}

TEST_F(PageSharingTest, FaultsStayOnTheirSocket) {
    // Socket 3 fails the program of page 4 and flips a bit on reads of page 6.
    sim::NandFaults faults;
    faults.programFailures.push_back({kBlock, 4, 0});
    faults.bitFlips.push_back({kBlock, 6, 10, 0});
    sim::Programmer p(Settings(4, faults));
    PowerAndSelect(p);
    ProgramAll(3);

    EXPECT_EQ(Page(p, 2, 4), std::vector<std::uint8_t>(2176, 0xFF));
    for (unsigned s : {0u, 1u, 3u})
        ExpectProgrammed(p, s, 3);

    // The flip shows on socket 3's reads through the bus, on no other socket's.
    const std::uint32_t row = kBlock * kPagesPerBlock + 6;
    gangbus::Command(0x00);
    gangbus::PageAddress({row, row, row, row});
    gangbus::Command(0x30);
    gangbus::WaitReady();
    gangbus::Command(0x00);
    std::array<std::vector<std::uint8_t>, 4> read;
    for (std::size_t i = 0; i < 16; ++i) {
        platform::Read16(sim::kGangPort);
        for (unsigned s = 0; s < 4; ++s)
            read[s].push_back(std::uint8_t(p.fpga().RegisterValue(sim::Fpga::kRegReadBack0 + s)));
    }
    const std::vector<std::uint8_t> page6 = PageData(6, 3);
    const std::vector<std::uint8_t> expected(page6.begin(), page6.begin() + 16);
    for (unsigned s : {0u, 1u, 3u})
        EXPECT_EQ(read[s], expected) << s;
    std::vector<std::uint8_t> flipped = expected;
    flipped[10] ^= 0x01;
    EXPECT_EQ(read[2], flipped);
}

} // namespace
