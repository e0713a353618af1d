// The module's entry: the load-module start-up that brings up the algorithm process,
// and the two data blocks the kernel's and the host's loaders read.
#pragma once

#include "platform/ose.h"

#include <cstddef>

namespace lm {
// The module's main(): nothing in the module calls it; the start-up below is what
// the kernel runs.
int main();
} // namespace lm

// Loads the module from the calling process: creates lm_alg_main and attaches to it,
// initialises the kernel heap, and starts it (the static initialisers, the scheme
// registrations among them, have run before). Returns lm_alg_main's process id, to
// which the host sends its signal 3. The calling process becomes the module's main
// process: it is the one told when lm_alg_main ends.
ose::PROCESS LmStartModule();

// The main process's wait for good: returns when the kernel reports that `algProcess`
// (as LmStartModule returned it) has ended, which ends the module. It takes only that
// report, so a host running in the same process keeps its own signals.
void LmAwaitModuleEnd(ose::PROCESS algProcess);

// The whole start-up as a process entry, for a host that runs the module's main
// process as a kernel process of its own: LmStartModule, then LmAwaitModuleEnd.
// The host finds the algorithm process by its name (ose::find_process).
void LmModuleMain();

// For the simulated programmer and the tests only: the module's state as a fresh load
// finds it (the algorithm object of the last load destroyed, the engine's class-wide
// data, the hardware layer). Call it after ose::shutdown, while the host of the last
// load still exists.
void LmResetForTest();

// ---- Load-module blocks ----
constexpr std::size_t LM_CONFIGURATION_SIZE = 4164;
constexpr std::size_t ALGO_SIGNATURE_SIZE = 1040;
constexpr std::size_t ALGO_SIGNATURE_TITLE_SIZE = 40;

// The kernel loader's configuration block (section .lmcon): the kernel's header
// record, "OSE load module", then the keys as lines of key=value.
struct LmConfigurationBlock {
    unsigned char bytes[LM_CONFIGURATION_SIZE];
};
// The host loader's algorithm header (section .algo_sig): the title field, then one
// zero-terminated text of key=value lines.
struct AlgoSignatureBlock {
    unsigned char bytes[ALGO_SIGNATURE_SIZE];
};

extern const LmConfigurationBlock lm_configuration;
extern const AlgoSignatureBlock algo_signature;

// What the kernel's header record of the configuration block holds (big-endian words).
constexpr unsigned LM_CONFIG_MAGIC = 0x4F4C4D43; // "OLMC"
constexpr unsigned LM_CONFIG_VERSION = 1;
constexpr std::size_t LM_CONFIG_NAME_OFFSET = 16; // "OSE load module"
constexpr std::size_t LM_CONFIG_TEXT_OFFSET = 32; // the key=value lines
