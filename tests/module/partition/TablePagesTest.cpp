// The on-flash bad-block table pages: what the writer puts where in a page, the check
// bytes of known sectors, the reader's refusals (signature, check bytes) and its reading
// of every value other than 11 as bad, a table of two sectors, and the one convention for
// the engine's table slots that makes the engine and the scheme harness hand a scheme the
// same page bytes.
#include "module/BBTestSupport.h"
#include "support/EngineRig.h"
#include "support/SchemeHarness.h"

#include "badblock/BBRegistry.h"
#include "badblock/codes/CodeSets.h"
#include "badblock/codes/RS520Encoder.h"
#include "badblock/shared/TablePages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<u8>;

constexpr u32 kPage = 2176;

Bytes Hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        out.push_back(u8(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

Bytes Slice(const Bytes& b, u32 from, u32 n) {
    return Bytes(b.begin() + from, b.begin() + from + n);
}

Bytes ImagePage() {
    Bytes page(kPage);
    for (u32 k = 0; k < kPage; ++k)
        page[k] = u8(k * 7 + 3);
    return page;
}

// The slots the engine hands over: one u16 value a bus word (x8: the byte).
std::vector<u16> Slots(const Bytes& page) {
    return std::vector<u16>(page.begin(), page.end());
}

TEST(RS520EncoderTest, RecordHoldsTheCodesGeneratorAndField) {
    const RS520Encoder e;
    EXPECT_EQ(e.n, 520u);
    EXPECT_EQ(e.k, 512u);
    EXPECT_EQ(e.t, 4u);
    EXPECT_THAT(e.g, ElementsAre(0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001));
    EXPECT_EQ(e.field.Polynomial(), 0x409u);
    EXPECT_EQ(e.field.Size(), 1024u);
    EXPECT_EQ(e.field.PowerTable()[1023], 1);
    // The generator is (x + alpha) .. (x + alpha^8): g(alpha^i) = 0.
    for (u32 i = 1; i <= 8; ++i) {
        u32 v = 0;
        for (int j = 8; j >= 0; --j)
            v = e.field.Multiply(v, e.field.AlphaFromIndex(i)) ^ e.g[j];
        EXPECT_EQ(v, 0u) << "root alpha^" << i;
    }
    Bytes zeros(512, 0), out(10, 0xEE);
    e.Checks(zeros.data(), out.data());
    EXPECT_EQ(out, Bytes(10, 0));
}

class TablePagesTest : public bbtest::BBFixture {
protected:
    // Socket index 0 with the given bad blocks on a device of `blocks` blocks.
    void Device(const std::vector<u32>& bad, u32 blocks = 2048) {
        BadBlockMgr::BB_SCHEME_PARAMS p = bbtest::DefaultParams(&host);
        p.dev_blocks = blocks;
        p.img_blocks = blocks;
        Make(p);
        scheme->NewDevicesNotify();
        for (u32 b : bad)
            scheme->ReportBadBlock(0x1, b);
        info.assign(blocks, 0);
    }
    Bytes Write(u32 q = 0, bool last = false) {
        Bytes out(kPage, 0xEE);
        TablePages::Write(kRs520TablePages, *scheme, 0, q, last, image.data(), out.data());
        return out;
    }
    TablePages::TABLE_PAGE_E Read(const Bytes& page, u32 q = 0) {
        std::vector<u16> slots = Slots(page);
        Bytes buffer(kPage, 0xEE);
        return TablePages::Read(kRs520TablePages, *scheme, 0, q, slots.data(), buffer.data(), info.data());
    }
    std::vector<u32> BadRead() const {
        std::vector<u32> out;
        for (u32 b = 0; b < info.size(); ++b)
            if (info[b])
                out.push_back(b);
        return out;
    }
    Bytes image = ImagePage();
    Bytes info;
};

// Bad blocks 0 and 5 on this device: the whole table in sector 0; sectors 1-3 cover no
// block and stay 0xFF with the all-0xFF sector's check bytes; the marker, signature and
// check bytes at their offsets; the image's bytes everywhere else.
TEST_F(TablePagesTest, WriterLaysOutTheSectors) {
    Device({0, 5});
    const Bytes page = Write(0, false);
    EXPECT_THAT(Slice(page, 0, 3), ElementsAre(0xFC, 0xF3, 0xFF));
    EXPECT_EQ(Slice(page, 2, 510), Bytes(510, 0xFF));
    EXPECT_EQ(Slice(page, 518, 10), Hex("BF C2 F7 17 5E 75 45 CD 6F F7"));
    EXPECT_EQ(Slice(page, 514, 4), Bytes({'1', 't', 'b', 'B'}));
    for (u32 j = 1; j < 4; ++j) {
        EXPECT_EQ(Slice(page, 528 * j, 512), Bytes(512, 0xFF)) << "sector " << j;
        EXPECT_EQ(Slice(page, 528 * j + 518, 10), Hex("3F 27 56 F5 29 D8 61 D9 9D 14")) << "sector " << j;
    }
    EXPECT_EQ(page[528 + 512], 0x01);
    // The image's bytes: 512-513 of sector 0, 512 of the other sectors but 1, 513-517 of
    // sectors 1-3, and the 64 bytes after the four sectors.
    std::vector<u32> imageBytes = {512, 513, 528 * 2 + 512, 528 * 3 + 512};
    for (u32 j = 1; j < 4; ++j)
        for (u32 k = 513; k < 518; ++k)
            imageBytes.push_back(528 * j + k);
    for (u32 k = 4 * 528; k < kPage; ++k)
        imageBytes.push_back(k);
    for (u32 k : imageBytes)
        EXPECT_EQ(page[k], image[k]) << "byte " << k;

    EXPECT_EQ(Slice(Write(0, true), 514, 4), Bytes({'B', 'b', 't', '0'}));
}

// Both signatures are taken; every block the page finds bad is set, 01 and 10 included.
TEST_F(TablePagesTest, ReaderTakesEveryValueOtherThan11AsBad) {
    Device({5, 700, 2047});
    EXPECT_EQ(Read(Write(0, true)), TablePages::TABLE_PAGE_OK);
    EXPECT_EQ(BadRead(), (std::vector<u32>{5, 700, 2047}));

    Bytes page = Write(0, false);
    page[2] = u8((page[2] & ~0x0C) | 0x04); // block 9: 01
    page[2] = u8((page[2] & ~0x30) | 0x20); // block 10: 10
    Rs520Checks(page.data(), page.data() + 518);
    info.assign(2048, 0);
    EXPECT_EQ(Read(page), TablePages::TABLE_PAGE_OK);
    EXPECT_EQ(BadRead(), (std::vector<u32>{5, 9, 10, 700, 2047}));
}

// A copy with a wrong signature or a changed check byte gives nothing at all.
TEST_F(TablePagesTest, RefusedCopiesGiveNothing) {
    Device({5});
    struct Case {
        u32 byte;
        TablePages::TABLE_PAGE_E result;
    };
    for (const Case& c :
         {Case{514, TablePages::TABLE_PAGE_SIGNATURE_ERROR}, Case{521, TablePages::TABLE_PAGE_ECC_ERROR},
          Case{528 * 2 + 527, TablePages::TABLE_PAGE_ECC_ERROR},
          Case{40, TablePages::TABLE_PAGE_ECC_ERROR}}) {
        Bytes page = Write();
        page[c.byte] ^= 0x10;
        info.assign(2048, 0);
        EXPECT_EQ(Read(page), c.result) << "byte " << c.byte;
        EXPECT_TRUE(BadRead().empty()) << "byte " << c.byte;
    }
    // An erased page: no signature.
    EXPECT_EQ(Read(Bytes(kPage, 0xFF)), TablePages::TABLE_PAGE_SIGNATURE_ERROR);
}

// 4096 blocks: sector 1 covers blocks 2048-4095. The writer puts the signature in sector
// 0 only, and the reader asks for it there only, so sector 1's bad blocks read back.
TEST_F(TablePagesTest, SecondSectorReadsBack) {
    Device({7, 3000, 4095}, 4096);
    const Bytes page = Write();
    EXPECT_EQ(page[528 + 952 / 4], 0xFC); // block 3000
    EXPECT_EQ(page[528 + 511], 0x3F);     // block 4095
    EXPECT_EQ(Slice(page, 528 + 514, 4), Slice(image, 528 + 514, 4));
    EXPECT_EQ(Read(page), TablePages::TABLE_PAGE_OK);
    EXPECT_EQ(BadRead(), (std::vector<u32>{7, 3000, 4095}));
}

// ---- One convention for the table slots ----

bool QueryCapture(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    return BBSchemeQueryAnswer(q, out, "Table capture", 9156, "..\\TableCapture",
                               scantest::ScanTestScheme::Construct);
}

// One table page with every byte value, read by the engine from a device and by the
// harness from its store: the scheme gets the same bytes, the page's own, on every build.
TEST(TableSlotsTest, EngineAndHarnessHandTheSameBytes) {
    Bytes page(kPage);
    for (u32 k = 0; k < kPage; ++k)
        page[k] = u8(k * 13 + (k >> 8));
    // The capture scheme's own table reading ends at a first word of 0xFFFF: no bad block.
    page[0] = page[1] = 0xFF;
    const u32 block = scantest::ScanTestScheme::kTableBlock;

    Bytes engineBytes;
    {
        enginetest::EngineRig rig;
        enginetest::SmallDevice(rig, 64);
        rig.Build();
        rig.Power();
        rig.scheme->tablePages = 1;
        rig.e->m_BBDetection = 1;
        rig.e->m_BBMarkStyle = BadBlockMgr::BBMARK_TABLE;
        const std::vector<u16> words(page.begin(), page.end());
        rig.device(0).PresetPage(block, 0, words);
        rig.e->BadBlockMemUpdate(rig.e->m_PrimaryBadBlockInfo_p);
        engineBytes = rig.scheme->tableBytes[0];
    }

    scantest::ScanTestScheme::nextStyle = BadBlockMgr::BBMARK_TABLE;
    scantest::ScanTestScheme::nextTablePages = 1;
    bbtest::SchemeSetup setup;
    setup.uniqueId = 9156;
    setup.geometry.blocks = 64;
    setup.geometry.pagesPerBlock = 4;
    setup.registrations = {QueryCapture};
    setup.values["bad block detection"] = 1;
    Bytes harnessBytes;
    {
        bbtest::SchemeHarness h(setup);
        bbtest::SchemeDevices devices;
        devices.pages[0][{block, 0}] = page;
        ASSERT_TRUE(h.Initialize());
        ASSERT_TRUE(h.PowerUp(devices));
        harnessBytes = static_cast<scantest::ScanTestScheme*>(h.Scheme())->tableBytes[0];
    }
    scantest::ScanTestScheme::nextStyle = BadBlockMgr::BBMARK_DEFAULT;
    scantest::ScanTestScheme::nextTablePages = 0;

    EXPECT_THAT(engineBytes, ElementsAreArray(page));
    EXPECT_THAT(harnessBytes, ElementsAreArray(page));
}

} // namespace
