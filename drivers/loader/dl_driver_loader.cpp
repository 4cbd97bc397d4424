#include "drivers/loader/dl_driver_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace drivers {

namespace {

class DlModule final : public card::DriverModule {
public:
    DlModule(int fd, void* handle, std::span<uint8_t> image, EntryFunction entry)
        : fd_(fd), handle_(handle), image_(image), entry_(entry) {}
    ~DlModule() override {
        // End of use first: a driver unloaded while its interrupt handler is installed
        // would leave the vector pointing into freed code.
        card::DriverRegisters end;
        end.bx = card::DriverEndOfUse;
        entry_(&end);
        ::dlclose(handle_);
        ::close(fd_);
    }
    std::span<uint8_t> image() override { return image_; }
    uint16_t call(card::DriverRegisters& registers) override { return entry_(&registers); }

private:
    int fd_;  // held while the module lives, so no later load can reuse its path
    void* handle_;
    std::span<uint8_t> image_;
    EntryFunction entry_;
};

}  // namespace

std::unique_ptr<card::DriverModule> DlDriverLoader::load(std::span<const uint8_t> file_bytes) {
    // Each load gets a file of its own, kept open while the driver lives: the dynamic loader
    // knows a library by its path, and a /proc/self/fd path whose descriptor was closed
    // could name the next load too, which would then get the driver already loaded.
    const int fd = ::memfd_create("voice-driver", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // The image is no file of the user's: a file-size limit set for recordings (as far as the
    // hard limit lets us) must not keep the driver from loading.
    rlimit saved{};
    const bool limited = ::getrlimit(RLIMIT_FSIZE, &saved) == 0 && saved.rlim_cur != saved.rlim_max;
    if (limited) {
        const rlimit lifted{saved.rlim_max, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lifted);
    }
    size_t done = 0;
    while (done < file_bytes.size()) {
        const ssize_t n = ::write(fd, file_bytes.data() + done, file_bytes.size() - done);
        if (n <= 0) {
            if (limited) ::setrlimit(RLIMIT_FSIZE, &saved);
            ::close(fd);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    if (limited) ::setrlimit(RLIMIT_FSIZE, &saved);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ::close(fd);
        return nullptr;
    }
    auto* image = static_cast<uint8_t*>(::dlsym(handle, ImageSymbol));
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(handle, EntrySymbol));
    auto attach = reinterpret_cast<AttachFunction>(::dlsym(handle, AttachSymbol));
    if (!image || !entry || !attach) {
        ::dlclose(handle);
        ::close(fd);
        return nullptr;
    }
    attach(&host_);
    return std::make_unique<DlModule>(fd, handle, std::span(image, card::ImageSize), entry);
}

}  // namespace drivers
