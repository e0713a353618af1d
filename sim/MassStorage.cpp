/*
 * Answers the module's stream commands and serves the image bytes behind them. Control() moves the
 * stream through PutAt(), which sets the cursor and asks the preload callback to load;
 * StreamRead() advances that cursor as sectors are taken. The position stays at the half's first
 * byte while the cursor runs ahead.
 */
#include "MassStorage.h"

#include <algorithm>
#include <cstring>

namespace sim {

void MassStorage::SetPosition(u64 position) {
    m_position = position;
    m_cursor = position;
    m_primed = false;
}

void MassStorage::PutAt(u64 position, bool toggle) {
    m_position = position;
    m_cursor = position;
    m_primed = true;
    if (m_preload)
        m_preload(toggle);
    else
        m_cursor += kHalfBytes;
}

bool MassStorage::Control(u32 command, u64* state, u64* position, u64* extra) {
    Call call{command, state ? *state : 0, position ? *position : 0, extra ? *extra : 0, false};
    switch (command) {
    case 1: // query
        // A stream moved by SetPosition() is loaded here, once; in any state but 1 it stays
        // unprimed.
        if (!m_primed && m_state == 1)
            PutAt(m_position, false);
        if (state)
            *state = m_state;
        if (position)
            *position = m_position;
        call.answer = true;
        break;
    case 2: // progress: the module loaded the stream up to *position beyond the host's half
        // An accepted report of 16384 puts the stream at 24576.
        call.answer = m_state == 1 && state && *state == 1 && position;
        if (call.answer)
            PutAt(*position + kHalfBytes, true);
        break;
    case 3: // seek
        call.answer = m_seekAnswer && m_state == 1 && state && *state == 1 && position;
        if (call.answer)
            PutAt(*position, false);
        break;
    default:
        break; // not a command of the stream
    }
    m_calls.push_back(call);
    return call.answer;
}

void MassStorage::StreamRead(std::uint8_t* out, std::uint32_t bytes) {
    // Bytes past the image's end read as 0xFF, and the cursor still moves by the full count.
    std::memset(out, 0xFF, bytes);
    if (m_cursor < m_image.Size()) {
        const u64 n = std::min<u64>(bytes, m_image.Size() - m_cursor);
        m_image.Read(m_cursor, out, std::size_t(n));
    }
    m_cursor += bytes;
    m_sectorsRead += bytes / kSectorBytes;
}

} // namespace sim
