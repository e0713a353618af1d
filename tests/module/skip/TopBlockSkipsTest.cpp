// The skips that put the image's last four blocks on each socket's four topmost good blocks
// and patch a header of block numbers there: the DPS header of page 0 (84) and the MX31
// boot-table area (134). On the scheme bench with the device's geometry: the placements,
// every patched field, the check bytes against references written from the codes'
// definitions, the selection, and the refusals of width, memory, work space and image.
#include "module/skip/SkipFixtures.h"
#include "support/SchemeHarness.h"
#include "support/TableSkipCodes.h"
#include "support/TopBlockImages.h"

#include "badblock/BadBlockMgr.h"
#include "platform/ose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using skiptest::Geometry;
using topblock::DpsRecord;
using topblock::Le32;
using topblock::Mx31Entry;
using topblock::PutLe32;

using bbtest::BottomUp;
using bbtest::SchemeDevices;
using bbtest::SchemeGeometry;
using bbtest::SchemeHarness;
using bbtest::SchemeRunResult;
using bbtest::SchemeSetup;
using bbtest::TopDown;
using ::testing::Contains;
using ::testing::IsEmpty;
using Bytes = std::vector<u8>;

using topblock::kDps;
using topblock::kMx31;

// A page of the device with 0x00 at the given spare bytes, the rest erased.
Bytes MarkPage(const SchemeGeometry& g, std::vector<u32> spareBytes) {
    Bytes p(g.PageBytes(), 0xFF);
    for (u32 b : spareBytes)
        p[g.MainBytes() + b] = 0x00;
    return p;
}

// ---- DPS ----

// The whole device's image (two pages a block): headers in page 0 of image blocks 2004-2007.
SchemeSetup DpsSetup() {
    return topblock::DpsSetup(Geometry(2048, 2));
}

// Socket index 0: blocks 10 and 2047 marked at spare 0 and 53 (bad), 12 at spare 0 only (not
// bad: programmed); index 1 clean; index 2 a bad top block 2045. The four top logical blocks
// top-down, every header field per socket, the sectors' codes, the rest of the page kept.
TEST(DpsTest, TopBlocksAndPatchedHeaderOnTheWholeDevice) {
    const SchemeSetup s = DpsSetup();
    SchemeDevices devices;
    for (u32 b : {10u, 2047u})
        devices.pages[0][{b, 0}] = MarkPage(s.geometry, {0, 53});
    devices.pages[0][{12, 0}] = MarkPage(s.geometry, {0});
    devices.badBlocks[2] = {2045};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2008u);
    EXPECT_EQ(r.readBlocks, 2004u);
    EXPECT_EQ(r.sockets[0].listed, (std::vector<u32>{10, 2047}));
    EXPECT_EQ(r.sockets[0].placement[12], 13u);
    EXPECT_EQ(r.sockets[0].placement[11], 12u);
    const std::vector<std::vector<u32>> bad = {{10, 2047}, {}, {2045}, {}};
    const std::vector<std::vector<u32>> top = {{2043, 2044, 2045, 2046},
                                               {2044, 2045, 2046, 2047},
                                               {2043, 2044, 2046, 2047},
                                               {2044, 2045, 2046, 2047}};
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        for (u32 t = 0; t < 4; ++t) {
            EXPECT_EQ(r.sockets[k].placement[2004 + t], top[k][t]);
            const Bytes page = r.sockets[k].Page(2004 + t, 0)->Whole();
            const Bytes image = bbtest::ImagePage(s.image, s.geometry, 2004 + t, 0);
            Bytes want = image;
            const topblock::DpsHeader h = topblock::DpsHeaders(2048)[t];
            PutLe32(want, 52, h.field52 >= 2048 ? h.field52 : BottomUp(bad[k], h.field52));
            PutLe32(want, 68, u32(bad[k].size()));
            for (u32 j = 0; j < topblock::kDpsTranslated[t]; ++j)
                PutLe32(want, DpsRecord(j), BottomUp(bad[k], h.records[j]));
            if (h.records[15] < 2048)
                PutLe32(want, DpsRecord(15), TopDown(bad[k], h.records[15]));
            for (u32 c = 0; c < 4; ++c) {
                const u32 ecc = bbtest::Ecc256Word(want.data() + 528 * c);
                want[528 * c + 518] = u8(ecc);
                want[528 * c + 519] = u8(ecc >> 8);
                want[528 * c + 520] = u8(ecc >> 16);
            }
            ASSERT_EQ(page.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(page[i], want[i]) << "top " << t << " byte " << i;
            // Page 1 is the image's.
            EXPECT_EQ(r.sockets[k].Page(2004 + t, 1)->Whole(),
                      bbtest::ImagePage(s.image, s.geometry, 2004 + t, 1));
        }
    }
    // The read-back leaves the top blocks out (erased there) and holds the image's bytes.
    const Bytes& back = r.sockets[1].readBack;
    const std::size_t bottom = std::size_t(2004 * s.geometry.BlockBytes());
    ASSERT_EQ(back.size(), s.image.size());
    EXPECT_TRUE(std::equal(s.image.begin(), s.image.begin() + std::ptrdiff_t(bottom), back.begin()));
    EXPECT_TRUE(
        std::all_of(back.begin() + std::ptrdiff_t(bottom), back.end(), [](u8 v) { return v == 0xFF; }));
}

// A tiny image: below four programmed blocks the top rule never applies.
TEST(DpsTest, FewerThanFourBlocksAreSkippedFromTheBottom) {
    SchemeSetup s;
    s.uniqueId = kDps;
    s.geometry = Geometry(64, 2, 4);
    s.geometry.areaBlocks = 3;
    s.image = bbtest::PatternImage(s.geometry, 3);
    SchemeDevices devices;
    devices.badBlocks[0] = {1};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_EQ(r.progBlocks, 3u);
    EXPECT_EQ(r.readBlocks, 3u);
    EXPECT_EQ(r.sockets[0].placement, (std::vector<u32>{0, 2, 3}));
    EXPECT_EQ(r.sockets[0].readBack, s.image);
    EXPECT_EQ(r.sockets[0].Page(2, 0)->main,
              Bytes(s.image.begin() + std::ptrdiff_t(2 * s.geometry.BlockBytes()),
                    s.image.begin() + std::ptrdiff_t(2 * s.geometry.BlockBytes() + s.geometry.MainBytes())));
}

// The descriptor's codes; a 16-bit bus is refused; each refused request reports its text.
TEST(DpsTest, DescriptorWidthAndMemory) {
    {
        SchemeSetup s;
        s.uniqueId = kDps;
        s.geometry = Geometry(64, 2, 4);
        s.image = bbtest::PatternImage(s.geometry, 2);
        ose::debug_clear();
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        const u16* codes = h.Scheme()->GetSpecialBBmark();
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(h.Scheme()->HasSpecialBBmark(), 1);
        for (u32 i = 0; i < 56; ++i) {
            const u16 want = i == 0 || i == 53 ? 3 : i == 54 ? 15 : 0;
            EXPECT_EQ(codes[i], want) << i;
        }
        EXPECT_THAT(h.Finish().debugLines, Contains("BBMgr_Skip_DPS: dtor"));
    }
    {
        SchemeSetup s;
        s.uniqueId = kDps;
        s.geometry = Geometry(64, 2, 4);
        s.geometry.widthBits = 16;
        s.geometry.mainWords = 1024;
        s.geometry.spareWords = 64;
        s.image = bbtest::PatternImage(s.geometry, 2);
        SchemeHarness h(s);
        EXPECT_FALSE(h.Initialize());
        const SchemeRunResult& r = h.Finish();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "device data width specified niether 16 nor 8!?");
    }
    u64 last = 0;
    {
        SchemeSetup s;
        s.uniqueId = kDps;
        s.geometry = Geometry(64, 2, 4);
        s.image = bbtest::PatternImage(s.geometry, 2);
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        last = h.host().Memory().MallocCalls();
        h.Finish();
    }
    std::vector<std::string> texts;
    for (u64 n = 1; n <= last; ++n) {
        SchemeSetup s;
        s.uniqueId = kDps;
        s.geometry = Geometry(64, 2, 4);
        s.image = bbtest::PatternImage(s.geometry, 2);
        s.configureHost = [n](sim::Host& h) { h.Memory().FailMallocCall(n); };
        SchemeHarness h(s);
        h.Initialize();
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        if (r.error && r.error->file == "..\\BBMgr_Skip_DPS") {
            EXPECT_EQ(r.error->code, 553u);
            texts.push_back(r.error->message);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Malloc is not successful.", "Allocation of DPS Failed.",
                                               "Allocation of DPS Failed.", "Allocation of DPS Failed.",
                                               "Allocation of DPS Failed."}));
}

// ---- MX31 ----

constexpr u32 kAreaBytes = 8 * 2176;

// The whole device's image with eight pages a block; the area in image block 2044.
SchemeSetup Mx31Setup(bool signature = true) {
    return topblock::Mx31Setup(Geometry(2048, 8), signature);
}

const std::vector<topblock::BootEntry> kBoot = topblock::Mx31BootEntries(Geometry(2048, 8));

// Sockets clean (index 0) and bad 100 and 2047 (index 1): pages 0-7 of each top block are
// the socket's copy (52 = 2004 / 2005, 68 the count, every non-empty entry's block mapped,
// twelve sectors re-protected), the reserve 2004-2043 out of the selection and unprogrammed,
// pages 8 on the image's.
TEST(Mx31Test, BootTableCopiesOnTheWholeDevice) {
    const SchemeSetup s = Mx31Setup();
    SchemeDevices devices;
    devices.present = 0x03;
    devices.badBlocks[1] = {100, 2047};
    const SchemeRunResult r = SchemeHarness::Run(s, devices);
    ASSERT_FALSE(r.error) << r.error->Describe();
    EXPECT_THAT(r.findings, IsEmpty());
    EXPECT_EQ(r.progBlocks, 2048u);
    EXPECT_EQ(r.readBlocks, 2048u);
    for (u32 b = 0; b < 2048; ++b)
        ASSERT_EQ(bool(r.programSelection[b]), b < 2004 || b >= 2044) << b;
    const std::vector<std::vector<u32>> bad = {{}, {100, 2047}};
    for (unsigned k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        auto map = [&](u32 logical) {
            if (logical >= 2044) {
                u32 phys = logical;
                for (auto it = bad[k].rbegin(); it != bad[k].rend(); ++it)
                    if (*it >= phys)
                        --phys;
                return phys;
            }
            return BottomUp(bad[k], logical);
        };
        Bytes want(s.image.begin() + std::ptrdiff_t(2044 * s.geometry.BlockBytes()),
                   s.image.begin() + std::ptrdiff_t(2044 * s.geometry.BlockBytes() + kAreaBytes));
        PutLe32(want, 52, map(2004));
        PutLe32(want, 68, u32(bad[k].size()));
        for (u32 e = 0; e < 16; ++e)
            if (kBoot[e].type != 255 && kBoot[e].block < 2048)
                PutLe32(want, Mx31Entry(e) + 8, map(kBoot[e].block));
        for (u32 sct = 0; sct < 12; ++sct) {
            u8* sector = want.data() + sct * 544;
            const u32 ecc = bbtest::Ecc512Byte(sector), ecc3 = bbtest::Ecc3Byte(sector + 512);
            sector[518] = u8(ecc);
            sector[519] = u8(ecc >> 8);
            sector[520] = u8(ecc >> 16);
            sector[521] = u8(ecc3);
            sector[522] = u8(ecc3 >> 8);
        }
        EXPECT_EQ(Le32(want, 52), k == 0 ? 2004u : 2005u);
        for (u32 t = 2044; t < 2048; ++t) {
            EXPECT_EQ(r.sockets[k].placement[t], map(t));
            for (u32 p = 0; p < 8; ++p) {
                const Bytes page = r.sockets[k].Page(t, p)->Whole();
                ASSERT_TRUE(std::equal(page.begin(), page.end(), want.begin() + std::ptrdiff_t(p * 2176)))
                    << "top " << t << " page " << p;
            }
        }
        // An untouched entry (type 255), one beyond the device and a plain image page.
        EXPECT_EQ(Le32(r.sockets[k].Page(2044, 0)->Whole(), Mx31Entry(5) + 8), 300u);
        EXPECT_EQ(Le32(r.sockets[k].Page(2044, 0)->Whole(), Mx31Entry(7) + 8), 3000u);
        EXPECT_EQ(r.sockets[k].Page(100, 0)->Whole(), bbtest::ImagePage(s.image, s.geometry, 100, 0));
        for (u32 l = 2004; l < 2044; ++l)
            ASSERT_EQ(r.sockets[k].Page(l, 0), nullptr) << l;
        EXPECT_EQ(r.sockets[k].placement[2003], BottomUp(bad[k], 2003));
    }
    EXPECT_EQ(r.sockets[1].placement[2047], 2046u);
    EXPECT_EQ(r.sockets[1].placement[2044], 2043u);
}

// A wrong signature, or an image that ends before the area: error 40 from Initialize, nothing
// written. A work space short of the area and four copies: 545.
TEST(Mx31Test, SignatureImageAndWorkSpaceRefusals) {
    {
        SchemeSetup s = Mx31Setup(false);
        const SchemeRunResult r = SchemeHarness::Run(s, SchemeDevices{});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.errorStep, "Initialize");
        EXPECT_EQ(r.error->code, 40u);
        EXPECT_FALSE(r.error->hasMessage);
        EXPECT_THAT(r.sockets[0].pages, IsEmpty());
    }
    SchemeSetup small;
    small.uniqueId = kMx31;
    small.geometry = Geometry(64, 8, 4);
    small.image = bbtest::PatternImage(small.geometry, 60);
    {
        const SchemeRunResult r = SchemeHarness::Run(small, SchemeDevices{});
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, 40u);
        EXPECT_EQ(r.error->file, "..\\BBMgr_Skip_MX31");
    }
    SchemeSetup tight = small;
    tight.image = bbtest::PatternImage(small.geometry, 64);
    const u8 sig[] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, tight.image.begin() + std::ptrdiff_t(60 * small.geometry.BlockBytes()));
    for (const u32 space : {5 * kAreaBytes - 1, 5 * kAreaBytes}) {
        SchemeSetup t = tight;
        t.configureHost = [space](sim::Host& h) { h.SetWorkSpaceSize(space); };
        SchemeHarness h(t);
        const bool ok = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        if (space < 5 * kAreaBytes) {
            EXPECT_FALSE(ok);
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->code, 545u);
            EXPECT_EQ(r.error->message, "Work Space not large enough, check Database !!!");
        } else {
            EXPECT_TRUE(ok) << r.error->Describe();
        }
    }
}

// Each socket's map refused in turn: 553 "Malloc is not successful.", nothing kept.
TEST(Mx31Test, EveryRefusedMapIsReported) {
    SchemeSetup s;
    s.uniqueId = kMx31;
    s.geometry = Geometry(64, 8, 4);
    s.image = bbtest::PatternImage(s.geometry, 64);
    const u8 sig[] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, s.image.begin() + std::ptrdiff_t(60 * s.geometry.BlockBytes()));
    u64 last = 0;
    {
        SchemeHarness h(s);
        ASSERT_TRUE(h.Initialize());
        last = h.host().Memory().MallocCalls();
        h.Finish();
    }
    int reported = 0;
    for (u64 n = 1; n <= last; ++n) {
        SchemeSetup t = s;
        t.configureHost = [n](sim::Host& h) { h.Memory().FailMallocCall(n); };
        SchemeHarness h(t);
        h.Initialize();
        const SchemeRunResult& r = h.Finish();
        EXPECT_THAT(r.memoryProblems, IsEmpty());
        if (!r.error || r.error->file != "..\\BBMgr_Skip_MX31")
            continue;
        ++reported;
        EXPECT_EQ(r.error->code, 553u);
        EXPECT_EQ(r.error->message, "Malloc is not successful.");
    }
    EXPECT_EQ(reported, 4);
}

// "Bad Block Marker Offset" 1 moves the mark into the main area on 2048-word pages and is
// refused on others; the copies start again from the image at every power-up.
TEST(Mx31Test, MarkerOffsetAndCopiesRenewedPerPowerUp) {
    SchemeSetup s;
    s.uniqueId = kMx31;
    s.geometry = Geometry(64, 8, 4);
    s.values["Bad Block Marker Offset"] = 1;
    s.image = bbtest::PatternImage(s.geometry, 64);
    const u8 sig[] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(sig, sig + 4, s.image.begin() + std::ptrdiff_t(60 * s.geometry.BlockBytes()));
    SchemeHarness h(s);
    ASSERT_TRUE(h.Initialize());
    EXPECT_EQ(h.Result().markOffset, 48u);
    SchemeDevices first;
    first.badBlocks[0] = {3, 5};
    ASSERT_TRUE(h.PowerUp(first));
    ASSERT_TRUE(h.Program());
    EXPECT_EQ(Le32(h.Result().sockets[0].Page(60, 0)->main, 68), 2u);
    ASSERT_TRUE(h.PowerDown());
    ASSERT_TRUE(h.Erase());
    SchemeDevices second;
    second.badBlocks[0] = {3};
    ASSERT_TRUE(h.PowerUp(second));
    ASSERT_TRUE(h.Program());
    const Bytes page = h.Result().sockets[0].Page(60, 0)->main;
    EXPECT_EQ(Le32(page, 68), 1u);
    EXPECT_EQ(Le32(page, 52), 57u); // logical 56 past bad 3
    ose::debug_clear();
    EXPECT_THAT(h.Finish().debugLines, Contains("BBMgr_Skip_MX31: dtor"));

    SchemeSetup other = s;
    other.geometry.mainWords = 512;
    other.geometry.spareWords = 16;
    other.image = bbtest::PatternImage(other.geometry, 4);
    SchemeHarness refused(other);
    EXPECT_FALSE(refused.Initialize());
    const SchemeRunResult& r = refused.Finish();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 553u);
    EXPECT_EQ(r.error->message, "Invalid setting for \"BB Marker Offset\"");
}

} // namespace
