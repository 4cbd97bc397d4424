/*
 * Looks for a voice driver along a list of paths, reads its file into pool memory, has the loader
 * make it runnable and wraps both in one owning object. The editor's search also checks
 * identification and version and writes the card settings into the image; the recorder's does not.
 * Starting a driver hands over port, interrupt and DMA channel before initialising it. The editor
 * runs a memory driver and a disk driver as a pair, and when either fails, what was loaded is
 * freed again.
 */
#include "card/driver_binding.h"

#include <cstdio>
#include <vector>

namespace card {

namespace {

constexpr uint32_t FilePartSize = 32768;

// Missing lets a search go on to its next path; Failed ends the search with an error.
enum class OpenResult { Opened, Missing, Failed };

OpenResult open_driver_file(host::DosServices& dos, const std::string& path,
                            host::FileHandle& handle) {
    const host::DosError e = dos.open(path, host::OpenMode::Read, handle);
    if (e == host::DosError::None) return OpenResult::Opened;
    if (e == host::DosError::FileNotFound || e == host::DosError::PathNotFound)
        return OpenResult::Missing;
    return OpenResult::Failed;
}

// Reads the open file whole into (size / 16) + 1 paragraphs of the pool and makes the
// module. Returns the error that stopped it: 3 no memory, 4 unreadable, 0 with no driver
// when the loader refused the bytes.
LoadResult read_driver(const DriverServices& s, host::FileHandle handle) {
    LoadResult result;
    uint32_t size = 0;
    uint32_t ignored = 0;
    // The seek to the end yields the size, and the second one puts the position back for the reads
    // below.
    if (s.dos.seek(handle, 0, host::SeekOrigin::End, size) != host::DosError::None ||
        s.dos.seek(handle, 0, host::SeekOrigin::Start, ignored) != host::DosError::None) {
        result.error = 4;
        return result;
    }
    uint32_t segment = 0;
    // The extra paragraph covers the remainder of the division and gives an empty file a block as
    // well. From here on a failure has to release the segment; on success the Driver takes it
    // over.
    if (s.memory.allocate(size / host::ParagraphSize + 1, segment) != host::DosError::None) {
        result.error = 3;
        return result;
    }
    uint8_t* bytes = s.memory.address(segment);
    // Takes at most 32768 bytes at a time, so a file of 40000 arrives as 32768 and 7232. A short
    // read advances only by what came, and a read of zero bytes counts as an error because the
    // loop would otherwise never end.
    for (uint32_t done = 0; done < size;) {
        uint32_t got = 0;
        const uint32_t part = std::min(FilePartSize, size - done);
        if (s.dos.read(handle, std::span(bytes + done, part), got) != host::DosError::None ||
            got == 0) {
            s.memory.release(segment);
            result.error = 4;
            return result;
        }
        done += got;
    }
    auto module = s.loader.load(std::span<const uint8_t>(bytes, size));
    // An image shorter than ImageSize is refused because the Driver methods index its fixed
    // offsets without a check of their own.
    if (!module || module->image().size() < ImageSize) {
        s.memory.release(segment);
        return result;
    }
    result.driver = std::make_unique<Driver>(s.memory, segment, std::move(module));
    return result;
}

// The low byte comes first: 14h, 01h gives 0114h. Both offset and offset + 1 must lie inside the
// image.
uint16_t word_at(std::span<const uint8_t> image, size_t offset) {
    return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
}

}  // namespace

Driver::~Driver() {
    // The module goes before the pool memory it was made from. Left to the member's own
    // destruction, it would end only after this body had released the segment.
    module_.reset();
    memory_.release(segment_);
}

// The registers are a copy, so the caller gets AX as the return value and sees no other register
// the driver changes.
uint16_t Driver::call(uint16_t function, DriverRegisters registers) {
    registers.bx = function;
    return module_->call(registers);
}

uint16_t Driver::error_code(uint16_t& dos_error) {
    // Calls the module directly with its own register set, since DX has to be read back after the
    // call.
    DriverRegisters registers;
    registers.bx = DriverErrorCode;
    const uint16_t code = module_->call(registers);
    dos_error = registers.dx;
    return code;
}

std::string Driver::identification() const {
    const auto image = module_->image();
    std::string id;
    // Text without a zero byte stops at the base port field, which limits it to 45 characters.
    for (size_t i = ImageIdentification; i < ImageBasePort && image[i] != 0; ++i)
        id.push_back(static_cast<char>(image[i]));
    return id;
}

uint16_t Driver::version() const {
    return word_at(module_->image(), ImageVersion);
}

void Driver::write_card_settings(const CardSettings& settings) {
    const auto image = module_->image();
    // Port and DMA channel are words stored low byte first, 220h as 20h then 02h; the interrupt
    // has a single byte.
    image[ImageBasePort] = static_cast<uint8_t>(settings.base_port);
    image[ImageBasePort + 1] = static_cast<uint8_t>(settings.base_port >> 8);
    image[ImageIrq] = static_cast<uint8_t>(settings.irq);
    image[ImageDmaChannel] = static_cast<uint8_t>(settings.dma_channel);
    image[ImageDmaChannel + 1] =
        static_cast<uint8_t>(static_cast<uint16_t>(settings.dma_channel) >> 8);
}

LoadResult load_editor_driver(const DriverServices& s, std::optional<std::string_view> sound,
                              std::string_view program_path, std::string_view file_name,
                              std::string_view identification, const CardSettings& settings) {
    std::vector<std::string> candidates;
    if (sound) candidates.push_back(std::string(*sound) + "\\DRV\\" + std::string(file_name));
    const size_t slash = program_path.rfind('\\');
    if (slash != std::string_view::npos)
        candidates.push_back(std::string(program_path.substr(0, slash + 1)) +
                             std::string(file_name));
    candidates.emplace_back(file_name);

    LoadResult result;
    result.argument = std::string(file_name);
    for (const std::string& path : candidates) {
        host::FileHandle handle = 0;
        const OpenResult opened = open_driver_file(s.dos, path, handle);
        if (opened == OpenResult::Missing) continue;
        if (opened == OpenResult::Failed) {
            result.error = 4;
            return result;
        }
        // The first file that opens decides the outcome: if it is refused below, later paths are
        // not tried.
        LoadResult read = read_driver(s, handle);
        s.dos.close(handle);
        read.argument = result.argument;
        if (!read.driver) return read;
        if (read.driver->identification() != identification) {
            // The error is still 0 here, which callers see as a refusal without a number.
            read.driver.reset();
            return read;
        }
        const uint16_t version = read.driver->version();
        char line[80];
        std::snprintf(line, sizeof line, "%s version : %d.%02d \n", std::string(file_name).c_str(),
                      version >> 8, version & 0xFF);
        s.dos.print(line);
        // With the major number in the high byte, a plain comparison orders versions: 1.19 is
        // 0113h and fails, 1.20 is 0114h and passes. The line is printed first, so it also appears
        // for a driver that is too old.
        if (version < OldestDriverVersion) {
            read.driver.reset();
            read.error = 8;
            return read;
        }
        read.driver->write_card_settings(settings);
        return read;
    }
    result.error = 17;
    return result;
}

LoadResult load_recorder_driver(const DriverServices& s, std::optional<std::string_view> sound) {
    std::vector<std::string> candidates;
    if (sound) candidates.push_back(std::string(*sound) + "\\DRV\\" + std::string(DiskDriverFile));
    candidates.emplace_back(DiskDriverFile);
    LoadResult result;
    for (const std::string& path : candidates) {
        host::FileHandle handle = 0;
        const OpenResult opened = open_driver_file(s.dos, path, handle);
        if (opened == OpenResult::Missing) continue;
        if (opened == OpenResult::Failed) {
            result.error = 17;
            result.argument = path;
            return result;
        }
        LoadResult read = read_driver(s, handle);
        s.dos.close(handle);
        read.error = 0;  // the recorder ends silently when it cannot read the driver
        return read;
    }
    result.error = 27;
    result.argument = std::string(DiskDriverFile);
    return result;
}

uint16_t start_driver(Driver& driver, const CardSettings& settings, uint16_t initialise_ax,
                      uint16_t* status_word) {
    driver.call(DriverSetPort, settings.base_port);
    driver.call(DriverSetIrq, static_cast<uint16_t>(settings.irq));
    driver.call(DriverSetDma, static_cast<uint16_t>(settings.dma_channel));
    // The result is kept across the status word call, which is made even when initialising failed.
    const uint16_t result = driver.call(DriverInitialise, initialise_ax);
    DriverRegisters status;
    status.es_di = status_word;
    driver.call(DriverSetStatusWord, status);
    return result;
}

int start_editor_drivers(const DriverServices& s, std::optional<std::string_view> sound,
                         std::string_view program_path, const CardSettings& settings,
                         uint16_t disk_buffer_kk, uint16_t* status_word, EditorDrivers& drivers,
                         std::string& argument) {
    // Only frees the images; a driver that was started needs its end-of-use call before this runs.
    const auto fail = [&](int error) {
        drivers.disk.reset();
        drivers.memory.reset();
        return error;
    };
    // Sets the argument on success too, so a later start failure still names the file of the
    // driver concerned.
    const auto load = [&](std::string_view file, std::string_view id,
                          std::unique_ptr<Driver>& into) {
        LoadResult r = load_editor_driver(s, sound, program_path, file, id, settings);
        argument = r.argument;
        into = std::move(r.driver);
        // A driver file of the wrong kind cannot be started; it counts as not found.
        if (!into && r.error == 0) return 17;
        return r.error;
    };

    if (const int e = load(MemoryDriverFile, MemoryDriverId, drivers.memory)) return fail(e);
    // Only a result of 1 counts as failure here, while the disk driver below fails on any nonzero
    // result.
    if (start_driver(*drivers.memory, settings, 0, status_word) == 1) {
        drivers.memory->call(DriverEndOfUse);
        return fail(8);
    }
    if (const int e = load(DiskDriverFile, DiskDriverId, drivers.disk)) {
        drivers.memory->call(DriverEndOfUse);
        return fail(e);
    }
    // The disk buffer is handed over before the driver is initialised: segment 7000h in DX, offset
    // 0 in AX and the size setting in CX.
    DriverRegisters buffer;
    buffer.dx = DiskBufferSegment;
    buffer.ax = 0;
    buffer.cx = disk_buffer_kk;
    drivers.disk->call(DriverSetBuffer, buffer);
    if (start_driver(*drivers.disk, settings, disk_buffer_kk, status_word) != 0) {
        // The error code is fetched before end of use, while the driver is still in service. No
        // memory becomes error 7, any other code 9.
        const uint16_t code = drivers.disk->call(DriverErrorCode);
        drivers.disk->call(DriverEndOfUse);
        drivers.memory->call(DriverEndOfUse);
        return fail(code == DriverNoMemory ? 7 : 9);
    }
    return 0;
}

// Each driver gets its end-of-use call before its image is freed. The pointer tests allow for a
// half-filled or empty pair, so a second call does nothing.
void stop_editor_drivers(EditorDrivers& drivers) {
    if (drivers.memory) drivers.memory->call(DriverSpeaker, 0);
    if (drivers.disk) drivers.disk->call(DriverEndOfUse);
    if (drivers.memory) drivers.memory->call(DriverEndOfUse);
    drivers.disk.reset();
    drivers.memory.reset();
}

}  // namespace card
