/*
 * Translates a checked job into the simulator's own settings. ProgrammerSettingsOf comes first,
 * since the devices with their faults and the FPGA are built from its result; SetUpHost then
 * configures the host and job runner of the programmer that exists by then.
 */
#include "JobSettings.h"

namespace nandhost {

namespace {

sim::NandDeviceSettings DeviceOf(const SocketSpec& s) {
    sim::NandDeviceSettings d;
    sim::NandFaults& f = d.faults;
    f.factoryBadBlocks = s.badBlocks;
    // A fault without a page covers the whole block through kNandAllPages.
    for (const ProgramFailSpec& p : s.programFail)
        f.programFailures.push_back(sim::NandProgramFault{p.block, p.page.value_or(sim::kNandAllPages), 0});
    f.eraseFailBlocks = s.eraseFail;
    // The simulator takes one fault per bit: mask 0x81 becomes two flips, bits 0 and 7 of the same
    // byte.
    for (const BitFlipSpec& b : s.bitFlips)
        for (unsigned bit = 0; bit < 8; ++bit)
            if (b.mask & (1u << bit))
                f.bitFlips.push_back(sim::NandBitFlip{b.block, b.page, b.byte, bit});
    for (const GrowsBadSpec& g : s.growsBad)
        f.wearOuts.push_back(sim::NandWearOut{g.block, g.fromOperation});
    if (s.wrongId)
        d.id[1] = kWrongDeviceId;
    return d;
}

sim::Host::MisComparePolicy PolicyOf(MisCompareAnswer a) {
    switch (a) {
    case MisCompareAnswer::Continue:
        return sim::Host::MisComparePolicy::Continue;
    case MisCompareAnswer::Fail:
        return sim::Host::MisComparePolicy::FailStep;
    case MisCompareAnswer::TakeOut:
        // Leaves the switch for the shared return, which also answers for a value outside the
        // enum.
        break;
    }
    return sim::Host::MisComparePolicy::ContinueAndTakeOut;
}

} // namespace

sim::ProgrammerSettings ProgrammerSettingsOf(const JobSpec& job) {
    sim::ProgrammerSettings settings;
    // FPGA values the job leaves out keep the simulator's defaults.
    if (job.fpgaVersion)
        settings.fpga.version = *job.fpgaVersion;
    if (job.fpgaRevision)
        settings.fpga.revision = *job.fpgaRevision;
    for (unsigned n = 1; n <= kSockets; ++n) {
        const SocketSpec& s = job.Socket(n);
        sim::SocketSettings& socket = settings.sockets[SocketIndex(n)];
        if (!s.present) {
            socket = sim::SocketSettings::Empty();
            continue;
        }
        socket.dies.at(0).device = DeviceOf(s);
    }
    return settings;
}

void SetUpHost(const JobSpec& job, sim::Programmer& programmer, std::unique_ptr<sim::ImageSource> image) {
    sim::Host& host = programmer.host();
    for (const ParameterSpec& p : job.parameters) {
        if (p.isText)
            host.Params().SetText(p.name, p.text);
        else
            host.Params().SetValue(p.name, p.value);
    }
    host.SetMisComparePolicy(PolicyOf(job.answer));
    host.SetWorkSpaceSize(job.workSpace);
    host.Memory().FailMallocCall(job.failMalloc);
    if (image)
        host.SetImageSource(std::move(image));
    else
        host.SetImage({});
    sim::JobRunner& runner = programmer.runner();
    // The page size includes the spare bytes, 2048 + 128 = 2176, whichever layout the image file
    // has.
    runner.SetBlockGeometry(kPagesPerBlock, kPageBytes);
    runner.SetWindowBlocks(job.windowBlocks);
    runner.SetStreamWindows(job.streamWindows);
}

} // namespace nandhost
