// The host firmware's mass-storage stream: the image as the host reads it from its
// storage, sector by sector, for the FPGA's streamer.
//
// The host keeps the streaming block RAM one half ahead of the module: whenever the
// stream is put somewhere (a seek, or the module reporting how far it got) the host
// loads the next 16 sectors (8192 bytes) into a half of the RAM, and its position is
// the stream offset of the first of them. A seek loads into the current half; after
// progress p the stream stands at p + 8192 (the module reports what it loaded itself,
// not the host's half) and the host loads into the other half, toggling the buffer
// bit, so the module finds the new data where the bit points. The first query primes
// the stream at its position the same way.
#pragma once

#include "ImageSource.h"
#include "StreamSource.h"
#include "Types.h"

#include <functional>
#include <vector>

namespace sim {

class MassStorage final : public StreamSource {
public:
    static constexpr u32 kSectorBytes = 512;
    static constexpr u32 kPreloadSectors = 16;
    static constexpr u64 kHalfBytes = u64(kSectorBytes) * kPreloadSectors;

    struct Call {
        u32 command;
        u64 state, position, extra; // as passed in (0 for a null pointer)
        bool answer;
    };

    // `image` belongs to the host and outlives this object.
    explicit MassStorage(const ImageSource& image) : m_image(image) {}

    // How the host loads 16 sectors into the streaming RAM: into the current half, or
    // (toggle) into the other one, which then becomes current. Without it (no FPGA)
    // only the stream's position moves.
    void OnPreload(std::function<void(bool toggle)> f) { m_preload = std::move(f); }

    // FlashProgAPI::MassStorageCtrl: 1 query, 2 progress, 3 seek.
    bool Control(u32 command, u64* state, u64* position, u64* extra);

    void SetState(u64 state) { m_state = state; }
    // Puts the stream at `position` without loading; the next query primes it there.
    void SetPosition(u64 position);
    u64 Position() const { return m_position; }
    void SetSeekAnswer(bool ok) { m_seekAnswer = ok; }
    // The image changed: the stream starts again at 0.
    void Restart() { SetPosition(0); }

    const std::vector<Call>& Calls() const { return m_calls; }
    // Sectors taken from the stream, the host's own preloads included.
    u64 SectorsRead() const { return m_sectorsRead; }

    void StreamRead(std::uint8_t* out, std::uint32_t bytes) override;

private:
    void PutAt(u64 position, bool toggle);

    const ImageSource& m_image;
    std::function<void(bool)> m_preload;
    u64 m_state = 1;
    u64 m_position = 0; // stream offset of the current half's first byte
    u64 m_cursor = 0;   // where the next sector comes from
    bool m_primed = false;
    bool m_seekAnswer = true;
    u64 m_sectorsRead = 0;
    std::vector<Call> m_calls;
};

} // namespace sim
