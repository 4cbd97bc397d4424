// Finding, loading, starting and stopping the voice drivers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "card/card_settings.h"
#include "card/driver_abi.h"
#include "host/api/dos_services.h"
#include "host/api/memory_services.h"

namespace card {

inline constexpr std::string_view MemoryDriverFile = "QV-VOICE.DRV";
inline constexpr std::string_view MemoryDriverId = "QV-VOICE";
inline constexpr std::string_view DiskDriverFile = "QVVDSK.DRV";
inline constexpr std::string_view DiskDriverId = "QVVDSK";
inline constexpr uint16_t OldestDriverVersion = 0x0114;
inline constexpr uint16_t DiskBufferSegment = 0x7000;

// A driver made runnable from the bytes of its file.
class DriverModule {
public:
    virtual ~DriverModule() = default;
    virtual std::span<uint8_t> image() = 0;
    virtual uint16_t call(DriverRegisters& registers) = 0;
};

// Makes drivers runnable; the program's host provides it.
class DriverLoader {
public:
    virtual ~DriverLoader() = default;
    // Nothing when the bytes are not a driver this host can run.
    virtual std::unique_ptr<DriverModule> load(std::span<const uint8_t> file_bytes) = 0;
};

// A loaded driver: its file read into pool memory and the module made from it.
class Driver {
public:
    Driver(host::MemoryServices& memory, uint32_t segment, std::unique_ptr<DriverModule> module)
        : memory_(memory), segment_(segment), module_(std::move(module)) {}
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    uint16_t call(uint16_t function, DriverRegisters registers = {});
    uint16_t call(uint16_t function, uint16_t ax) {
        DriverRegisters r;
        r.ax = ax;
        return call(function, r);
    }
    // Function 0Eh: the driver's error code, and the DOS error code in `dos_error`.
    uint16_t error_code(uint16_t& dos_error);
    std::string identification() const;
    uint16_t version() const;
    void write_card_settings(const CardSettings& settings);
    DriverModule& module() { return *module_; }

private:
    host::MemoryServices& memory_;
    uint32_t segment_;
    std::unique_ptr<DriverModule> module_;
};

struct LoadResult {
    std::unique_ptr<Driver> driver;
    int error = 0;         // the program's error number; 0 with no driver: refused silently
    std::string argument;  // the file name or path the error names
};

struct DriverServices {
    host::DosServices& dos;
    host::MemoryServices& memory;
    DriverLoader& loader;
};

// The editor's search: SOUND\DRV\name, then the program's own directory, then the current
// directory. Errors 17 (not found), 4 (cannot open), 3 (no memory); a wrong identification
// gives no driver and no error; a version below 1.20 gives 8. Prints the version line and
// writes the card settings into the image.
LoadResult load_editor_driver(const DriverServices& services, std::optional<std::string_view> sound,
                              std::string_view program_path, std::string_view file_name,
                              std::string_view identification, const CardSettings& settings);

// The recorder's search: SOUND\DRV\QVVDSK.DRV, then QVVDSK.DRV. Errors 27 (not found) and
// 17 (cannot open, with the path); an allocation or read failure gives no driver and no
// error. No identification or version check.
LoadResult load_recorder_driver(const DriverServices& services,
                                std::optional<std::string_view> sound);

// Functions 1, 2 and 13h with the settings, then 3 (AX = `initialise_ax`), then 5 with the
// status word. Returns function 3's result.
uint16_t start_driver(Driver& driver, const CardSettings& settings, uint16_t initialise_ax,
                      uint16_t* status_word);

// The editor's pair of drivers, started and stopped together.
struct EditorDrivers {
    std::unique_ptr<Driver> memory;
    std::unique_ptr<Driver> disk;
};

// Loads and starts both drivers with the disk buffer setting kk. 0, or the editor's error
// number (17, 4, 3, 8, 7, 9) with its argument in `argument`; on failure nothing stays
// loaded.
int start_editor_drivers(const DriverServices& services, std::optional<std::string_view> sound,
                         std::string_view program_path, const CardSettings& settings,
                         uint16_t disk_buffer_kk, uint16_t* status_word, EditorDrivers& drivers,
                         std::string& argument);

// Speaker off, end of use of the disk and the memory driver, and both images freed.
void stop_editor_drivers(EditorDrivers& drivers);

}  // namespace card
