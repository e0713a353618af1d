// The real-time kernel's services as the module uses them: processes with one signal
// queue each, signal buffers, selective receive, delays, the clock, a kernel heap and
// the debug console. Here processes are threads; time is simulated time.
//
// As with the kernel, the application defines `union SIGNAL` (its first member is
// the signal number); the kernel only moves pointers to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

union SIGNAL;

namespace ose {

typedef std::uint32_t SIGSELECT;
typedef std::uint32_t PROCESS;
typedef std::uint32_t OSBUFSIZE;
typedef std::uint32_t OSPRIORITY;
typedef std::uint32_t OSTIME;
typedef void (*OSENTRYPOINT)();

// Sent to every attached process when the process it attached to ends.
constexpr SIGSELECT OS_ATTACH_SIG = 252;

// Signals. alloc stores the signal number in the buffer's first word.
union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sigNo);
void send(union SIGNAL** sig, PROCESS to);             // *sig becomes null
union SIGNAL* receive(const SIGSELECT* selection);    // {count, numbers...}; count 0 = any
union SIGNAL* receive_w_tmo(OSTIME realMs, const SIGSELECT* selection); // null on timeout
PROCESS sender(union SIGNAL** sig);
OSBUFSIZE sigsize(union SIGNAL** sig);
void free_buf(union SIGNAL** sig);                     // *sig becomes null

// Processes.
PROCESS create_process(const char* name, OSENTRYPOINT entry, OSPRIORITY priority,
                       OSBUFSIZE stackSize);
void attach(PROCESS pid);   // the caller receives OS_ATTACH_SIG when pid ends
void start(PROCESS pid);
PROCESS current_process();  // a thread the kernel did not start becomes a process on first use
void stop(PROCESS pid);     // stopping the current process does not return

// Time: delay advances simulated time; clock is simulated microseconds, wrapping at 2^32.
void delay(OSTIME ms);
std::uint32_t clock();

// Kernel heap, accounted.
void heap_init();
void* heap_alloc(std::uint32_t size);
void heap_free(void* p);

// Debug console.
void dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- What a test or the simulated programmer sees of the kernel. ---
struct ProcessInfo {
    std::string name;
    OSPRIORITY priority = 0;
    OSBUFSIZE stackSize = 0;
    bool started = false;
    bool ended = false;
    std::string endReason; // empty for a normal end
};
ProcessInfo process_info(PROCESS pid);
PROCESS find_process(const std::string& name); // 0 when unknown

// Complete debug-console lines (without the line feed) and the unfinished tail.
std::vector<std::string> debug_lines();
std::string debug_text();
void debug_clear();
void debug_echo(bool on); // also copy the console to standard error

struct HeapStats {
    std::uint64_t liveBlocks = 0;
    std::uint64_t liveBytes = 0;
    std::uint64_t badFrees = 0;
};
HeapStats heap_stats();
// The n-th kernel-heap request from now (1 = the next) answers null, as a full heap
// would; 0 takes a pending refusal back. heap_init clears it too.
void heap_refuse_request(std::uint64_t n);

// Ends every process the kernel started (blocked receives unwind), joins them and
// clears all kernel state, so the next test starts from a fresh kernel.
void shutdown();

} // namespace ose
