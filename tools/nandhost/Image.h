// The job's image as the host holds it (pages of 2048 main and 128 spare bytes), and
// the pattern image the shipped example generates.
#pragma once

#include "JobSpec.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nandhost {

// Reads the job's image and brings it into the host's page layout: a "main" image
// gets 128 spare bytes of 0xFF after every page (a last partial page is filled up
// with 0xFF first). Empty files and images larger than the device are refused.
// Throws JobError naming the job file, the key and the fault.
std::vector<std::uint8_t> LoadImage(const JobSpec& job);

// A test pattern of `blocks` blocks in the given layout. Main byte k of the page at
// (block b, page p) is (b * 7 + p * 13 + k) mod 256, except bytes 0-3, which name the
// page: b >> 8, b & 0xFF, p, 0xA5. Spare bytes are 0xFF.
std::vector<std::uint8_t> PatternImage(std::uint32_t blocks, ImageLayout layout);

} // namespace nandhost
