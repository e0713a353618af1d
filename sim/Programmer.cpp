#include "Programmer.h"

#include "LM_Phapi.h"
#include "platform/cpu.h"
#include "platform/mmio.h"
#include "platform/ose.h"
#include "platform/simtime.h"

#include <stdexcept>

namespace sim {

namespace {

u8 SocketsWithDies(const ProgrammerSettings& settings) {
    u8 mask = 0;
    for (unsigned i = 0; i < Fpga::kSockets; ++i)
        if (!settings.sockets[i].dies.empty())
            mask |= u8(1u << i);
    return mask;
}

// Before any member maps itself on the bus: whatever an earlier programmer or test
// left behind is gone.
const ProgrammerSettings& StartClean(const ProgrammerSettings& settings) {
    LM_Phapi::ResetForTest();
    platform::UnmapAll();
    platform::SimTimeReset();
    platform::ResetAccesses();
    platform::ResetCpuCounters();
    ose::heap_init();
    ose::debug_clear();
    return settings;
}

} // namespace

Programmer::Programmer(const ProgrammerSettings& settings)
    : m_settings(StartClean(settings)), m_processor(settings.processor), m_fpga(settings.fpga),
      m_runner(m_host) {
    m_processor.Install();

    for (unsigned s = 0; s < Fpga::kSockets; ++s) {
        std::vector<SocketDie> wiring;
        for (const DieSettings& d : m_settings.sockets[s].dies) {
            m_devices[s].push_back(std::make_unique<NandDevice>(d.device));
            NandDevice& die = *m_devices[s].back();
            die.SetPowered(false); // until the host switches supply 1 on
            wiring.push_back(SocketDie{&die, d.cePin});
        }
        m_fpga.AttachSocket(s, std::move(wiring));
    }

    m_host.OnDevicePower([this](u16 level) {
        for (auto& socket : m_devices)
            for (auto& die : socket)
                die->SetPowered(level != 0);
    });
    m_host.OnWriteProtect([this](bool protect) {
        for (auto& socket : m_devices)
            for (auto& die : socket)
                die->SetWriteProtect(protect);
    });
    m_host.OnDutSignals([this](bool on) { m_fpga.SetDutSignals(on); });
    m_host.OnPinLevel(
        [this](PIN_NAME_E pin, PIN_LEVEL_E level) { m_fpga.SetPinLevel(pin, level != PIN_LEVEL_LOW); });
    m_host.OnActiveMask([this](u8 mask) { SetActiveDuts(mask); });
    m_host.OnReadSocket([this](unsigned index) { SetReadDut(index); });
    // The host keeps its image stream ahead of the module through the FPGA's streamer.
    m_fpga.Streamer().SetSource(&m_host.Stream());
    m_host.Stream().OnPreload(
        [this](bool toggle) { m_fpga.Streamer().HostPreload(toggle, MassStorage::kPreloadSectors); });

    m_host.SetPresentSockets(m_settings.presentSockets.value_or(SocketsWithDies(m_settings)));
    // The callback reports changes only; the FPGA starts from what the host has now.
    SetActiveDuts(m_host.ActiveMask());
}

Programmer::~Programmer() {
    // The module's processes first: nothing may touch the bus once it is gone.
    ose::shutdown();
    LM_Phapi::ResetForTest();
    m_processor.Uninstall();
    platform::UnmapAll();
}

void Programmer::SetActiveDuts(u8 indexMask) {
    u32 reg = m_fpga.RegisterValue(Fpga::kRegDut);
    reg = (reg & ~(0xFu << Fpga::kDutActiveShift)) | (u32(indexMask & 0xF) << Fpga::kDutActiveShift);
    m_fpga.SetRegisterValue(Fpga::kRegDut, reg);
}

// The firmware's single-socket mode: the one socket the single-socket data port reads.
void Programmer::SetReadDut(unsigned index) {
    u32 reg = m_fpga.RegisterValue(Fpga::kRegDut);
    reg = (reg & ~(3u << Fpga::kDutReadShift)) | (u32(index & 3) << Fpga::kDutReadShift);
    m_fpga.SetRegisterValue(Fpga::kRegDut, reg);
}

NandDevice& Programmer::device(unsigned socket, unsigned die) {
    if (socket >= Fpga::kSockets || die >= m_devices[socket].size())
        throw std::out_of_range("Programmer::device: no such socket or die");
    return *m_devices[socket][die];
}

const NandDevice& Programmer::device(unsigned socket, unsigned die) const {
    return const_cast<Programmer*>(this)->device(socket, die);
}

unsigned Programmer::Dies(unsigned socket) const {
    return socket < Fpga::kSockets ? unsigned(m_devices[socket].size()) : 0;
}

} // namespace sim
