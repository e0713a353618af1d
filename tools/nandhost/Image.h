// The job's image as the host holds it (pages of 2048 main and 128 spare bytes), and
// the pattern image the shipped example generates.
#pragma once

#include "JobSpec.h"
#include "sim/ImageSource.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace nandhost {

// Checks the job's image file and hands it out in the host's page layout (FileImage.h),
// read as the job needs it. Empty files, files that cannot be read whole and images
// larger than the device are refused. Throws JobError naming the job file, the key and
// the fault.
std::unique_ptr<sim::ImageSource> LoadImage(const JobSpec& job);

// A test pattern of `blocks` blocks in the given layout. Main byte k of the page at
// (block b, page p) is (b * 7 + p * 13 + k) mod 256, except bytes 0-3, which name the
// page: b >> 8, b & 0xFF, p, 0xA5. Spare bytes are 0xFF.
std::vector<std::uint8_t> PatternImage(std::uint32_t blocks, ImageLayout layout);

} // namespace nandhost
