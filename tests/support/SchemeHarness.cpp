/*
 * Drives one bad-block scheme through a job by making the engine's calls itself, against the
 * bench's host and a page store in place of devices, and records what the scheme answered and
 * wrote. The order is Initialize, PowerUp, then Translate, Erase, Program and Read as wanted, then
 * PowerDown and Finish. PowerUp scans the devices into m_primaryMap, one byte per block with bit s
 * for socket s; erasing, filling and the checks on writes use that map, and PowerDown scans again
 * into m_secondaryMap and compares the two. A host exception inside a step is caught and recorded,
 * after which the working steps answer false without acting, while PowerDown and Finish can still
 * release what is held.
 */
#include "support/SchemeHarness.h"

#include "ByteOrder.h"
#include "LM_Phapi.h"
#include "platform/ose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bbtest {

namespace {

const char kEngineFile[] = "..\\stdnand";
const char kDefaultParamName[] = "Bad block handling type";
constexpr u32 kCurOpProgram = 3;
// As the largest u32 it can never be below a block count, so every test of the form phys < blocks
// leaves such a socket out.
constexpr u32 kUnplaced = 0xFFFFFFFF;

// Text beyond 255 characters is cut off; vsnprintf still ends the buffer with a zero.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// The host's answer decides, not the variable: when the lookup fails the default is returned even
// if the call had written to value.
u32 ValueOr(sim::Host& host, const char* name, u32 absent) {
    u32 value = absent;
    return host.SFValueGet(name, &value) ? value : absent;
}

// The engine's scratch memory from the host, returned however the step ends, so that
// what the memory check finds after an error report is the scheme's.
class HostBuffer {
public:
    // A refused request leaves m_p null. As then returns null, and the caller chooses between an
    // engine error, as in the scans, and leaving the work out, as in FillBadBlocks.
    HostBuffer(sim::Host& host, u32 bytes) : m_host(host), m_p(host.Malloc(bytes)) {}
    ~HostBuffer() {
        if (m_p)
            m_host.Free(m_p);
    }
    // A copy would free the same host pointer a second time.
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    template <class T> T* As() const { return static_cast<T*>(m_p); }

private:
    sim::Host& m_host;
    void* m_p;
};

// Keeps the order of first appearance, so the lists read in the order the job touched the blocks.
void AddUnique(std::vector<u32>& list, u32 value) {
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

} // namespace

// ---- Records ----

const SchemePage* SchemeSocket::Page(u32 logBlk, u32 page) const {
    // Records stand in programming order, so a page programmed twice yields its first record.
    for (const SchemePage& p : pages)
        if (!p.preProgrammed && p.logBlk == logBlk && p.page == page)
            return &p;
    return nullptr;
}

// Records of the pre-programming pass count here too, and they stand before those of the image
// pass because Program runs that pass first.
const SchemePage* SchemeSocket::AnyPage(u32 logBlk, u32 page) const {
    for (const SchemePage& p : pages)
        if (p.logBlk == logBlk && p.page == page)
            return &p;
    return nullptr;
}

// Every byte depends on its block, page and column, so misplaced data shows up in a compare. For
// block 1, page 2, column 10 in the main area the value is 7 + 26 + 30 = 63, or 0x3F; sums above
// 255 wrap. The block number and the page number then overwrite the first six bytes, which keeps
// pages apart where the wrapped sums would coincide.
std::vector<u8> PatternImage(const SchemeGeometry& g, u32 blocks) {
    const u32 pageBytes = g.PageBytes();
    std::vector<u8> image(std::size_t(u64(blocks) * g.BlockBytes()));
    for (u32 blk = 0; blk < blocks; ++blk) {
        for (u32 page = 0; page < g.pagesPerBlock; ++page) {
            u8* p = image.data() + (u64(blk) * g.pagesPerBlock + page) * pageBytes;
            for (u32 k = 0; k < pageBytes; ++k)
                p[k] = u8(blk * 7 + page * 13 + k * 3 + (k >= g.MainBytes() ? 0x5A : 0));
            if (g.MainBytes() >= 6) {
                StoreBE32(p, blk);
                StoreBE16(p + 4, u16(page));
            }
            // The first bus word of the spare area stays erased so that image data are not taken
            // for a bad-block mark there.
            for (u32 k = 0; k < g.WordBytes() && k < g.SpareBytes(); ++k)
                p[g.MainBytes() + k] = 0xFF;
        }
    }
    return image;
}

// Bytes past the end of the image keep 0xFF, so a page that is partly or wholly beyond a short
// image still comes back at full length.
std::vector<u8> ImagePage(const std::vector<u8>& image, const SchemeGeometry& g, u32 blk, u32 page) {
    std::vector<u8> bytes(g.PageBytes(), 0xFF);
    const u64 at = (u64(blk) * g.pagesPerBlock + page) * g.PageBytes();
    for (u64 k = 0; k < bytes.size() && at + k < image.size(); ++k)
        bytes[std::size_t(k)] = image[std::size_t(at + k)];
    return bytes;
}

// ---- Set-up and steps ----

SchemeHarness::SchemeHarness(SchemeSetup setup) : m_setup(std::move(setup)) {
    // All of this must be in place before Initialize, which constructs the scheme from the
    // registry and the host's parameters. An empty paramName stands for the default parameter.
    sim::Host& h = host();
    const SchemeGeometry& g = m_setup.geometry;
    const std::string paramName = m_setup.paramName.empty() ? kDefaultParamName : m_setup.paramName;
    h.Params().SetValue(paramName, m_setup.uniqueId);
    for (const auto& [name, value] : m_setup.values)
        h.Params().SetValue(name, value);
    for (const auto& [name, text] : m_setup.texts)
        h.Params().SetText(name, text);
    h.Selection().Reset(g.blocks);
    h.SetImage(m_setup.image);
    m_bench.runner().SetBlockGeometry(g.pagesPerBlock, g.PageBytes());
    if (m_setup.windowBlocks)
        m_bench.runner().SetWindowBlocks(m_setup.windowBlocks);
    for (BadBlockMgr::BBQ_Ptr entry : m_setup.registrations)
        EXPECT_NE(BadBlockMgr::AddBBScheme(entry), -1) << "registry full";
    // The hook runs after the parameters, the image and the registrations, so a test can override
    // them or arm a failure, as InitializeRefusals does for one memory request.
    if (m_setup.configureHost)
        m_setup.configureHost(h);
    m_store.Reset(g.blocks, g.pagesPerBlock, g.PageBytes(), g.widthBits);
}

// Covers a test that leaves early. Only the scheme and the buffers are released here; PowerDown is
// not run on the test's behalf.
SchemeHarness::~SchemeHarness() {
    if (!m_finished)
        Finish();
}

// The steps after a failed one return at once, so their answers need no checking. PowerDown is
// called unconditionally because it refuses by itself when no power-up was begun. The result is
// copied out before the harness goes.
SchemeRunResult SchemeHarness::Run(SchemeSetup setup, const SchemeDevices& devices) {
    SchemeHarness h(std::move(setup));
    if (h.Initialize() && h.PowerUp(devices)) {
        h.Translate();
        h.Erase();
        h.Program();
        for (unsigned s = 0; s < 4; ++s)
            if (h.Result().sockets[s].active)
                h.Read(s);
    }
    h.PowerDown();
    return h.Finish();
}

// Runs body as one named step and turns a host exception into a false answer; an exception of
// another type passes through to the test.
template <class F> bool SchemeHarness::Step(const char* name, F&& body) {
    // Every report the host records while the step runs, but the one that ends it, was
    // unwound by the scheme itself.
    const std::size_t before = host().Exceptions().size();
    // With ending 0 every new report is kept, with 1 the last one is left out. If two reports
    // existed before the step and five exist when it throws, entries 2 and 3 were caught by the
    // scheme and entry 4 is the one that ended the step.
    auto keepCaught = [&](std::size_t ending) {
        const auto& all = host().Exceptions();
        for (std::size_t k = before; k + ending < all.size(); ++k)
            m_result.caught.push_back({name, all[k]});
    };
    try {
        body();
        keepCaught(0);
        return true;
    } catch (const sim::HostException& e) {
        keepCaught(1);
        // The first report is the one that ended the job; a later one (power-down
        // after a failed power-up) is in the host's record only.
        if (!m_result.error) {
            m_result.error = e.Record();
            m_result.errorStep = name;
        }
        m_failed = true;
        return false;
    }
}

// Callers rely on this not returning: after a refused map, for instance, the next statements would
// write through a null pointer.
void SchemeHarness::EngineError(u32 code, u16 line, const char* msg) {
    host().ExceptionThrow(code, line, kEngineFile, msg);
}

// Runs once per harness, since an existing scheme makes it refuse. The maps are requested before
// the scheme is constructed, so a refusal there ends the step with no scheme to delete, and Finish
// frees whatever was obtained.
bool SchemeHarness::Initialize() {
    if (m_failed || m_finished || m_scheme)
        return false;
    return Step("Initialize", [&] {
        sim::Host& h = host();
        const SchemeGeometry& g = m_setup.geometry;
        m_primaryMap = static_cast<u8*>(h.Malloc(g.blocks));
        if (!m_primaryMap)
            EngineError(553, 1483, "No enough memory m_PrimaryBadBlockInfo_p");
        m_secondaryMap = static_cast<u8*>(h.Malloc(g.blocks));
        if (!m_secondaryMap)
            EngineError(553, 1492, "No enough memory m_SecondaryBadBlockInfo_p");
        std::memset(m_primaryMap, 0, g.blocks);
        std::memset(m_secondaryMap, 0, g.blocks);

        // The engine's limit, replaced by the host's when that is below the device size.
        u32 maxBad = g.maxBad;
        // On a device of 1024 blocks a host value of 20 is taken, while 1024 or 2000 leaves the
        // geometry's own limit in force.
        u32 value = 0;
        if (h.SFValueGet("BB: max allowed", &value) && value < g.blocks)
            maxBad = value;

        BadBlockMgr::GetAllBBSchemes();
        BadBlockMgr::BB_SCHEME_PARAMS params{};
        params.dev_blocks = g.blocks;
        params.img_blocks = g.AreaBlocks();
        params.blk_sz_pages = g.pagesPerBlock;
        params.blk_bad_max = maxBad;
        params.page_size = g.mainWords;
        params.spare_sz_words = g.spareWords;
        params.prog_api_p = &h;
        params.dev_width_bits = g.widthBits;
        params.die_area_start = g.dieAreaStart;
        params.die_data_start = g.dieDataStart;
        params.die_area_end = g.dieAreaEnd;
        params.die_data_end = g.dieDataEnd;
        params.dev_max_data_size = g.devMaxDataSize;
        // Construct gets a writable, zero-terminated copy of the name, or null when the set-up
        // names no parameter of its own.
        std::vector<char> name(m_setup.paramName.begin(), m_setup.paramName.end());
        name.push_back('\0');
        m_scheme = BadBlockMgr::Construct(&params, m_setup.paramName.empty() ? nullptr : name.data());
        if (!m_scheme)
            EngineError(553, 1663, "Initialization failed");

        m_result.markOffset = m_scheme->GetBadBlockMarkOffset();
        m_scheme->Initialize();
        m_scheme->NewImageDataNotify();

        // What the host refuses here the engine does not look at; the marks then go unwritten.
        m_markData = static_cast<u8*>(h.Malloc(g.PageBytes()));
        if (m_markData)
            std::memset(m_markData, 0xFF, g.PageBytes());

        // Zero, which is also the answer for an absent parameter, turns the scheme's own scan
        // styles off, and the style is then not even asked for. The difference between 1 and other
        // values matters in Scan when the scheme cannot fill the map.
        m_detection = ValueOr(h, "bad block detection", 0);
        if (m_detection) {
            m_result.style = m_scheme->BB_QueryStyle();
            if (m_result.style > BadBlockMgr::BBMARK_TABLE)
                EngineError(553, 1867, "Error: Unknown BB MARK STYLE");
        }
        m_result.disturbBlankCheck = m_scheme->BBMDisturbBlankCheck();
        m_result.numPreProg = m_scheme->GetNumBlocksPreProg();
        if (m_result.numPreProg > 0) {
            // The flags have five entries to spare over the count answered now, because the scheme
            // is asked for its count again later. Two blocks give seven flags, indices 0 to 6.
            // Users of the array compare their index with m_preProgFlagCount, which drops to 0
            // when the host refuses the memory.
            m_preProgFlagCount = u32(m_result.numPreProg) + 5;
            m_preProgFlags = static_cast<u8*>(h.Malloc(m_preProgFlagCount));
            if (m_preProgFlags)
                std::memset(m_preProgFlags, 0, m_preProgFlagCount);
            else
                m_preProgFlagCount = 0;
        }
    });
}

// May run again after a PowerDown to model the next insertion; a scheme from Initialize is
// required.
bool SchemeHarness::PowerUp(const SchemeDevices& devices) {
    if (m_failed || m_finished || !m_scheme)
        return false;
    // From here on power-down has the scheme's lists to release, whatever happens.
    m_poweredUp = true;
    return Step("PowerUp", [&] {
        sim::Host& h = host();
        const SchemeGeometry& g = m_setup.geometry;
        // Only the per-insertion results start afresh. The page store and m_written are kept, so
        // pages programmed in an earlier insertion are still there unless devices seeds over them.
        m_result.sockets = {};
        m_result.blocksToMark = {};
        m_result.markBadResult = 2;
        m_result.badBlocksReadNotify = 0;

        for (unsigned s = 0; s < 4; ++s) {
            m_truth[s].clear();
            m_grownBad[s].clear();
            for (u32 b : devices.badBlocks[s]) {
                if (b < g.blocks)
                    m_truth[s].push_back(b);
                else
                    ADD_FAILURE() << "socket " << s << ": bad block " << b << " is beyond the device";
            }
            for (u32 b : devices.newBadAtPowerDown[s])
                if (b < g.blocks)
                    m_grownBad[s].push_back(b);
            for (const auto& [at, bytes] : devices.pages[s]) {
                if (m_store.InDevice(at.first, at.second))
                    m_store.Seed(s, at.first, at.second, bytes);
                else
                    ADD_FAILURE() << "socket " << s << ": page " << at.first << "/" << at.second
                                  << " is beyond the device";
            }
            m_result.sockets[s].present = (devices.present >> s) & 1;
        }
        h.SetPresentSockets(devices.present);
        std::memset(m_primaryMap, 0, g.blocks);
        std::memset(m_secondaryMap, 0, g.blocks);
        // Lets the next Program do the work that belongs to the first pass on new devices: marks,
        // zero fill and pre-programmed blocks.
        m_firstProgram = true;

        if (!Scan(m_primaryMap, false))
            EngineError(553, 4043, "Unknown error calling BadBlockMemUpdate");

        // An answer of 2 means the lists are not used. Any other answer merges them into the
        // primary map; 0 additionally makes the first Program write the mark pages, and 1 makes
        // PowerDown count the listed blocks as bad even when no Read has run.
        m_result.markBadResult =
            m_scheme->GetBlocksToMarkBad(m_markCounts, m_markLists, m_markData, &m_markNumPages);
        m_result.markNumPages = m_markNumPages;
        if (m_result.markBadResult != 2) {
            // The copy lives until power-down; a second power-up without one is the engine's leak check.
            if (!m_markMapCopy.empty())
                EngineError(553, 4059, "Memory Leak Detected");
            // The copy must be taken before the listed blocks are merged in. WriteNewBadBlocks
            // skips blocks that are bad in the copy, so with the order reversed it would find
            // every listed block already bad and write no mark.
            m_markMapCopy.assign(m_primaryMap, m_primaryMap + g.blocks);
            for (unsigned s = 0; s < 4; ++s)
                if (m_markCounts[s] > 0 && m_markLists[s])
                    m_result.blocksToMark[s].assign(
                        m_markLists[s], m_markLists[s] + std::min<u32>(u32(m_markCounts[s]), g.blocks));
            AddNewBadBlocksToTable(m_primaryMap);
        }

        m_scheme->NewDevicesNotify();
        // The scheme hears of each bad block once, in ascending order, with all its sockets in one
        // mask: block 7 bad on sockets 0 and 2 is reported as mask 0x5. A non-zero answer ends the
        // power-up.
        for (u32 blk = 0; blk < g.blocks; ++blk) {
            if (m_primaryMap[blk] && m_scheme->ReportBadBlock(m_primaryMap[blk], blk) != 0)
                EngineError(553, 4074, "Unknown error calling ReportBadBlock");
        }
        m_scheme->ReportBackBadBlock(m_primaryMap);
        m_scheme->PostBadBlockInfo();
        m_result.badBlocksReadNotify = m_scheme->BadBlocksReadNotify();
        if (m_result.badBlocksReadNotify != 0)
            EngineError(553, 4089, "unexpected number or position of bad blocks see eventlog");
        PreProgFlagRestore();
        RecordHandOver();
    });
}

// Sets down the bad blocks from three sides, the map's bits, the scheme's own table and its
// counter of found blocks, so a test can hold them against each other. The map's bits are taken
// for all four sockets, whether active or not.
void SchemeHarness::RecordHandOver() {
    const SchemeGeometry& g = m_setup.geometry;
    m_result.badBlockMap.assign(m_primaryMap, m_primaryMap + g.blocks);
    const u8 active = Active();
    for (unsigned s = 0; s < 4; ++s) {
        SchemeSocket& out = m_result.sockets[s];
        out.active = (active >> s) & 1;
        for (u32 blk = 0; blk < g.blocks; ++blk)
            if ((m_primaryMap[blk] >> s) & 1)
                out.badBlocks.push_back(blk);
        u32* nums = nullptr;
        const u32 listed = m_scheme->GetBadBlockTable(s, &nums);
        if (nums)
            out.listed.assign(nums, nums + listed);
        out.found = m_scheme->m_blk_bad_found[s];
    }
}

// Fills the placement tables without touching the devices; Erase and Program translate again for
// themselves.
bool SchemeHarness::Translate() {
    if (m_failed || m_finished || !m_scheme)
        return false;
    return Step("Translate", [&] {
        const SchemeGeometry& g = m_setup.geometry;
        m_result.progBlocks = m_scheme->NumBlocksProgGet();
        m_result.readBlocks = m_scheme->NumBlocksReadGet();
        // The larger count is used so that blocks which are only read or only programmed are
        // placed as well. With 1004 blocks to program and 1024 to read, each table has 1024
        // entries. The limit keeps a wild count from becoming a huge allocation.
        u32 count = std::max(m_result.progBlocks, m_result.readBlocks);
        const u32 limit = std::max(g.blocks, g.AreaBlocks());
        if (count > limit) {
            Finding(Format("the scheme counts %u logical blocks on a device of %u", count, limit));
            count = limit;
        }
        for (auto& s : m_result.sockets)
            s.placement.assign(count, kUnplaced);
        for (u32 blk = 0; blk < count; ++blk) {
            u32 phys[4] = {blk, blk, blk, blk};
            EngineTranslate(blk, phys);
            for (unsigned s = 0; s < 4; ++s)
                m_result.sockets[s].placement[blk] = phys[s];
        }
    });
}

// A block below either of the scheme's counts is the scheme's to place; any other
// keeps what the caller had in phys.
void SchemeHarness::EngineTranslate(u32 blk, u32 phys[4]) {
    if (!(blk < m_scheme->NumBlocksProgGet() || blk < m_scheme->NumBlocksReadGet()))
        return;
    // The identity is put in first, so an entry the scheme leaves alone means the same block
    // number on that socket. PreProgVeriBlocks depends on the early return above to keep the
    // places it already has.
    for (unsigned s = 0; s < 4; ++s)
        phys[s] = blk;
    m_scheme->BlockNumTranslate(blk, phys);
}

bool SchemeHarness::Erase() {
    if (m_failed || m_finished || !m_scheme)
        return false;
    return Step("Erase", [&] {
        sim::Host& h = host();
        const SchemeGeometry& g = m_setup.geometry;
        // An erase also removes the mark pages written by this harness. The block has to leave
        // m_written with them, or DefaultScan would go on reporting a mark that is no longer on
        // the device.
        auto eraseOn = [&](unsigned s, u32 blk) {
            m_store.EraseBlock(s, blk);
            m_result.sockets[s].erased.push_back(blk);
            auto& written = m_written[s];
            written.erase(std::remove(written.begin(), written.end(), blk), written.end());
        };
        // On this road the loop counts logical blocks and the scheme chooses the physical block
        // for each socket; bad blocks are not masked out here, so avoiding them is up to the
        // translation. The other road walks physical blocks and does the masking itself.
        if (m_scheme->NeedBBMStyleErase()) {
            const u32 count = m_scheme->NumBlocksProgGet();
            for (u32 blk = 0; blk < count; ++blk) {
                if (!h.SectorSelectGet(SELECT_MAP_ERASE, blk))
                    continue;
                u32 phys[4] = {blk, blk, blk, blk};
                EngineTranslate(blk, phys);
                // The active sockets are read anew for each block, because a socket may drop out
                // of the run between two scheme calls.
                const u8 active = Active();
                for (unsigned s = 0; s < 4; ++s) {
                    if (!((active >> s) & 1))
                        continue;
                    // A block the scheme maps nowhere on a socket leaves that socket out.
                    if (phys[s] < g.blocks)
                        eraseOn(s, phys[s]);
                }
            }
        } else {
            // Every block, the host's selection only below the program area; a block
            // bad on a socket is kept from that socket unless the scheme is "None".
            const u32 progBlocks = m_scheme->NumBlocksProgGet();
            // An absent parameter counts as 1, so bad blocks are then kept from the erase.
            const bool none = ValueOr(h, kDefaultParamName, 1) == 0;
            for (u32 blk = 0; blk < g.blocks; ++blk) {
                if (blk < progBlocks && !h.SectorSelectGet(SELECT_MAP_ERASE, blk))
                    continue;
                u8 sockets = Active();
                // With all four sockets active and a map byte of 0x2, the mask becomes 0xD and
                // only socket 1 is left out.
                if (!none)
                    sockets &= u8(~m_primaryMap[blk]);
                for (unsigned s = 0; s < 4; ++s)
                    if ((sockets >> s) & 1)
                        eraseOn(s, blk);
            }
        }
    });
}

// Step swallows the host's exception, so the operation code saved here is put back after a failed
// pass as well.
bool SchemeHarness::Program() {
    if (m_failed || m_finished || !m_scheme)
        return false;
    sim::Host& h = host();
    const u32 savedOp = *h.CurOperationGet();
    h.SetCurOperation(kCurOpProgram);
    const bool ok = Step("Program", [&] {
        // The order counts: marks first, then zeros over the bad blocks, then the scheme's own
        // blocks, which take themselves out of the program map before the image pass reads it. A
        // further Program without a new PowerUp goes straight to the image.
        if (m_firstProgram) {
            if (m_result.markBadResult == 0)
                WriteNewBadBlocks();
            u32 fill = ValueOr(h, "Fill bad block with zero", 0);
            // Either side can ask for the fill. A scheme's 1 overrides a host value of 0, but no
            // other scheme answer cancels the host's 1.
            if (m_scheme->FillBadBlocksWithZeros() == 1)
                fill = 1;
            if (fill == 1)
                FillBadBlocks();
            PreProgVeriBlocks();
        }

        sim::JobRunner& runner = m_bench.runner();
        const u32 walk = m_setup.walkBlocks ? m_setup.walkBlocks : runner.ImageBlocks();
        // The last window may be short: ten blocks in windows of four start at 0, 4 and 8 and hold
        // 4, 4 and 2 blocks.
        for (u32 first = 0; first < walk; first += runner.WindowBlocks()) {
            const u32 n = std::min(runner.WindowBlocks(), walk - first);
            std::vector<u8> buffer = WindowBuffer(first, n);
            ImagePageInfo window = runner.MakeWindow(first, n, buffer.data());
            // Blocks at or beyond the scheme's program count are not programmed even if the image
            // holds them. With a count of 6, the window of blocks 4 to 7 stops after block 5, and
            // a window from 8 on does nothing. The 64-bit sum keeps first + n from wrapping.
            const u32 end = u32(std::min<u64>(u64(first) + n, m_scheme->NumBlocksProgGet()));
            for (u32 blk = first; blk < end; ++blk) {
                if (!h.SectorSelectGet(SELECT_MAP_PROGRAM, blk))
                    continue;
                u32 phys[4] = {blk, blk, blk, blk};
                EngineTranslate(blk, phys);
                m_scheme->QueryExpOnChipECCState(int(blk));
                for (u32 page = 0; page < PagesPerBlock(); ++page)
                    ProgramPage(blk, page, window, false, phys);
            }
        }
        m_firstProgram = false;
    });
    h.SetCurOperation(savedOp);
    return ok;
}

// Whatever part of the window lies past the end of the image stays 0xFF, so those pages are
// programmed with erased data.
std::vector<u8> SchemeHarness::WindowBuffer(u32 first, u32 blocks) const {
    const u64 blockBytes = m_setup.geometry.BlockBytes();
    std::vector<u8> buffer(std::size_t(u64(blocks) * blockBytes), 0xFF);
    const u64 begin = u64(first) * blockBytes;
    const std::vector<u8>& image = m_setup.image;
    if (begin < image.size())
        std::memcpy(buffer.data(), image.data() + begin,
                    std::size_t(std::min<u64>(buffer.size(), image.size() - begin)));
    return buffer;
}

// Shared by the image pass and the pre-programming pass. phys is taken as final; this function
// does no translation and leaves the choice of blocks to its callers.
void SchemeHarness::ProgramPage(u32 logBlk, u32 page, ImagePageInfo& window, bool preProg,
                                const u32 phys[4]) {
    const SchemeGeometry& g = m_setup.geometry;
    const u32 words = m_scheme->NumWordsProgPerPageGet(logBlk, page);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    m_scheme->PageDataGet(logBlk, page, mode, data, window);

    // The count is cut to the page so that no more than a page is taken from the scheme's data,
    // while the record keeps the count the scheme gave.
    u32 n = words;
    if (n > g.PageWords()) {
        Finding(
            Format("logical block %u page %u: %u words for a page of %u", logBlk, page, n, g.PageWords()));
        n = g.PageWords();
    }
    const u32 bytes = n * g.WordBytes();
    const u8 active = Active();
    for (unsigned s = 0; s < 4; ++s) {
        if (!((active >> s) & 1))
            continue;
        // In shared mode all sockets take entry 0 and the others are ignored; in any other mode
        // each socket has its own entry, and a null one skips that socket only.
        const u8* src = mode == BadBlockMgr::DATA_MODE_SHARED ? data[0] : data[s];
        // No page data, or no block on this socket (unmapped or beyond the device): the
        // engine leaves the socket out of the page.
        if (!src || phys[s] >= g.blocks)
            continue;
        SchemePage rec;
        rec.logBlk = logBlk;
        rec.page = page;
        rec.physBlk = phys[s];
        rec.preProgrammed = preProg;
        rec.words = words;
        // For 2048 main bytes on a byte-wide device, 2112 words split into 2048 main and 64 spare
        // bytes, while 512 words give 512 main bytes and an empty spare part.
        const u32 mainBytes = std::min(bytes, g.MainBytes());
        rec.main.assign(src, src + mainBytes);
        rec.spare.assign(src + mainBytes, src + bytes);

        SchemeSocket& out = m_result.sockets[s];
        // The store combines old and new data by AND, as flash cells do, so a second write to a
        // page damages the first. It is carried out and noted as a finding.
        if (!m_store.Program(s, phys[s], page, src, bytes))
            Finding(Format("socket %u: block %u page %u programmed twice (logical block %u)", s, phys[s], page,
                           logBlk));
        // A write to a bad block is recorded, not prevented. Each block is listed once, however
        // many of its pages were written.
        if ((m_primaryMap[phys[s]] >> s) & 1)
            AddUnique(out.writesToBadBlocks, phys[s]);
        out.pages.push_back(std::move(rec));
    }
}

// Reads for one socket at a time into windows laid out like those of Program, then joins the
// windows into readBack. Blocks the scheme does not count as readable, and pages it gives no
// destination for, stay 0xFF in the result.
bool SchemeHarness::Read(unsigned socket) {
    if (m_failed || m_finished || !m_scheme)
        return false;
    if (socket >= 4) {
        ADD_FAILURE() << "socket index " << socket << " out of range";
        return false;
    }
    return Step("Read", [&] {
        const SchemeGeometry& g = m_setup.geometry;
        sim::JobRunner& runner = m_bench.runner();
        const u64 blockBytes = g.BlockBytes();
        const u32 walk = m_setup.walkBlocks ? m_setup.walkBlocks : runner.ImageBlocks();
        std::vector<u8> readBack(std::size_t(u64(walk) * blockBytes), 0xFF);
        // PowerDown uses this to decide whether the scheme's listed blocks count as known bad. It
        // is set before the pages are read, so a read that fails midway counts as well.
        m_readRan = true;
        for (u32 first = 0; first < walk; first += runner.WindowBlocks()) {
            const u32 n = std::min(runner.WindowBlocks(), walk - first);
            std::vector<u8> buffer(std::size_t(u64(n) * blockBytes), 0xFF);
            ImagePageInfo window = runner.MakeWindow(first, n, buffer.data());
            const u32 end = u32(std::min<u64>(u64(first) + n, m_scheme->NumBlocksReadGet()));
            for (u32 blk = first; blk < end; ++blk) {
                u32 phys[4] = {blk, blk, blk, blk};
                EngineTranslate(blk, phys);
                for (u32 page = 0; page < PagesPerBlock(); ++page) {
                    u32 words = m_scheme->NumWordsReadPerPageGet(blk, page);
                    u8* dest = nullptr;
                    m_scheme->PageDataGetRead(blk, page, dest, window);
                    if (!dest)
                        continue;
                    if (words > g.PageWords()) {
                        Finding(Format("read of logical block %u page %u: %u words for a page of %u", blk,
                                       page, words, g.PageWords()));
                        words = g.PageWords();
                    }
                    std::vector<u8> data(g.PageBytes(), 0xFF);
                    // A block the socket does not hold reads back erased.
                    if (phys[socket] < g.blocks)
                        data = m_store.Page(socket, phys[socket], page);
                    const u32 bytes = words * g.WordBytes();
                    if (dest < window.beg_data_p || dest + bytes - 1 > window.end_data_p)
                        Finding(
                            Format("read of logical block %u page %u lands outside the window", blk, page));
                    // Where the scheme said, as the engine stores it.
                    std::memcpy(dest, data.data(), bytes);
                }
            }
            std::memcpy(readBack.data() + u64(first) * blockBytes, buffer.data(), buffer.size());
        }
        m_result.sockets[socket].readBack = std::move(readBack);
        m_scheme->NewImageDataNotify();
    });
}

// m_failed is deliberately not tested, since the scheme's lists need releasing after an error too.
// Clearing m_poweredUp before the step limits this to one run per PowerUp.
bool SchemeHarness::PowerDown() {
    if (m_finished || !m_poweredUp || !m_scheme)
        return false;
    m_poweredUp = false;
    return Step("PowerDown", [&] {
        sim::Host& h = host();
        const SchemeGeometry& g = m_setup.geometry;
        u8 changedSockets = 0;
        // The second scan is made when the parameter is absent or non-zero and the host reports no
        // system event. Otherwise only the clean-up below remains.
        if (ValueOr(h, "Check BB Marker In DataFile", 1) != 0 && h.SysEvtChk() == 0) {
            std::memset(m_secondaryMap, 0, g.blocks);
            if (Scan(m_secondaryMap, true)) {
                // The primary map already contains the blocks the scheme listed, so they are added
                // here too where a mark is not expected to be found. With an answer of 0 and no
                // Read they are left to the scan, and a listed block whose mark is missing from
                // the device then counts as inconsistent.
                if (m_result.markBadResult == 1 || (m_result.markBadResult != 2 && m_readRan))
                    AddNewBadBlocksToTable(m_secondaryMap);
                m_readRan = false;
                const u8 active = Active();
                for (u32 blk = 0; blk < g.blocks; ++blk) {
                    // A bit is set where the two scans disagree, in either direction: 0x3 before
                    // and 0x1 now gives 0x2, socket 1. Sockets that have dropped out were not
                    // scanned again and are masked off, or all their bad blocks would appear as
                    // changes.
                    const u8 changed = u8(active & (m_primaryMap[blk] ^ m_secondaryMap[blk]));
                    if (!changed)
                        continue;
                    h.EventLogPost(Format("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n",
                                          int(blk), unsigned(m_primaryMap[blk]),
                                          unsigned(m_secondaryMap[blk]))
                                       .c_str());
                    changedSockets |= changed;
                }
            }
        }
        // Each changed block has its own log entry, but the host gets a single failure report
        // naming all the sockets concerned.
        if (changedSockets)
            h.MisCompare(AlgorithmTypes::READ, changedSockets, 0, 0);
        std::memset(m_primaryMap, 0, g.blocks);
        std::memset(m_secondaryMap, 0, g.blocks);
        // Must be emptied here, because the next PowerUp treats a copy that is still present as an
        // engine error.
        m_markMapCopy.clear();
        if (m_markData)
            std::memset(m_markData, 0xFF, g.PageBytes());
        m_scheme->CleanUpGetBlocksToMarkBad(m_markCounts, m_markLists);
    });
}

// The release has to precede the memory check: the scheme is deleted, the harness's own buffers
// are freed, and only then does Leftovers look, so what it lists is not memory the harness still
// holds. Later calls return the same result without repeating anything.
const SchemeRunResult& SchemeHarness::Finish() {
    if (m_finished)
        return m_result;
    m_finished = true;
    sim::Host& h = host();
    if (m_scheme) {
        // Deletion runs as a step so that an exception from it is recorded and the buffers below
        // are still freed.
        Step("Finish", [&] { m_scheme->DeleteObj(); });
        m_scheme = nullptr;
    }
    for (void* p : {static_cast<void*>(m_primaryMap), static_cast<void*>(m_secondaryMap),
                    static_cast<void*>(m_markData), static_cast<void*>(m_preProgFlags)})
        if (p)
            h.Free(p);
    m_primaryMap = m_secondaryMap = m_markData = m_preProgFlags = nullptr;

    Result();
    m_result.memoryProblems = m_bench.Leftovers();
    if (m_setup.expectCleanMemory)
        for (const std::string& problem : m_result.memoryProblems)
            ADD_FAILURE() << "scheme id " << m_setup.uniqueId << ": " << problem;
    if (m_setup.expectNoFindings)
        for (const std::string& finding : m_result.findings)
            ADD_FAILURE() << "scheme id " << m_setup.uniqueId << ": " << finding;
    return m_result;
}

// Copies the host's records into the result afresh on each call, so it can be used between steps
// as well as at the end. Pending and committed program selections are kept apart, which shows a
// change the scheme made without committing it.
const SchemeRunResult& SchemeHarness::Result() {
    sim::Host& h = host();
    const u32 blocks = m_setup.geometry.blocks;
    m_result.programSelection.resize(blocks);
    m_result.eraseSelection.resize(blocks);
    m_result.programSelectionPending.resize(blocks);
    for (u32 b = 0; b < blocks; ++b) {
        m_result.programSelectionPending[b] = h.Selection().Pending(SELECT_MAP_PROGRAM, b);
        m_result.programSelection[b] = h.Selection().Committed(SELECT_MAP_PROGRAM, b);
        m_result.eraseSelection[b] = h.Selection().Committed(SELECT_MAP_ERASE, b);
    }
    m_result.misCompares = h.MisCompares();
    m_result.eventLog = h.EventLog();
    m_result.debugLines = ose::debug_lines();
    m_result.unknownRequests = h.UnknownRequests();
    return m_result;
}

// ---- The engine's pieces ----

// One bad-block scan into map, as the engine's BadBlockMemUpdate runs it; false where
// the engine's answer is 1.
bool SchemeHarness::Scan(u8* map, bool powerDown) {
    sim::Host& h = host();
    // Each return below sets the scan state back to true. An engine error raised during the scan
    // leaves by exception and does not.
    h.ScanStateSet(false);
    m_scheme->BB_InitialHandleBBMark();
    bool schemeFilled = false;
    if (m_detection &&
        (m_result.style == BadBlockMgr::BBMARK_PAGECHECK || m_result.style == BadBlockMgr::BBMARK_TABLE)) {
        if (m_result.style == BadBlockMgr::BBMARK_TABLE)
            ScanTable();
        else
            ScanPageCheck();
        if (Active() == 0) {
            ose::dbgprintf("No active sockets left!\n");
            h.ScanStateSet(true);
            return false;
        }
        // A zero answer means the scheme could not supply the map. Detection 1 makes that a
        // failure on all active sockets; any other non-zero setting logs it and falls back on the
        // default scan.
        if (m_scheme->BB_GetBadBlockInfo(map)) {
            ose::dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            schemeFilled = true;
            for (u32 blk = 0; blk < m_setup.geometry.blocks; ++blk)
                if (map[blk] & 0xF0)
                    Finding(Format("the scheme's byte map sets bits 4-7 of block %u (0x%X)", blk,
                                   unsigned(map[blk])));
        } else if (m_detection == 1) {
            h.EventLogPost("BB mark style As error met\n");
            h.MisCompare(AlgorithmTypes::BBCHECK, Active(), 0, 0);
            h.ScanStateSet(true);
            return false;
        } else {
            h.EventLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
        }
    }
    if (!schemeFilled)
        DefaultScan(map, powerDown);
    h.ScanStateSet(true);
    return true;
}

// The marks the engine's own scan would read: the test's factory bad blocks, the
// scheme's mark pages written in this insertion and, at power-down, the blocks that
// went bad during the job; only sockets in the run are read. A scheme with a special
// mark has its descriptor read over the devices' contents as well.
void SchemeHarness::DefaultScan(u8* map, bool powerDown) {
    // Bits are only ever added, so the caller must clear the map first, as PowerUp and PowerDown
    // do.
    const u8 active = Active();
    for (unsigned s = 0; s < 4; ++s) {
        if (!((active >> s) & 1))
            continue;
        const u8 bit = u8(1u << s);
        for (u32 b : m_truth[s])
            map[b] |= bit;
        for (u32 b : m_written[s])
            map[b] |= bit;
        // Blocks that went bad during the job are left out of the power-up scan, which is what
        // makes them appear as differences at power-down.
        if (powerDown)
            for (u32 b : m_grownBad[s])
                map[b] |= bit;
    }
    if (m_scheme->HasSpecialBBmark())
        SpecialMarkScan(map);
}

namespace {

// Relies on the compare codes forming one unbroken range of values. A descriptor entry outside it
// makes no compare but still uses up its spare word.
bool IsCompareCode(u16 code) {
    return code >= BadBlockMgr::SPECIAL_BBMARK_WORD_ALL && code <= BadBlockMgr::SPECIAL_BBMARK_HIGH_ANY;
}

// The bits a code leaves out of the compare, as the controller's compare-mask port takes them.
u16 CodeMask(u16 code) {
    // A set bit is ignored. The word 0xA5FF of an erased byte-wide device differs from 0xFFFF by
    // 0x5A00, which the low-byte mask 0xFF00 removes, so it counts as erased; 0xA500 leaves 0x00FF
    // and counts as marked.
    switch (code) {
    case BadBlockMgr::SPECIAL_BBMARK_LOW_ALL:
    case BadBlockMgr::SPECIAL_BBMARK_LOW_ANY:
        return 0xFF00;
    case BadBlockMgr::SPECIAL_BBMARK_HIGH_ALL:
    case BadBlockMgr::SPECIAL_BBMARK_HIGH_ANY:
        return 0x00FF;
    default:
        return 0x0000;
    }
}

} // namespace

// The engine's descriptor compare over the spare words of the mark pages (pages 0 and 1,
// the engine's mark pages for this kind of device), all sockets in the run at once as
// the compare logic reads them: one spare word per code, a socket marked where its word
// differs from the erased value under the code's mask; odd codes AND, even codes OR, and
// an odd code that leaves no socket marked ends the compare.
void SchemeHarness::SpecialMarkScan(u8* map) {
    const SchemeGeometry& g = m_setup.geometry;
    const u16* codes = m_scheme->GetSpecialBBmark();
    if (!codes) {
        Finding("HasSpecialBBmark answers 1 with no descriptor");
        return;
    }
    const u8 active = Active();
    // k is both the position in the descriptor and the spare word compared, so the spare size
    // bounds both, even for a descriptor without an end code.
    const u32 maxCodes = g.spareWords;
    for (u32 blk = 0; blk < g.blocks; ++blk) {
        for (u32 page = 0; page < 2 && page < g.pagesPerBlock; ++page) {
            std::array<std::vector<u16>, 4> words;
            for (unsigned s = 0; s < 4; ++s)
                if ((active >> s) & 1)
                    words[s] = m_store.Words(s, blk, page);
            auto marked = [&](u16 code, u32 k) {
                u16 sockets = 0;
                // The word lists of inactive sockets are empty, so the activity test has to come
                // before the index.
                for (unsigned s = 0; s < 4; ++s)
                    if (((active >> s) & 1) &&
                        ((words[s][g.mainWords + k] ^ 0xFFFF) & ~CodeMask(code) & 0xFFFF))
                        sockets |= u16(1u << s);
                return sockets;
            };
            u32 k = 0;
            while (k < maxCodes && codes[k] != BadBlockMgr::SPECIAL_BBMARK_END && !IsCompareCode(codes[k]))
                ++k;
            u16 result = 0;
            if (k < maxCodes && IsCompareCode(codes[k])) {
                u16 code = codes[k];
                result = marked(code, k++);
                // If the first code marked socket 0 (0x1) and the next marks socket 1 (0x2), an
                // even second code gives 0x3, and an odd one gives 0x0 and ends the compare.
                while (((code & 1) == 0 || result != 0) && k < maxCodes &&
                       codes[k] != BadBlockMgr::SPECIAL_BBMARK_END) {
                    code = codes[k];
                    if (IsCompareCode(code)) {
                        const u16 bits = marked(code, k);
                        result = (code & 1) ? u16(result & bits) : u16(result | bits);
                    }
                    ++k;
                }
            }
            // The result is added to what the map already holds, so one marked page of the two is
            // enough and the default scan's bits survive.
            map[blk] |= u8(result & active);
        }
    }
}

void SchemeHarness::ScanPageCheck() {
    sim::Host& h = host();
    const SchemeGeometry& g = m_setup.geometry;
    const u32 pageWords = g.PageWords();
    HostBuffer valueBuf(h, pageWords * 2);
    u16* values = valueBuf.As<u16>();
    if (!values)
        EngineError(553, 3222, "NO enough memory for pcompdata\n");
    HostBuffer maskBuf(h, pageWords * 2);
    u16* masks = maskBuf.As<u16>();
    if (!masks)
        EngineError(553, 3225, "NO enough memory for pcompmask\n");
    HostBuffer resultBuf(h, pageWords * 2);
    u16* results = resultBuf.As<u16>();
    if (!results)
        EngineError(553, 3228, "NO enough memory for pcompresult\n");
    // Both buffers are preset once, not per check. Words the scheme does not write keep what an
    // earlier query put there, or 0xFFFF, which in a mask leaves the word out of the compare.
    std::fill(values, values + pageWords, u16(0xFFFF));
    std::fill(masks, masks + pageWords, u16(0xFFFF));

    bool stop = false;
    for (u32 blk = 0; blk < g.blocks && !stop; ++blk) {
        // The scheme is asked for its count before every check and may change it as it goes; the
        // pages in a block are the upper bound.
        for (int j = 0; u32(j) < g.pagesPerBlock && j < m_scheme->BB_MarkGetNumPages(int(blk)) && !stop;
             ++j) {
            int page = 0;
            m_scheme->BB_MarkQueryPage(j, int(blk), page, values, masks);
            // The engine addresses the row block x pages + page.
            const s64 row = s64(blk) * g.pagesPerBlock + page;
            const bool inDevice = row >= 0 && u64(row) < u64(g.blocks) * g.pagesPerBlock;
            if (!inDevice)
                Finding(Format("page check %d of block %u asks for page %d beyond the device", j, blk, page));
            // Each word of results collects one bit per socket whose data differ, so it has to be
            // zero before the sockets are gone through.
            std::fill(results, results + pageWords, u16(0));
            const u8 active = Active();
            for (unsigned s = 0; s < 4; ++s) {
                if (!((active >> s) & 1))
                    continue;
                // A page beyond the device reads all ones.
                const std::vector<u8>* bytes =
                    inDevice ? m_store.Find(s, u32(row / g.pagesPerBlock), u32(row % g.pagesPerBlock)) : nullptr;
                const u32 words = inDevice ? std::min(pageWords, m_store.WordCount()) : pageWords;
                for (u32 w = 0; w < words; ++w) {
                    const u16 word = inDevice ? m_store.WordOf(bytes, w) : u16(0xFFFF);
                    if ((word ^ values[w]) & ~masks[w] & 0xFFFF)
                        results[w] |= u16(1u << s);
                }
            }
            // The scheme can end the whole scan, not just this block, by setting an active
            // socket's bit in the high byte. An answer of 0x0F00 stops it whichever sockets are
            // active; bits of inactive sockets have no effect.
            const u16 r = m_scheme->BB_MarkAnalyzePageResult(j, int(blk), results);
            if ((r >> 8) & Active())
                stop = true;
        }
    }
}

// Table pages reach the scheme as the engine hands them over: one page buffer per
// socket, each word big-endian, as BBTable_Flexmemcpy takes them. A socket out of the
// run reads all ones.
void SchemeHarness::ScanTable() {
    sim::Host& h = host();
    const SchemeGeometry& g = m_setup.geometry;
    const u32 pageWords = g.PageWords();
    // All four requests are made before the first is tested. If one was refused, the engine error
    // unwinds through this array and the others are returned to the host.
    HostBuffer pageBufs[4] = {{h, pageWords * 2}, {h, pageWords * 2}, {h, pageWords * 2}, {h, pageWords * 2}};
    u16* buffers[4];
    for (unsigned s = 0; s < 4; ++s) {
        buffers[s] = pageBufs[s].As<u16>();
        if (!buffers[s])
            EngineError(553, 3112, "No enough memory allocated\n");
    }
    const u64 pages = u64(g.pagesPerBlock) * g.blocks;
    // The number of pages in the device bounds the loop, whatever count the scheme gives. The
    // scheme can also end it early by answering 0 for a page.
    for (int i = 0; u64(i) < pages && i < m_scheme->BB_TableGetNumPages(); ++i) {
        int blk = 0;
        int page = 0;
        m_scheme->BB_TableQueryPage(i, blk, page);
        const s64 row = s64(blk) * g.pagesPerBlock + page;
        const bool inDevice = blk >= 0 && row >= 0 && u64(row) < pages;
        if (!inDevice)
            Finding(Format("table page %d is at block %d page %d, beyond the device", i, blk, page));
        const u8 active = Active();
        // The slots hold the bus words as values, as the engine's read-back registers give them.
        for (unsigned s = 0; s < 4; ++s) {
            std::vector<u16> words(pageWords, 0xFFFF);
            if (inDevice && ((active >> s) & 1))
                words = m_store.Words(s, u32(row / g.pagesPerBlock), u32(row % g.pagesPerBlock));
            for (u32 w = 0; w < pageWords; ++w)
                buffers[s][w] = w < words.size() ? words[w] : u16(0xFFFF);
        }
        if (m_scheme->BB_TableAnalyzeResult(i, buffers) == 0)
            break;
    }
}

// Merges the lists from GetBlocksToMarkBad into either map. Counts, lists and block numbers come
// from the scheme and are checked before use; a wrong one becomes a finding and is skipped or cut
// down. A block listed twice sets the same bit again.
void SchemeHarness::AddNewBadBlocksToTable(u8* map) {
    const u32 blocks = m_setup.geometry.blocks;
    const u8 active = Active();
    for (unsigned s = 0; s < 4; ++s) {
        if (!((active >> s) & 1) || m_markCounts[s] <= 0)
            continue;
        if (!m_markLists[s]) {
            Finding(Format("socket %u: %d blocks to mark and no list", s, m_markCounts[s]));
            continue;
        }
        u32 count = u32(m_markCounts[s]);
        if (count > blocks) {
            Finding(Format("socket %u: %u blocks to mark on a device of %u", s, count, blocks));
            count = blocks;
        }
        for (u32 k = 0; k < count; ++k) {
            const u32 blk = m_markLists[s][k];
            if (blk < blocks)
                map[blk] |= u8(1u << s);
            else
                Finding(Format("socket %u: block %u to mark is beyond the device", s, blk));
        }
    }
}

// The scheme's mark pages, written into each listed block of each socket in the run
// that was not bad already, that socket alone.
void SchemeHarness::WriteNewBadBlocks() {
    // Called only when GetBlocksToMarkBad answered 0, the case in which m_markMapCopy has been
    // filled and can be indexed by block.
    const SchemeGeometry& g = m_setup.geometry;
    if (!m_markData)
        return;
    u32 pages = m_markNumPages > 0 ? u32(m_markNumPages) : 0;
    if (pages > g.pagesPerBlock) {
        Finding(Format("%u mark pages in blocks of %u pages", pages, g.pagesPerBlock));
        pages = g.pagesPerBlock;
    }
    const u8 active = Active();
    for (unsigned s = 0; s < 4; ++s) {
        if (!((active >> s) & 1) || m_markCounts[s] <= 0 || !m_markLists[s])
            continue;
        const u32 count = std::min<u32>(u32(m_markCounts[s]), g.blocks);
        for (u32 k = 0; k < count; ++k) {
            const u32 blk = m_markLists[s][k];
            if (blk >= g.blocks || ((m_markMapCopy[blk] >> s) & 1))
                continue;
            for (u32 p = 0; p < pages; ++p)
                m_store.Program(s, blk, p, m_markData, g.PageBytes());
            AddUnique(m_result.sockets[s].markedBlocks, blk);
            // From here on DefaultScan reports the block as bad on this socket, until Erase takes
            // it off the list again.
            AddUnique(m_written[s], blk);
        }
    }
}

// Pages 0 and 1 of every bad block filled with zeros on each socket it is bad on,
// after an erase on every socket in the run when the scheme asks for one.
void SchemeHarness::FillBadBlocks() {
    // The primary map already includes the blocks listed for marking, so those are filled as well.
    // A refused zero buffer leaves the fill out without an error.
    sim::Host& h = host();
    const SchemeGeometry& g = m_setup.geometry;
    HostBuffer zeroBuf(h, g.PageBytes());
    u8* zeros = zeroBuf.As<u8>();
    if (!zeros)
        return;
    std::memset(zeros, 0, g.PageBytes());
    for (u32 blk = 0; blk < g.blocks; ++blk) {
        if (!m_primaryMap[blk])
            continue;
        const u8 active = Active();
        // The erase reaches sockets on which the block is good, while the zeros below go only to
        // those on which it is bad. m_written is not changed, so a block marked just before still
        // counts as marked at power-down.
        if (m_scheme->EraseBadBlockBeforeFillWithZeros() == 1)
            for (unsigned s = 0; s < 4; ++s)
                if ((active >> s) & 1) {
                    m_store.EraseBlock(s, blk);
                    m_result.sockets[s].erased.push_back(blk);
                }
        for (unsigned s = 0; s < 4; ++s) {
            if (!((active >> s) & 1) || !((m_primaryMap[blk] >> s) & 1))
                continue;
            // Zeros clear every bit whatever the page held before, so writing over mark pages is
            // expected here and the store's answer is not turned into a finding.
            for (u32 page = 0; page < 2 && page < g.pagesPerBlock; ++page)
                m_store.Program(s, blk, page, zeros, g.PageBytes());
            m_result.sockets[s].zeroFilled.push_back(blk);
        }
    }
}

// The scheme's own blocks, programmed from a block-sized copy of the image (all ones
// beyond the image) before the image pass, and taken out of the program map.
void SchemeHarness::PreProgVeriBlocks() {
    // Program calls this before the image pass. PreProgFlagRestore relies on the flags set here to
    // select the same blocks again at the next PowerUp.
    sim::Host& h = host();
    const SchemeGeometry& g = m_setup.geometry;
    if (m_scheme->GetNumBlocksPreProg() <= 0)
        return;
    ose::dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    const u32 blockBytes = u32(g.BlockBytes());
    const u64 imageSize = std::strtoull(h.InfoStringGet(18), nullptr, 10);
    HostBuffer blockBuf(h, blockBytes);
    u8* buffer = blockBuf.As<u8>();
    if (!buffer)
        EngineError(553, 0, "No Enough Memory!");
    // The window's last byte is the buffer's last byte: an end one beyond it would let
    // a page reach past the buffer.
    ImagePageInfo window{};
    window.beg_data_p = buffer;
    window.end_data_p = buffer + blockBytes - 1;
    window.num_sectors = 1;
    window.stream_addr = ImagePageInfo::STREAM_ADDR_FROM_BEG;
    for (int i = 0; i < m_scheme->GetNumBlocksPreProg(); ++i) {
        u32 phys[4] = {kUnplaced, kUnplaced, kUnplaced, kUnplaced};
        const int logical = m_scheme->GetPreProgBlock(u32(i), phys);
        const u32 blk = u32(logical);
        h.EventLogPost(
            Format("PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", logical, unsigned(imageSize))
                .c_str());
        const u64 start = u64(blk) * blockBytes;
        // A block that does not lie wholly inside the image is programmed as all ones, without
        // asking the selection. For an image of exactly ten blocks, block 9 ends on the last byte
        // and is read from the image, while block 10 gets ones and its selection stays as it was.
        if (start + blockBytes > imageSize) {
            std::memset(buffer, 0xFF, blockBytes);
        } else if (h.SectorSelectGet(SELECT_MAP_PROGRAM, blk)) {
            u8* dest = buffer;
            if (h.ImageBufGet(u32(start), &dest, blockBytes) < blockBytes)
                EngineError(552, 0, "ImageBufGet Failed");
            // Committed at once, as the engine does: the image pass sees it deselected.
            h.SectorSelectSet(SELECT_MAP_PROGRAM, blk, false);
            h.SectorSelectCommit();
            if (m_preProgFlags && u32(i) < m_preProgFlagCount)
                m_preProgFlags[i] = 1;
            else
                Finding(Format("pre-programmed block %d of %d counted at initialisation", i,
                               m_result.numPreProg));
        } else {
            continue; // deselected by the user: neither read nor programmed
        }
        window.beg_addr = u32(start);
        window.beg_sector = blk;
        // GetPreProgBlock has already given the physical blocks. Passing the largest block number,
        // which is below no count, makes EngineTranslate return without touching phys; passing blk
        // could replace the scheme's places with the ordinary translation.
        EngineTranslate(kUnplaced, phys);
        m_scheme->QueryExpOnChipECCState(int(blk));
        for (u32 page = 0; page < g.pagesPerBlock; ++page)
            ProgramPage(blk, page, window, true, phys);
    }
}

// Undoes the deselection PreProgVeriBlocks made for the previous devices. Only flagged blocks are
// selected again, so one the user had deselected stays out, and at the first PowerUp, with all
// flags zero, nothing happens.
void SchemeHarness::PreProgFlagRestore() {
    for (int i = 0; i < m_scheme->GetNumBlocksPreProg(); ++i) {
        u32 phys[4] = {kUnplaced, kUnplaced, kUnplaced, kUnplaced};
        const u32 blk = u32(m_scheme->GetPreProgBlock(u32(i), phys));
        if (blk < m_setup.geometry.AreaBlocks() && m_preProgFlags && u32(i) < m_preProgFlagCount &&
            m_preProgFlags[i] == 1) {
            host().SectorSelectSet(SELECT_MAP_PROGRAM, blk, true);
            m_preProgFlags[i] = 0;
        }
    }
}

// Leaves out Translate and Read, so placement and readBack are not filled in. With no Read, a mark
// answer of 0 makes the power-down scan find the written marks by itself.
SchemeRunResult SchemeHarness::RunProgram(SchemeSetup setup, const SchemeDevices& devices) {
    SchemeHarness h(std::move(setup));
    if (h.Initialize() && h.PowerUp(devices)) {
        h.Erase();
        h.Program();
    }
    h.PowerDown();
    return h.Finish();
}

// A first, undisturbed run counts the host memory requests up to the end of Initialize; then each
// request is refused in turn in a harness of its own. The result holds the refusals that ended
// Initialize, with their request numbers.
std::vector<InitRefusal> InitializeRefusals(const SchemeSetup& base) {
    u64 calls = 0;
    {
        SchemeHarness h(base);
        EXPECT_TRUE(h.Initialize());
        calls = h.host().Memory().MallocCalls();
        h.Finish();
    }
    std::vector<InitRefusal> out;
    for (u64 n = 1; n <= calls; ++n) {
        SchemeSetup s = base;
        s.configureHost = [n](sim::Host& host) { host.Memory().FailMallocCall(n); };
        SchemeHarness h(s);
        const bool initialized = h.Initialize();
        const SchemeRunResult& r = h.Finish();
        // Some refusals are survived, such as those for the mark data or the pre-programming
        // flags. They are passed over, so the numbers in the result can have gaps.
        if (initialized)
            continue;
        EXPECT_TRUE(r.error) << "request " << n;
        // The message is evaluated only when the expectation fails, and the list then has a first
        // entry to show.
        EXPECT_TRUE(r.memoryProblems.empty()) << "request " << n << ": " << r.memoryProblems.front();
        if (r.error)
            out.push_back({n, *r.error});
    }
    return out;
}

} // namespace bbtest
