// DOS for tests that change one file call and pass the others on: each of the file calls
// goes to the DOS it wraps, and a test overrides the one it changes (a write that fails
// past a budget, a disk that fills). The calls beyond files keep DosServices' answers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/api/dos_services.h"

namespace test {

class ForwardingDos : public host::DosServices {
public:
    explicit ForwardingDos(host::DosServices& inner) : inner_(inner) {}

    host::DosError create(std::string_view p, uint8_t a, host::FileHandle& h) override {
        return inner_.create(p, a, h);
    }
    host::DosError create_new(std::string_view p, uint8_t a, host::FileHandle& h) override {
        return inner_.create_new(p, a, h);
    }
    host::DosError open(std::string_view p, host::OpenMode m, host::FileHandle& h) override {
        return inner_.open(p, m, h);
    }
    host::DosError close(host::FileHandle h) override { return inner_.close(h); }
    host::DosError read(host::FileHandle h, std::span<uint8_t> b, uint32_t& d) override {
        return inner_.read(h, b, d);
    }
    host::DosError write(host::FileHandle h, std::span<const uint8_t> b, uint32_t& d) override {
        return inner_.write(h, b, d);
    }
    host::DosError seek(host::FileHandle h, int64_t o, host::SeekOrigin s, uint32_t& p) override {
        return inner_.seek(h, o, s, p);
    }
    host::DosError remove(std::string_view p) override { return inner_.remove(p); }
    host::DosError rename(std::string_view f, std::string_view t, bool r) override {
        return inner_.rename(f, t, r);
    }

protected:
    host::DosServices& inner_;
};

}  // namespace test
