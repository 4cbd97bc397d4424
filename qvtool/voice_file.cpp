#include "qvtool/voice_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "format/voice_format.h"

namespace qvtool {

bool load_voice_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& err) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        err = std::strerror(errno);
        return false;
    }
    const std::streamoff size = in.tellg();
    in.seekg(0);
    bytes.resize(static_cast<size_t>(std::max<std::streamoff>(size, 0)));
    if (size < 0 || !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        err = "cannot read the file";
        return false;
    }
    if (bytes.size() < voc::HeaderSize) {
        err = "not a voice file: shorter than its 26-byte header";
        return false;
    }
    if (!voc::header_is_valid(std::span<const uint8_t, voc::HeaderSize>(bytes.data(),
                                                                         voc::HeaderSize))) {
        err = "not a voice file: the header's check word does not match its version";
        return false;
    }
    return true;
}

FileBytesSource::FileBytesSource(std::span<const uint8_t> file)
    : file_(file), position_(voc::HeaderSize) {}

bool FileBytesSource::read(std::span<uint8_t> out) {
    if (out.size() > file_.size() - position_) return false;
    std::copy_n(file_.begin() + static_cast<ptrdiff_t>(position_), out.size(), out.begin());
    position_ += out.size();
    return true;
}

bool FileBytesSource::seek(uint64_t position) {
    if (position > file_.size()) return false;
    position_ = position;
    return true;
}

}  // namespace qvtool
