// nandhost: the command-line host that runs the module on the simulated programmer.
#include "DeviceRecords.h"
#include "badblock/BBRegistry.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>

namespace {

void PrintDeviceRecords() {
    const DEVPARMS& p = _parms;
    std::printf("Device records\n");
    std::printf("  maker 0x%02X, device 0x%02X, x%u bus, %u blocks, %u pins\n", unsigned(p.maker_id),
                unsigned(p.device_id), unsigned(p.data_width), unsigned(p.num_sectors), unsigned(p.num_pins));
    std::printf("  supplies %u / %u / %u, timeouts: erase %u, program %u polls\n", unsigned(p.supply1),
                unsigned(p.supply2), unsigned(p.supply3), unsigned(p.erase_timeout), unsigned(p.prog_timeout));
    std::printf("  bad-block mark position 0x%X, flags dev 0x%X seq 0x%X alg 0x%X\n", unsigned(p.bb_mark_pos),
                unsigned(p.dev_flags), unsigned(p.seq_flags), unsigned(p.alg_flags));
    const StdNandParamsPins& a = alg_params;
    std::printf("  geometry: %u blocks x %u pages x (%u + %u) bytes, %u bad blocks allowed, address style %u\n",
                unsigned(a.dev_blocks), unsigned(a.pages_per_block), unsigned(a.main_bytes),
                unsigned(a.spare_bytes), unsigned(a.max_bad_blocks), unsigned(a.ale_style));
    for (const DEVSECTORS& s : _sects)
        std::printf("  sector range 0x%08X - 0x%08X\n", unsigned(s.beg_addr), unsigned(s.end_addr));
}

void PrintSchemes() {
    std::printf("Registered bad-block schemes (id, name, source file)\n");
    for (int i = 0; i < iNumBBQEntries; ++i) {
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &name);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id);
        BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_FILE_NAME, &file);
        std::printf("  %4u  %-40s %s\n", unsigned(reinterpret_cast<std::uintptr_t>(id)),
                    static_cast<const char*>(name), static_cast<const char*>(file));
    }
}

void Demo() {
    PrintDeviceRecords();
    PrintSchemes();
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"nandhost: run NAND programming jobs on the simulated gang programmer"};
    app.require_subcommand(1);
    CLI::App* demo = app.add_subcommand("demo", "show what the module holds and run a demonstration job");
    demo->callback(Demo);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
