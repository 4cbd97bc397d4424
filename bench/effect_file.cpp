// effect_file EFFECT IN OUT: one of the sample effects over a whole raw unsigned 8-bit file at
// 8000 Hz, read and written by this one process, as a tool a user runs from file to file.
// EFFECT is amplify (200 %), fade (in, over the whole file) or echo (250 ms, 50 %).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "editor/effects/effects.h"

namespace fx = editor::effects;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: effect_file amplify|fade|echo IN OUT\n");
        return 2;
    }
    const std::string effect = argv[1];
    // The whole file in one read into a buffer of its size, as a tool made for speed does.
    const int in = ::open(argv[2], O_RDONLY);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0 || info.st_size > INT32_MAX) {
        std::fprintf(stderr, "effect_file: %s cannot be read\n", argv[2]);
        return 1;
    }
    const auto size = static_cast<size_t>(info.st_size);
    // In huge pages where the system has them: faulting in 4 KiB pages one by one would cost
    // more than the effect.
    const size_t mapped = std::max<size_t>(size, 1);
    void* memory =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::fprintf(stderr, "effect_file: no memory for %s\n", argv[2]);
        return 1;
    }
    ::madvise(memory, mapped, MADV_HUGEPAGE);
    const std::unique_ptr<uint8_t, std::function<void(uint8_t*)>> buffer(
        static_cast<uint8_t*>(memory), [mapped](uint8_t* p) { ::munmap(p, mapped); });
    size_t got = 0;
    for (ssize_t n; got < size && (n = ::read(in, buffer.get() + got, size - got)) > 0;)
        got += static_cast<size_t>(n);
    ::close(in);
    if (got != size) {
        std::fprintf(stderr, "effect_file: %s cannot be read\n", argv[2]);
        return 1;
    }
    const std::span<uint8_t> bytes(buffer.get(), size);

    const fx::ByteRange all{0, static_cast<uint32_t>(bytes.size())};
    constexpr uint8_t TimeConstant = 131;  // 8000 Hz
    if (effect == "amplify")
        fx::amplify_range(bytes, all, 200);
    else if (effect == "fade")
        fx::fade_in(bytes, all);
    else if (effect == "echo")
        fx::echo_range(bytes, all, fx::echo_distance(TimeConstant, 250), 50);
    else {
        std::fprintf(stderr, "effect_file: no effect %s\n", argv[1]);
        return 2;
    }

    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t put = 0;
    for (ssize_t n;
         out >= 0 && put < size && (n = ::write(out, buffer.get() + put, size - put)) > 0;)
        put += static_cast<size_t>(n);
    if (out < 0 || ::close(out) != 0 || put != size) {
        std::fprintf(stderr, "effect_file: %s cannot be written\n", argv[3]);
        return 1;
    }
    return 0;
}
