/*
 * Serves an image of any size from its file through one read-ahead buffer. Read translates
 * page-layout offsets into file offsets and supplies the spare bytes; ReadFile fetches the file
 * bytes and fills what is lacking with 0xFF. Both change shared stream and buffer state, so Read
 * holds the lock for the whole call and ReadFile expects it held.
 */
#include "FileImage.h"

#include "JobSpec.h"

#include <algorithm>
#include <cstring>

namespace nandhost {

FileImage::FileImage(const std::filesystem::path& path, std::uint64_t fileBytes, bool mainLayout)
    : m_fileBytes(fileBytes), m_main(mainLayout), m_in(path, std::ios::binary) {
    // Rounds up to whole pages: a "main" file of 5000 bytes makes 3 pages, so 6528 bytes.
    m_size = m_main ? (fileBytes + kMainBytes - 1) / kMainBytes * kPageBytes : fileBytes;
}

void FileImage::ReadFile(std::uint64_t from, std::uint8_t* out, std::size_t n) const {
    std::size_t got = 0;
    if (from < m_fileBytes) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(n, m_fileBytes - from));
        // A piece larger than the buffer goes straight to the caller and leaves the buffer as it
        // was.
        if (want > kReadAhead) {
            m_in.clear();
            m_in.seekg(std::streamoff(from));
            m_in.read(reinterpret_cast<char*>(out), std::streamsize(want));
            got = std::size_t(std::max<std::streamsize>(m_in.gcount(), 0));
        } else {
            if (from < m_aheadFrom || from + want > m_aheadFrom + m_ahead.size()) {
                m_ahead.resize(kReadAhead);
                // An earlier read that hit the file's end left the stream failed, and the seek
                // would fail too.
                m_in.clear();
                m_in.seekg(std::streamoff(from));
                m_in.read(reinterpret_cast<char*>(m_ahead.data()), std::streamsize(kReadAhead));
                m_ahead.resize(std::size_t(std::max<std::streamsize>(m_in.gcount(), 0)));
                m_aheadFrom = from;
            }
            got = std::size_t(std::min<std::uint64_t>(want, m_aheadFrom + m_ahead.size() - from));
            std::memcpy(out, m_ahead.data() + (from - m_aheadFrom), got);
        }
    }
    // Past the file's end (or a file cut short during the job): erased bytes.
    std::memset(out + got, 0xFF, n - got);
}

void FileImage::Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_main) {
        ReadFile(offset, out, n);
        return;
    }
    while (n > 0) {
        // Offset 2200 is byte 24 of page 1, which is file byte 2072.
        const std::uint64_t page = offset / kPageBytes;
        const std::uint32_t at = std::uint32_t(offset % kPageBytes);
        std::size_t part;
        if (at < kMainBytes) {
            part = std::min<std::size_t>(n, kMainBytes - at);
            ReadFile(page * kMainBytes + at, out, part);
        } else {
            part = std::min<std::size_t>(n, kPageBytes - at);
            std::memset(out, 0xFF, part);
        }
        out += part;
        offset += part;
        n -= part;
    }
}

} // namespace nandhost
