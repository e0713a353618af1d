#include "main.h"

#include "LM_Phapi.h"
#include "badblock/BBRegistry.h"
#include "lm_alg.h"
#include "stdnand.h"

#include <cstdint>

namespace {

// The module's identity with the kernel's loader, also its main process's name.
constexpr char kIdentity[] = "4E414E44";

// Builds a load-module block at compile time; writing past the block's end is no
// constant expression, so a text that outgrows its block does not compile.
template <class Block> struct BlockWriter {
    Block block{};
    std::size_t pos = 0;

    constexpr void Put(const char* text) {
        while (*text)
            block.bytes[pos++] = static_cast<unsigned char>(*text++);
    }
    constexpr void PutByte(unsigned char b) { block.bytes[pos++] = b; }
    constexpr void PutBE32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            PutByte(static_cast<unsigned char>(v >> shift));
    }
};

constexpr LmConfigurationBlock MakeConfiguration() {
    BlockWriter<LmConfigurationBlock> w;
    // The kernel's header record: what the block is, its format and size, and where
    // the name and the keys start.
    w.PutBE32(LM_CONFIG_MAGIC);
    w.PutBE32(LM_CONFIG_VERSION);
    w.PutBE32(LM_CONFIGURATION_SIZE);
    w.PutBE32(LM_CONFIG_TEXT_OFFSET);
    w.pos = LM_CONFIG_NAME_OFFSET;
    w.Put("OSE load module");
    w.pos = LM_CONFIG_TEXT_OFFSET;
    w.Put("OSE_LM_IDENTITY=");
    w.Put(kIdentity);
    w.Put("\n");
    w.Put("OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n");
    w.Put("OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n");
    w.Put("OSE_LM_POOL_SIZE=0x8000\n");
    w.Put("OSE_LM_SUPERVISOR_MODE=YES\n");
    w.Put("OSE_LM_MAIN_NAME=");
    w.Put(kIdentity);
    w.Put("\n");
    w.Put("OSE_LM_MAIN_STACK_SIZE=0x1000\n");
    w.Put("OSE_LM_MAIN_PRIORITY=20\n");
    return w.block;
}

// __DATE__ ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss") as "yyyy-mm-dd hh:mm:ss.000000".
constexpr int BuildMonth(const char* date) {
    const char* const names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m)
        if (names[3 * m] == date[0] && names[3 * m + 1] == date[1] && names[3 * m + 2] == date[2])
            return m + 1;
    return 0;
}

struct BuildDateText {
    char text[27];
};

constexpr BuildDateText MakeBuildDate(const char* date, const char* time) {
    BuildDateText d{};
    const int month = BuildMonth(date);
    const char tmpl[] = "yyyy-mm-dd hh:mm:ss.000000";
    for (int i = 0; i < 26; ++i)
        d.text[i] = tmpl[i];
    for (int i = 0; i < 4; ++i)
        d.text[i] = date[7 + i];
    d.text[5] = char('0' + month / 10);
    d.text[6] = char('0' + month % 10);
    d.text[8] = date[4] == ' ' ? '0' : date[4];
    d.text[9] = date[5];
    for (int i = 0; i < 8; ++i)
        d.text[11 + i] = time[i];
    return d;
}

constexpr BuildDateText kBuildDate = MakeBuildDate(__DATE__, __TIME__);

// The header's digest: 29 bytes (58 hexadecimal digits) over everything the block
// holds before it, four FNV-1a passes with different starting values.
constexpr std::uint64_t Fnv1a(const unsigned char* data, std::size_t n, std::uint64_t basis) {
    std::uint64_t h = basis;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

constexpr AlgoSignatureBlock MakeSignature() {
    BlockWriter<AlgoSignatureBlock> w;
    w.Put("Velumbra Corporation Algorithm");
    w.pos = ALGO_SIGNATURE_TITLE_SIZE;
    w.Put("OS=OSE 4.3.1\n");
    w.Put("Compiler=");
    w.Put(__VERSION__);
    w.Put("\nBuilddate=");
    w.Put(kBuildDate.text);
    w.Put("\nEncryption=1\n");
    w.Put("Signature=");
    const std::size_t covered = w.pos;
    const char* const hex = "0123456789ABCDEF";
    int digits = 0;
    for (std::uint64_t k = 0; k < 4 && digits < 58; ++k) {
        const std::uint64_t h =
            Fnv1a(w.block.bytes, covered, 0xCBF29CE484222325ull ^ (k * 0x9E3779B97F4A7C15ull));
        for (int shift = 60; shift >= 0 && digits < 58; shift -= 4, ++digits)
            w.PutByte(static_cast<unsigned char>(hex[(h >> shift) & 0xF]));
    }
    // The rest of the block, the text's terminating zero among it, stays zero.
    return w.block;
}

} // namespace

__attribute__((section(".lmcon"), used)) constexpr LmConfigurationBlock lm_configuration =
    MakeConfiguration();
__attribute__((section(".algo_sig"), used)) constexpr AlgoSignatureBlock algo_signature = MakeSignature();

static_assert(sizeof(LmConfigurationBlock) == LM_CONFIGURATION_SIZE, "the kernel's configuration block size");
static_assert(sizeof(AlgoSignatureBlock) == ALGO_SIGNATURE_SIZE, "the host loader's header size");

int lm::main() {
    return 0;
}

ose::PROCESS LmStartModule() {
    ose::PROCESS alg =
        ose::create_process(LM_ALG_PROCESS_NAME, lm_alg_main, LM_ALG_PRIORITY, LM_ALG_STACK_SIZE);
    ose::attach(alg);
    ose::heap_init();
    // The static initialisers (the hardware layer's instance first, then the scheme
    // registrations in link order) have run before any code of this build gets here,
    // so the registry is complete before lm_alg_main starts.
    ose::start(alg);
    return alg;
}

void LmAwaitModuleEnd(ose::PROCESS algProcess) {
    static const ose::SIGSELECT kAttachOnly[] = {1, ose::OS_ATTACH_SIG};
    for (;;) {
        union SIGNAL* sig = ose::receive(kAttachOnly);
        const ose::PROCESS from = ose::sender(&sig);
        ose::free_buf(&sig);
        if (from == algProcess)
            return;
    }
}

void LmModuleMain() {
    LmAwaitModuleEnd(LmStartModule());
}

void LmResetForTest() {
    LmAlgResetForTest();
    BBSchemesResetForTest();
    StdNand::ResetForTest();
    LM_Phapi::ResetForTest();
}
