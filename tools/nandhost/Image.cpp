#include "Image.h"

#include "FileImage.h"
#include "JobFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace nandhost {

namespace {

constexpr std::uint64_t kDevicePages = std::uint64_t(kBlocks) * kPagesPerBlock;

[[noreturn]] void Fail(const JobSpec& job, const std::string& what) {
    throw JobError(job.jobFile.string() + ": image: " + what);
}

} // namespace

std::unique_ptr<sim::ImageSource> LoadImage(const JobSpec& job) {
    const std::filesystem::path& path = *job.image;
    // Appended rather than `"\"" + path.string()`: GCC 12 at -O3 takes that prepend for an
    // overlapping copy (-Wrestrict) and stops the optimised build.
    std::string name(1, '"');
    name += path.string();
    name += '"';
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        Fail(job, "cannot read " + name + ": no such file");
    if (std::filesystem::is_directory(status))
        Fail(job, "cannot read " + name + ": it is a folder");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        Fail(job, "cannot read " + name + ": " + ec.message());
    if (size == 0)
        Fail(job, name + " is empty");
    const bool main = job.layout == ImageLayout::Main;
    const std::uint64_t limit = kDevicePages * (main ? kMainBytes : kPageBytes);
    const std::string holds = name + " holds " + std::to_string(size) + " bytes";
    if (size > limit)
        Fail(job, holds + ", more than the device (" + std::to_string(limit) + " bytes as " +
                      LayoutName(job.layout) + ")");
    // A "main" image's last page is padded, but pages with their spare bytes that do not
    // come out whole are an image in the other layout (or a wrong file): taken as they
    // stand, every page after the first would be shifted.
    if (!main && size % kPageBytes != 0) {
        std::string why = holds + ", not a whole number of " + std::to_string(kPageBytes) +
                          "-byte pages as " + LayoutName(job.layout);
        if (size % kMainBytes == 0)
            why += "; it is " + std::to_string(size / kMainBytes) + " whole " + std::to_string(kMainBytes) +
                   "-byte pages as " + LayoutName(ImageLayout::Main) + " (image_layout = \"main\")";
        Fail(job, why);
    }

    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(job, "cannot read " + name + ": " + std::strerror(errno));
    // Read through once, so a file that cannot be read whole is refused before the job
    // starts; the job then reads its windows from the file as it needs them.
    std::vector<char> chunk(1u << 20);
    std::uint64_t read = 0;
    while (read < size) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(chunk.size(), size - read));
        in.read(chunk.data(), std::streamsize(want));
        read += std::uint64_t(in.gcount());
        if (std::uint64_t(in.gcount()) != want)
            Fail(job, "cannot read " + name + ": it ended after " + std::to_string(read) + " bytes");
    }
    return std::make_unique<FileImage>(path, size, main);
}

std::vector<std::uint8_t> PatternImage(std::uint32_t blocks, ImageLayout layout) {
    const std::uint32_t pageBytes = layout == ImageLayout::Main ? kMainBytes : kPageBytes;
    std::vector<std::uint8_t> image(std::size_t(blocks) * kPagesPerBlock * pageBytes, 0xFF);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            std::uint8_t* page = image.data() + (std::size_t(b) * kPagesPerBlock + p) * pageBytes;
            for (std::uint32_t k = 0; k < kMainBytes; ++k)
                page[k] = std::uint8_t(b * 7 + p * 13 + k);
            page[0] = std::uint8_t(b >> 8);
            page[1] = std::uint8_t(b);
            page[2] = std::uint8_t(p);
            page[3] = 0xA5;
        }
    }
    return image;
}

} // namespace nandhost
