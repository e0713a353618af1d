/*
 * Runs the kernel's processes as C++ threads and passes signals between them. create_process only
 * records a process; start gives it a thread in RunProcess, and when the entry returns or throws,
 * Finish marks it ended and signals its attachers. A signal travels as a pointer from alloc
 * through send into the receiver's queue, where receive takes the first one selected. One mutex
 * guards processes and queues, with one condition variable to wake waiters, while the heap
 * accounts and the console have their own locks. shutdown ends and joins the threads and empties
 * the process table.
 */
#include "ose.h"

#include "simtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace ose {
namespace {

// Thrown into a process's own thread to end it: by stop(), or by shutdown() while
// the process waits for a signal.
struct ProcessEnd {};

// Every signal buffer carries this header in front of the user's part.
struct alignas(16) SignalHeader {
    // The length the caller asked for, which sigsize reports even when the body was made larger.
    OSBUFSIZE size;
    PROCESS sender;
    std::uint32_t magic;
};
constexpr std::uint32_t kSignalMagic = 0x5167A11Cu;

struct Process {
    ProcessInfo info;
    OSENTRYPOINT entry = nullptr;
    std::deque<union SIGNAL*> queue;
    std::vector<PROCESS> attachers;
    std::thread thread;
    bool stopRequested = false;
    // Set for a thread the kernel did not start: there is no thread object to join, and a receive
    // in it is not ended by stop or shutdown.
    bool adopted = false;
};

std::mutex g_mutex; // guards every kernel structure below
// Shared by all processes, so a delivery wakes each waiter and each looks through its own queue
// again.
std::condition_variable g_signalled;
std::map<PROCESS, std::unique_ptr<Process>> g_processes;
PROCESS g_nextPid = 0x10001;
bool g_shuttingDown = false;
// 0 means this thread has no process yet; process ids start at 0x10001, so 0 is never one of the
// first handed out.
thread_local PROCESS t_current = 0;

std::mutex g_debugMutex;
std::vector<std::string> g_debugLines;
std::string g_debugTail;
bool g_debugEcho = false;

std::mutex g_heapMutex;
std::unordered_map<void*, std::uint32_t> g_heapBlocks;
HeapStats g_heap;
std::uint64_t g_heapRefuseIn = 0; // requests until the one refused; 0: none is

// The user's pointer lies just behind the header, so stepping back by the header's size finds it.
// The magic number catches a pointer that did not come from alloc.
SignalHeader* HeaderOf(union SIGNAL* sig) {
    auto* h = reinterpret_cast<SignalHeader*>(reinterpret_cast<char*>(sig) - sizeof(SignalHeader));
    if (h->magic != kSignalMagic)
        throw std::logic_error("ose: not a signal buffer");
    return h;
}

// union SIGNAL is only declared here, not defined, so the number is copied out of the first bytes
// instead of read as a member.
SIGSELECT SigNo(union SIGNAL* sig) {
    SIGSELECT no;
    std::memcpy(&no, sig, sizeof no);
    return no;
}

// The first element is the count: {2, 3, 252} takes signals 3 and 252. A null selection takes any
// signal.
bool Selected(union SIGNAL* sig, const SIGSELECT* sel) {
    if (!sel || sel[0] == 0)
        return true;
    SIGSELECT no = SigNo(sig);
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no)
            return true;
    return false;
}

// The unused parameter makes the caller show that it holds g_mutex. The look-up in g_processes
// also covers a thread whose process a shutdown has removed: it is adopted again under a new id.
Process& Current(std::unique_lock<std::mutex>&) {
    if (t_current == 0 || !g_processes.count(t_current)) {
        auto p = std::make_unique<Process>();
        p->info.name = "adopted";
        p->info.started = true;
        p->adopted = true;
        t_current = g_nextPid++;
        g_processes[t_current] = std::move(p);
    }
    return *g_processes[t_current];
}

void Deliver(union SIGNAL* sig, PROCESS to) {
    // Called with g_mutex held. A signal to a process that no longer exists is dropped.
    auto it = g_processes.find(to);
    // The buffer belongs to the kernel by now and has no queue to go to, so it is freed here.
    if (it == g_processes.end() || it->second->info.ended) {
        ::operator delete(reinterpret_cast<char*>(sig) - sizeof(SignalHeader));
        return;
    }
    it->second->queue.push_back(sig);
    g_signalled.notify_all();
}

// The body has room for at least the signal number: a size of 1 gets 4 zeroed bytes, while the
// header still records 1. Needs g_mutex held.
union SIGNAL* AllocLocked(OSBUFSIZE size, SIGSELECT no, PROCESS from) {
    OSBUFSIZE body = size < sizeof(SIGSELECT) ? OSBUFSIZE(sizeof(SIGSELECT)) : size;
    char* raw = static_cast<char*>(::operator new(sizeof(SignalHeader) + body));
    std::memset(raw + sizeof(SignalHeader), 0, body);
    auto* h = new (raw) SignalHeader{size, from, kSignalMagic};
    (void)h;
    auto* sig = reinterpret_cast<union SIGNAL*>(raw + sizeof(SignalHeader));
    std::memcpy(sig, &no, sizeof no);
    return sig;
}

// Marking the end and emptying the queue happen under one lock, so a later send finds the process
// ended and its signal is dropped instead of queued for nobody.
void Finish(PROCESS pid, const std::string& reason) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Process& p = *g_processes[pid];
    p.info.ended = true;
    p.info.endReason = reason;
    for (union SIGNAL* s : p.queue)
        ::operator delete(reinterpret_cast<char*>(s) - sizeof(SignalHeader));
    p.queue.clear();
    // An attacher gets one signal for each time it attached, with the ended process as the sender.
    for (PROCESS a : p.attachers)
        Deliver(AllocLocked(sizeof(SIGSELECT), OS_ATTACH_SIG, pid), a);
}

void RunProcess(PROCESS pid, OSENTRYPOINT entry) {
    // Must be set before the entry runs, or the first kernel call would adopt this thread as a
    // second process.
    t_current = pid;
    std::string reason;
    try {
        entry();
    } catch (const ProcessEnd&) {
    } catch (const std::exception& e) {
        // Nothing in a process catches what the host's error report raises when it
        // is called outside a job step; end the process and say why.
        reason = e.what();
    } catch (...) {
        reason = "unknown exception";
    }
    // A normal return and a ProcessEnd both leave the reason empty. The line is printed before
    // Finish, so it is on the console by the time an attacher hears of the end.
    if (!reason.empty())
        dbgprintf("ose: process ended by an uncaught exception: %s\n", reason.c_str());
    Finish(pid, reason);
}

} // namespace

union SIGNAL* alloc(OSBUFSIZE size, SIGSELECT sigNo) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Current(lock);
    return AllocLocked(size, sigNo, t_current);
}

void send(union SIGNAL** sig, PROCESS to) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Current(lock);
    // Written at each send, so a received buffer that is sent on names its latest sender, not the
    // process that allocated it.
    HeaderOf(*sig)->sender = t_current;
    Deliver(*sig, to);
    *sig = nullptr;
}

// Shared body of both receives; a null tmo waits without limit. Signals that are not selected keep
// their place and order in the queue.
static union SIGNAL* ReceiveUntil(const SIGSELECT* selection, const std::chrono::milliseconds* tmo) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Process& self = Current(lock);
    // The timeout runs in real time, not simulated time. The deadline is fixed once, so wake-ups
    // for other processes do not extend it.
    auto deadline = std::chrono::steady_clock::now() + (tmo ? *tmo : std::chrono::milliseconds(0));
    for (;;) {
        for (auto it = self.queue.begin(); it != self.queue.end(); ++it) {
            if (Selected(*it, selection)) {
                union SIGNAL* s = *it;
                self.queue.erase(it);
                return s;
            }
        }
        // Checked after the queue, so a selected signal that has already arrived is still handed
        // over before the process is ended.
        if ((g_shuttingDown || self.stopRequested) && !self.adopted)
            throw ProcessEnd();
        if (tmo) {
            // A signal may be queued between the deadline and the moment the lock is held again,
            // so the queue is searched once more before null is returned.
            if (g_signalled.wait_until(lock, deadline) == std::cv_status::timeout) {
                for (auto it = self.queue.begin(); it != self.queue.end(); ++it)
                    if (Selected(*it, selection)) {
                        union SIGNAL* s = *it;
                        self.queue.erase(it);
                        return s;
                    }
                return nullptr;
            }
        } else {
            g_signalled.wait(lock);
        }
    }
}

union SIGNAL* receive(const SIGSELECT* selection) {
    return ReceiveUntil(selection, nullptr);
}

union SIGNAL* receive_w_tmo(OSTIME realMs, const SIGSELECT* selection) {
    std::chrono::milliseconds tmo(realMs);
    return ReceiveUntil(selection, &tmo);
}

PROCESS sender(union SIGNAL** sig) {
    return HeaderOf(*sig)->sender;
}
OSBUFSIZE sigsize(union SIGNAL** sig) {
    return HeaderOf(*sig)->size;
}

void free_buf(union SIGNAL** sig) {
    if (!*sig)
        return;
    ::operator delete(reinterpret_cast<char*>(HeaderOf(*sig)));
    *sig = nullptr;
}

// No thread runs until start, which gives the creator time to attach first.
PROCESS create_process(const char* name, OSENTRYPOINT entry, OSPRIORITY priority, OSBUFSIZE stackSize) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto p = std::make_unique<Process>();
    p->info.name = name;
    p->info.priority = priority;
    p->info.stackSize = stackSize;
    p->entry = entry;
    PROCESS pid = g_nextPid++;
    g_processes[pid] = std::move(p);
    return pid;
}

void attach(PROCESS pid) {
    std::unique_lock<std::mutex> lock(g_mutex);
    Current(lock);
    auto it = g_processes.find(pid);
    if (it == g_processes.end())
        return;
    // A process that has already ended will not run Finish again, so its end is reported to the
    // caller at once.
    if (it->second->info.ended)
        Deliver(AllocLocked(sizeof(SIGSELECT), OS_ATTACH_SIG, pid), t_current);
    else
        it->second->attachers.push_back(t_current);
}

void start(PROCESS pid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_processes.find(pid);
    // A second start must do nothing: assigning over a thread that is still joinable would
    // terminate the program.
    if (it == g_processes.end() || it->second->info.started)
        return;
    it->second->info.started = true;
    it->second->thread = std::thread(RunProcess, pid, it->second->entry);
}

PROCESS current_process() {
    std::unique_lock<std::mutex> lock(g_mutex);
    Current(lock);
    return t_current;
}

// Another process is only marked and woken: it ends when it next finds no selected signal in a
// receive, and runs on until then. The current process ends at once by unwinding its own stack.
void stop(PROCESS pid) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_processes.find(pid);
        if (it == g_processes.end())
            return;
        it->second->stopRequested = true;
        g_signalled.notify_all();
    }
    if (pid == t_current)
        throw ProcessEnd();
}

// The thread does not sleep: delay(5) adds 5000000 ns to simulated time and gives other threads a
// turn.
void delay(OSTIME ms) {
    platform::SimTimeAdvanceNs(std::uint64_t(ms) * 1000000u);
    std::this_thread::yield();
}

// The cut to 32 bits makes it wrap after about 71.6 simulated minutes, so intervals should be
// taken as unsigned differences.
std::uint32_t clock() {
    return std::uint32_t(platform::SimTimeNs() / 1000u);
}

void heap_init() {
    std::lock_guard<std::mutex> lock(g_heapMutex);
    g_heap = HeapStats();
    g_heapRefuseIn = 0;
}

// A request the heap cannot meet answers null, as the kernel's does: the module checks.
void* heap_alloc(std::uint32_t size) {
    {
        std::lock_guard<std::mutex> lock(g_heapMutex);
        // With 3 set, two requests pass while the counter falls to 1; the third brings it to 0 and
        // is refused. Later requests pass again, as 0 means no refusal is pending.
        if (g_heapRefuseIn && --g_heapRefuseIn == 0)
            return nullptr;
    }
    // A request for 0 bytes still gets a block with an address of its own, accounted as one block
    // of 0 bytes.
    void* p = ::operator new(size ? size : 1, std::nothrow);
    if (!p)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_heapMutex);
    g_heapBlocks[p] = size;
    ++g_heap.liveBlocks;
    g_heap.liveBytes += size;
    return p;
}

void heap_free(void* p) {
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(g_heapMutex);
    auto it = g_heapBlocks.find(p);
    if (it == g_heapBlocks.end()) {
        ++g_heap.badFrees; // a double free or a foreign pointer: counted, never freed
        return;
    }
    --g_heap.liveBlocks;
    g_heap.liveBytes -= it->second;
    g_heapBlocks.erase(it);
    ::operator delete(p);
}

void heap_refuse_request(std::uint64_t n) {
    std::lock_guard<std::mutex> lock(g_heapMutex);
    g_heapRefuseIn = n;
}

HeapStats heap_stats() {
    std::lock_guard<std::mutex> lock(g_heapMutex);
    return g_heap;
}

void dbgprintf(const char* format, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(g_debugMutex);
    if (g_debugEcho)
        std::fputs(buf, stderr);
    // Output may arrive in pieces: "ab" followed by "c\nd" completes the line "abc" and leaves "d"
    // in the tail. One call yields at most 2047 characters; the rest is cut off.
    for (const char* c = buf; *c; ++c) {
        if (*c == '\n') {
            g_debugLines.push_back(g_debugTail);
            g_debugTail.clear();
        } else {
            g_debugTail += *c;
        }
    }
}

ProcessInfo process_info(PROCESS pid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_processes.find(pid);
    return it == g_processes.end() ? ProcessInfo() : it->second->info;
}

// The table is ordered by process id, so of several processes with one name the lowest id is
// returned, even if that process has ended.
PROCESS find_process(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [pid, p] : g_processes)
        if (p->info.name == name)
            return pid;
    return 0;
}

std::vector<std::string> debug_lines() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    return g_debugLines;
}

std::string debug_text() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    std::string all;
    for (auto& l : g_debugLines)
        all += l + "\n";
    return all + g_debugTail;
}

void debug_clear() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_debugLines.clear();
    g_debugTail.clear();
}

void debug_echo(bool on) {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_debugEcho = on;
}

void shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_shuttingDown = true;
        g_signalled.notify_all();
        // The threads are moved out and joined without g_mutex, because each ending process needs
        // it in Finish. The caller must be a thread the kernel did not start, since a thread
        // cannot join itself.
        for (auto& [pid, p] : g_processes)
            if (p->thread.joinable())
                threads.push_back(std::move(p->thread));
    }
    for (auto& t : threads)
        t.join();
    // The table may be cleared only after the joins, as Finish still looks its process up there.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [pid, p] : g_processes)
        for (union SIGNAL* s : p->queue)
            ::operator delete(reinterpret_cast<char*>(s) - sizeof(SignalHeader));
    g_processes.clear();
    g_shuttingDown = false;
    t_current = 0;
}

} // namespace ose
