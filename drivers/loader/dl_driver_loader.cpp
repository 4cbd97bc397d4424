#include "drivers/loader/dl_driver_loader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace drivers {

namespace {

class DlModule final : public card::DriverModule {
  public:
    DlModule(void* handle, std::span<uint8_t> image, EntryFunction entry)
        : handle_(handle), image_(image), entry_(entry) {}
    ~DlModule() override {
        // End of use first: a driver unloaded while its interrupt handler is installed
        // would leave the vector pointing into freed code.
        card::DriverRegisters end;
        end.bx = card::DriverEndOfUse;
        entry_(&end);
        ::dlclose(handle_);
    }
    std::span<uint8_t> image() override { return image_; }
    uint16_t call(card::DriverRegisters& registers) override { return entry_(&registers); }

  private:
    void* handle_;
    std::span<uint8_t> image_;
    EntryFunction entry_;
};

}  // namespace

std::unique_ptr<card::DriverModule> DlDriverLoader::load(std::span<const uint8_t> file_bytes) {
    // Each load gets a file of its own, so two loads are two separate drivers.
    const int fd = ::memfd_create("voice-driver", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    size_t done = 0;
    while (done < file_bytes.size()) {
        const ssize_t n = ::write(fd, file_bytes.data() + done, file_bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle) return nullptr;
    auto* image = static_cast<uint8_t*>(::dlsym(handle, ImageSymbol));
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(handle, EntrySymbol));
    auto attach = reinterpret_cast<AttachFunction>(::dlsym(handle, AttachSymbol));
    if (!image || !entry || !attach) {
        ::dlclose(handle);
        return nullptr;
    }
    attach(&host_);
    return std::make_unique<DlModule>(handle, std::span(image, card::ImageSize), entry);
}

}  // namespace drivers
