// The read job step on the simulated programmer: every block of the window whatever
// the host selected, placed by the scheme and read from the one socket the host
// chose, only the pages the scheme gives a place, byte-wide and 16-bit words as they
// belong in the image, and the ways the step ends.
#include "support/VerifyTestScheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::BusTap;
using enginetest::EngineRig;
using verifytest::InstallVerifyScheme;
using verifytest::PatternByte;
using verifytest::PresetPage;
using verifytest::VerifyTestScheme;
using Policy = sim::Host::MisComparePolicy;
using Strings = std::vector<std::string>;

constexpr u32 kBlocks = 16;
constexpr u32 kPages = 64;
constexpr u8 kUntouched = 0xA5;

class ReadTest : public ::testing::Test {
protected:
    void Build(unsigned width = 8) {
        enginetest::SmallDevice(rig, kBlocks);
        if (width == 16) {
            rig.parms.data_width = 16;
            rig.params.main_bytes = 1024; // bus words
            rig.params.spare_bytes = 64;
            for (auto& sk : rig.settings.sockets)
                sk.dies[0].device.geometry = sim::NandGeometry::X16(sk.dies[0].device.geometry);
        }
        rig.Build();
        e = rig.e;
        s = InstallVerifyScheme(rig);
        // Each socket holds data of its own, so the test sees whose data were read.
        s->mode = BadBlockMgr::DATA_MODE_PER_DUT;
        rig.Power();
        rig.host().SetMisComparePolicy(Policy::Continue);
        pageBytes = 2176;
    }

    // The first and last page of every block hold data and have a place in the image.
    void PresetAndPlace(u32 first, u32 count) {
        for (u32 b = 0; b + 1 < kBlocks; ++b)
            for (u32 p : {0u, kPages - 1}) {
                PresetPage(rig, *s, b, p);
                s->readPages.insert({b, p});
            }
        buffer.assign(size_t(count) * kPages * pageBytes, kUntouched);
        s->readBuffer = buffer.data();
        s->readFirst = first;
        s->readPageBytes = pageBytes;
    }

    u32 Read(u32 first, u32 count) {
        ImagePageInfo info{};
        info.beg_sector = first;
        info.num_sectors = count;
        return e->Read(info);
    }

    const u8* PageIn(u32 first, u32 blk, u32 page) const {
        return buffer.data() + (size_t(blk - first) * kPages + page) * pageBytes;
    }
    bool HoldsSocketData(u32 first, u32 blk, u32 page, unsigned socket) const {
        const u8* p = PageIn(first, blk, page);
        for (u32 k = 0; k < pageBytes; ++k)
            if (p[k] != PatternByte(blk, page, socket, k))
                return false;
        return true;
    }
    bool Untouched(u32 first, u32 blk, u32 page) const {
        const u8* p = PageIn(first, blk, page);
        return std::all_of(p, p + pageBytes, [](u8 b) { return b == kUntouched; });
    }

    std::set<u32> BlocksAsked() const {
        std::set<u32> out;
        for (const auto& p : s->readAsked)
            out.insert(p.first);
        return out;
    }

    EngineRig rig;
    StdNand* e = nullptr;
    VerifyTestScheme* s = nullptr;
    std::vector<u8> buffer;
    u32 pageBytes = 0;
};

// ---- Which blocks, which socket, which bytes ----

struct WindowCase {
    const char* name;
    unsigned width;
    unsigned socket; // the host's read socket
    u32 shift;       // where the scheme places that socket's blocks
    u32 first, count, readBlocks;
    std::set<u32> deselected;
    std::set<u32> read;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

const WindowCase kWindows[] = {
    {"WholeWindow", 8, 0, 0, 2, 3, 15, {}, {2, 3, 4}},
    {"DeselectedBlocksReadAllTheSame", 8, 1, 0, 0, 4, 15, {1, 2}, {0, 1, 2, 3}},
    {"StopsAtTheReadCount", 8, 3, 0, 4, 10, 6, {}, {4, 5}},
    {"WindowBeyondTheReadCount", 8, 2, 0, 8, 2, 6, {}, {}},
    {"BlocksWhereTheSchemePlacesThem", 8, 2, 1, 1, 2, 15, {}, {1, 2}},
    {"X16WordsStoredHighByteFirst", 16, 1, 0, 3, 2, 15, {}, {3, 4}},
};

class ReadWindowTest : public ReadTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ReadWindowTest, ReadsEveryBlockOfTheWindowFromTheChosenSocket) {
    const WindowCase& c = GetParam();
    Build(c.width);
    s->readBlocks = c.readBlocks;
    s->shift[c.socket] = c.shift;
    for (u32 b : c.deselected)
        rig.host().Selection().Preset(SELECT_MAP_PROGRAM, b, false);
    PresetAndPlace(c.first, c.count);
    rig.host().SetReadSocket(c.socket);
    BusTap& tap = rig.Tap(c.socket);
    const auto modesBefore = rig.host().SocketAccessModes().size();

    EXPECT_FALSE(e->m_bReadRan);
    EXPECT_EQ(Read(c.first, c.count), 0u);
    EXPECT_TRUE(e->m_bReadRan);
    EXPECT_EQ(s->imageNotices, 1);
    EXPECT_TRUE(rig.host().MisCompares().empty());
    EXPECT_EQ(BlocksAsked(), c.read);
    EXPECT_EQ(s->readAsked.size(), c.read.size() * kPages);

    for (u32 b = c.first; b < c.first + c.count; ++b) {
        const bool read = c.read.count(b) != 0;
        for (u32 p = 0; p < kPages; ++p) {
            const bool placed = read && (p == 0 || p == kPages - 1);
            if (placed)
                EXPECT_TRUE(HoldsSocketData(c.first, b, p, c.socket)) << "block " << b << " page " << p;
            else
                EXPECT_TRUE(Untouched(c.first, b, p)) << "block " << b << " page " << p;
        }
    }
    // A page without a place sends nothing to the devices.
    const size_t pagesRead = 2 * c.read.size();
    EXPECT_EQ(size_t(std::count(tap.cycles.begin(), tap.cycles.end(), "C30")), pagesRead);
    // Commands to all sockets, data from one: around every page and the final reset.
    std::vector<u32> modes;
    for (size_t k = 0; k < pagesRead + 1; ++k) {
        modes.push_back(1);
        modes.push_back(2);
    }
    const auto& all = rig.host().SocketAccessModes();
    EXPECT_EQ(std::vector<u32>(all.begin() + long(modesBefore), all.end()), modes);
    EXPECT_NE(std::find(tap.cycles.begin(), tap.cycles.end(), "CFF"), tap.cycles.end());
}

INSTANTIATE_TEST_SUITE_P(ReadWindows, ReadWindowTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- How the step ends ----

struct EndCase {
    const char* name;
    std::function<void(EngineRig&, VerifyTestScheme&, BusTap&)> setup;
    Policy policy;
    u32 result;
    Strings reports;
    bool notified;
    bool secondBlockRead; // page 0 of block 2 in the image
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

const EndCase kEnds[] = {
    {"Done", [](EngineRig&, VerifyTestScheme&, BusTap&) {}, Policy::FailStep, 0, {}, true, true},
    {"HostStops",
     [](EngineRig& r, VerifyTestScheme&, BusTap&) { r.host().StopAtCall(r.host().SysEvtChkCalls() + 2); },
     Policy::FailStep,
     1,
     {},
     false,
     false},
    {"ReadWaitTimesOut",
     [](EngineRig&, VerifyTestScheme&, BusTap& t) { t.stuckRow = 2 * kPages; },
     Policy::FailStep,
     12,
     {"6:0x1:0x2000:0x0"},
     false,
     false},
    // The host lets the step go on: the page is read all the same.
    {"ReadWaitTimesOutHostGoesOn",
     [](EngineRig&, VerifyTestScheme&, BusTap& t) { t.stuckRow = 2 * kPages; },
     Policy::Continue,
     0,
     {"6:0x1:0x2000:0x0"},
     true,
     true},
    {"FinalResetFails",
     [](EngineRig& r, VerifyTestScheme& s, BusTap&) {
         s.readPages = {{99, 0}};
         r.device(0).Faults().neverReady = true;
     },
     Policy::FailStep,
     12,
     {"6:0x1:0x0:0x0"},
     false,
     false},
};

class ReadEndTest : public ReadTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ReadEndTest, ResultReportsAndNotice) {
    const EndCase& c = GetParam();
    Build();
    PresetAndPlace(1, 2);
    BusTap& tap = rig.Tap(0);
    c.setup(rig, *s, tap);
    rig.host().SetMisComparePolicy(c.policy);
    EXPECT_EQ(Read(1, 2), c.result);
    EXPECT_TRUE(e->m_bReadRan);
    EXPECT_EQ(rig.Failures(), c.reports);
    // The scheme hears of new image data only when the step succeeded.
    EXPECT_EQ(s->imageNotices, c.notified ? 1 : 0);
    EXPECT_EQ(HoldsSocketData(1, 2, 0, 0), c.secondBlockRead);
    const auto& modes = rig.host().SocketAccessModes();
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[modes.size() - 2], 1u);
    EXPECT_EQ(modes.back(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Read, ReadEndTest, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
