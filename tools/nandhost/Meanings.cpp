/*
 * Turns step codes, error codes and outcomes into the short phrases that both reports print. A
 * step's code is read together with the step, because the same number need not mean the same for
 * another one, while an error report's code stands by itself. A code without a phrase comes out
 * with its number, so the report still shows it.
 */
#include "Meanings.h"

#include "AlgorithmTypes.h"

namespace nandhost {

namespace {
using Step = sim::JobRunner::Step;
}

std::string StepCodeMeaning(Step step, std::uint32_t code) {
    if (code == 0)
        return "success";
    // Code 1 reads alike for the steps other than IDCheck, so it is settled before the table for
    // each step.
    if (code == 1)
        return step == Step::IDCheck ? "a device answered with another ID" : "stopped by the host";
    // Each break leads to the numbered text at the end: 12 is "read failure" for Read but "failure
    // code 12" for Erase.
    switch (step) {
    case Step::Erase:
        if (code == 10)
            return "erase failure";
        break;
    case Step::BlankCheck:
        if (code == 3)
            return "not blank";
        if (code == 12)
            return "read failure";
        break;
    // These two share one set of codes, so a Program step can end with "verify failure".
    case Step::Program:
    case Step::Verify:
        if (code == 2)
            return "a ready wait before a command timed out";
        if (code == 6)
            return "program failure";
        if (code == 11)
            return "verify failure";
        break;
    case Step::Read:
        if (code == 12)
            return "read failure";
        break;
    default:
        break;
    }
    return "failure code " + std::to_string(code);
}

std::string ErrorCodeMeaning(std::uint32_t code) {
    switch (code) {
    case ALG_ERR_ALIGNED_BUF_E:
        return "aligned buffers exhausted";
    case ALG_ERR_INTERNAL_E:
        return "internal check failed";
    case ALG_ERR_NOT_SUPPORTED_E:
        return "not supported";
    case ALG_ERR_BOARD_TYPE_E:
        return "controller board type not recognised";
    case ALG_ERR_ARG_RANGE_E:
        return "argument out of range";
    case ALG_ERR_ADDR_RANGE_E:
        return "block or page out of range";
    case ALG_ERR_IMAGE_SIZE_E:
        return "image larger than the available area";
    case ALG_ERR_NO_MEMORY_E:
        return "not enough memory or work space for tables";
    case ALG_ERR_INVALID_REQ_E:
        return "invalid request or inconsistent image data";
    case ALG_ERR_CONFIG_E:
        return "configuration, device or image error";
    case ALG_ERR_STREAM_SEEK_E:
        return "stream seek refused";
    default:
        break;
    }
    return "error code " + std::to_string(code);
}

// The names are literals, so the pointer stays valid. With no default label, a compiler can warn
// when an outcome is added and not named here.
const char* OutcomeName(sim::JobRunner::StepResult::Outcome outcome) {
    using Outcome = sim::JobRunner::StepResult::Outcome;
    switch (outcome) {
    case Outcome::Done:
        return "done";
    case Outcome::Aborted:
        return "aborted";
    case Outcome::Skipped:
        return "skipped";
    case Outcome::Unavailable:
        break;
    }
    return "not run";
}

} // namespace nandhost
