/*
 * Answers questions about job steps: which run by default, what a job file calls them, and whether
 * a job reads or needs an image.
 */
#include "JobSpec.h"

#include <algorithm>

namespace nandhost {

using Step = sim::JobRunner::Step;

std::vector<Step> DefaultSteps() {
    return {Step::PowerUp, Step::IDCheck, Step::Erase,    Step::BlankCheck,
            Step::Program, Step::Verify,  Step::PowerDown};
}

const char* StepKey(Step step) {
    switch (step) {
    case Step::Initialize:
        return nullptr;
    case Step::PowerUp:
        return "powerup";
    case Step::IDCheck:
        return "idcheck";
    case Step::Erase:
        return "erase";
    case Step::BlankCheck:
        return "blankcheck";
    case Step::Program:
        return "program";
    case Step::Verify:
        return "verify";
    case Step::Read:
        return "read";
    case Step::PowerDown:
        return "powerdown";
    }
    // Reached only by a value outside the enum; callers must expect null here as for Initialize.
    return nullptr;
}

bool JobSpec::Reads() const {
    return std::find(steps.begin(), steps.end(), Step::Read) != steps.end();
}

// Read counts too, although it writes nothing: its progress total, for one, comes from the
// runner's image size.
bool JobSpec::NeedsImage() const {
    return std::any_of(steps.begin(), steps.end(),
                       [](Step s) { return s == Step::Program || s == Step::Verify || s == Step::Read; });
}

} // namespace nandhost
