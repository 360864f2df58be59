// Draws ORVEN's icons from shapes alone (no font): a rounded square in the glass colour,
// the initial "O" as a bold ring, and a short rounded bar in the work colour below it.
// Writes icons/32x32.png, 128x128.png, 128x128@2x.png and icon.ico (PNG-compressed
// images of 16, 24, 32, 48, 64 and 256 pixels).
//
// usage: icon_gen <icons folder>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour GLASS { 0x16, 0x19, 0x1D };
constexpr Colour TEXT { 0xF2, 0xF4, 0xF7 };
constexpr Colour WORK { 0x3F, 0xB3, 0x7F };

// Signed distance to a rounded box centred at (cx, cy) with half sizes hx, hy, radius r.
double rounded_box(double x, double y, double cx, double cy, double hx, double hy, double r)
{
    double qx = std::abs(x - cx) - hx + r;
    double qy = std::abs(y - cy) - hy + r;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// The letter O: the band between two ellipses, a little taller than wide.
bool in_ring(double x, double y)
{
    auto inside = [&](double rx, double ry) {
        double dx = (x - 0.5) / rx;
        double dy = (y - 0.43) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    return inside(0.235, 0.255) && !inside(0.125, 0.145);
}

std::vector<std::uint8_t> draw(int size)
{
    constexpr int SUB = 8; // samples per pixel side
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SUB; ++sy) {
                for (int sx = 0; sx < SUB; ++sx) {
                    double x = (px + (sx + 0.5) / SUB) / size;
                    double y = (py + (sy + 0.5) / SUB) / size;
                    if (rounded_box(x, y, 0.5, 0.5, 0.47, 0.47, 0.2) > 0)
                        continue;
                    Colour c = GLASS;
                    if (in_ring(x, y))
                        c = TEXT;
                    else if (rounded_box(x, y, 0.5, 0.80, 0.15, 0.04, 0.04) <= 0)
                        c = WORK;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += 1;
                }
            }
            auto* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            if (a > 0) {
                out[0] = static_cast<std::uint8_t>(std::lround(r / a));
                out[1] = static_cast<std::uint8_t>(std::lround(g / a));
                out[2] = static_cast<std::uint8_t>(std::lround(b / a));
                out[3] = static_cast<std::uint8_t>(std::lround(255.0 * a / (SUB * SUB)));
            }
        }
    }
    return rgba;
}

std::vector<std::uint8_t> encode_png(int size, std::vector<std::uint8_t> const& rgba)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    if (!png_image_write_to_memory(&image, nullptr, &length, 0, rgba.data(), 0, nullptr))
        return {};
    std::vector<std::uint8_t> bytes(length);
    if (!png_image_write_to_memory(&image, bytes.data(), &length, 0, rgba.data(), 0, nullptr))
        return {};
    bytes.resize(length);
    return bytes;
}

bool write(std::filesystem::path const& file, std::vector<std::uint8_t> const& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes.size() > 0 && out.good();
}

void put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, unsigned v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An ICO file whose entries are PNG images (a width or height of 256 is written as 0).
std::vector<std::uint8_t> encode_ico(std::vector<int> const& sizes)
{
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : sizes)
        images.push_back(encode_png(size, draw(size)));
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(sizes.size()));
    unsigned offset = 6 + 16 * static_cast<unsigned>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));
        out.push_back(static_cast<std::uint8_t>(sizes[i] >= 256 ? 0 : sizes[i]));
        out.push_back(0); // no palette
        out.push_back(0);
        put16(out, 1);  // colour planes
        put16(out, 32); // bits per pixel
        put32(out, static_cast<unsigned>(images[i].size()));
        put32(out, offset);
        offset += static_cast<unsigned>(images[i].size());
    }
    for (auto const& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_gen <icons folder>\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    bool ok = write(dir / "32x32.png", encode_png(32, draw(32)))
        && write(dir / "128x128.png", encode_png(128, draw(128)))
        && write(dir / "128x128@2x.png", encode_png(256, draw(256)))
        && write(dir / "icon.ico", encode_ico({ 16, 24, 32, 48, 64, 256 }));
    if (!ok) {
        std::fprintf(stderr, "icon_gen: could not write the icons\n");
        return 1;
    }
    return 0;
}
