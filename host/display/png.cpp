/*
 * Converts between RgbImage, which holds a pixel as one 0xRRGGBB integer, and PNG files by way of
 * libpng. Writing uses the row-by-row interface, reading the simplified one that does the format
 * conversion itself, and both repack pixels between integers and byte triples.
 */
#include "host/display/png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace host::display {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool write_png(const std::filesystem::path& path, const RgbImage& image) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info stands for either creation failing; the destroy call accepts a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Made before setjmp, so that a long jump skips no constructor or destructor and the error
    // return still frees it.
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 3);
    // libpng reports errors by a long jump back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t rgb = image.pixels[static_cast<size_t>(y) * image.width + x];
            // The casts keep the low 8 bits: 0xAA5500 becomes the bytes AA, 55, 00.
            row[x * 3] = static_cast<png_byte>(rgb >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(rgb >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(rgb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // FileCloser drops the result of fclose, so buffered bytes are flushed here, where a full disk
    // can still make the result false.
    return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

std::optional<RgbImage> read_png(const std::filesystem::path& path) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) return std::nullopt;
    reader.format = PNG_FORMAT_RGB;
    // The size depends on reader.format, which must be set before this: RGB takes 3 bytes a pixel.
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&reader);
        return std::nullopt;
    }
    RgbImage image{static_cast<int>(reader.width), static_cast<int>(reader.height), {}};
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] =
            (uint32_t{bytes[i * 3]} << 16) | (bytes[i * 3 + 1] << 8) | bytes[i * 3 + 2];
    return image;
}

}  // namespace host::display
