// What a simulated NAND die has done, for time accounting and for tests that check the
// engine drove it correctly (the error counts stay 0 for a well-behaved controller).
#pragma once

#include <cstdint>

namespace sim {

struct NandCounters {
    std::uint64_t pagesRead = 0;       // array reads, reloads included
    std::uint64_t pagesProgrammed = 0; // program operations that reached the array, failing ones included
    std::uint64_t blocksErased = 0;    // erase operations that reached the array, failing ones included
    std::uint64_t reprograms = 0;      // programs of a page already programmed since its erase
    std::uint64_t programFailures = 0;
    std::uint64_t eraseFailures = 0;
    std::uint64_t otpPagesRead = 0;
    std::uint64_t otpPagesProgrammed = 0;
    std::uint64_t resets = 0;
    std::uint64_t statusPolls = 0;   // data reads in status mode
    std::uint64_t readyPinPolls = 0; // R/B samples by a waiting controller
    std::uint64_t busyNs = 0;        // physical busy time of everything above
    std::uint64_t unknownCommands = 0;
    // Protocol slips: data or address cycles outside a sequence, confirms without their
    // set-up, data past the page end.
    std::uint64_t sequenceErrors = 0;
    std::uint64_t addressErrors = 0;     // rows beyond the device
    std::uint64_t commandsWhileBusy = 0; // other than status and reset
    std::uint64_t dataWhileBusy = 0;     // page data read before the read was waited for
};

} // namespace sim
