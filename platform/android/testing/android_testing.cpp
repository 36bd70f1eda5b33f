/*
 * Builds zip archives and PNG images as byte strings in memory. For an archive, one pass over the
 * items fills two strings side by side, the local entries and the central directory, which are
 * then joined and closed with an end record. Sizes and offsets are written as 32-bit fields, name
 * lengths and item counts as 16-bit ones, so inputs have to fit those widths. For an image, one
 * colour is repeated into a pixel buffer that libpng encodes. Errors reported by zlib or libpng
 * become std::runtime_error.
 */
#include "zorvi/android_testing.h"

#include <png.h>
#include <string.h>
#include <zlib.h>

#include <stdexcept>

namespace zorvi_test {

namespace {

// Low byte first, as zip fields are little-endian; bits above 16 are dropped. put32 builds on it,
// so 0x04034b50 comes out as the bytes 50 4b 03 04, which read "PK\3\4".
void put16(std::string& s, uint32_t v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

std::string deflateRaw(const std::string& data) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // The negative window size selects raw deflate without the zlib header and checksum, which is
  // the form zip method 8 stores.
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound is the worst case for these settings, so one call with Z_FINISH has room to end
  // the stream.
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string makeZip(const std::vector<ZipItem>& items) {
  std::string body, central;
  for (const ZipItem& item : items) {
    std::string stored = item.deflate ? deflateRaw(item.data) : item.data;
    // The checksum covers the uncompressed bytes even for a deflated item, since a reader checks
    // it after inflating.
    uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(item.data.data()),
                                  uInt(item.data.size())));
    // Taken before the local header is appended, so it points at the header itself. An item "a"
    // holding "1" takes 30 + 1 + 1 bytes, which puts the next item at offset 32.
    uint32_t offset = uint32_t(body.size());
    uint16_t method = item.deflate ? 8 : 0;
    put32(body, 0x04034b50);
    put16(body, 20);
    put16(body, 0);
    put16(body, method);
    put32(body, 0);  // time, date
    put32(body, crc);
    put32(body, uint32_t(stored.size()));
    put32(body, uint32_t(item.data.size()));
    put16(body, uint16_t(item.name.size()));
    put16(body, 0);
    body += item.name;
    body += stored;

    // The fixed part of a directory record is 46 bytes. Tests patch fields by their distance from
    // this signature, so the order and widths here matter to them.
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put32(central, 0);
    put32(central, crc);
    put32(central, uint32_t(stored.size()));
    put32(central, uint32_t(item.data.size()));
    put16(central, uint16_t(item.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += item.name;
  }
  std::string zip = body + central;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, uint16_t(items.size()));
  put16(zip, uint16_t(items.size()));
  put32(zip, uint32_t(central.size()));
  // The directory directly follows the local entries, so their total size is also its offset.
  put32(zip, uint32_t(body.size()));
  put16(zip, 0);
  return zip;
}

std::string makePng(int w, int h, uint32_t rgba, PngKind kind) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  uint8_t px[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> colormap;
  switch (kind) {
    case PngKind::RGBA:
      image.format = PNG_FORMAT_RGBA;
      for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), px, px + 4);
      break;
    case PngKind::RGB:
      image.format = PNG_FORMAT_RGB;
      for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), px, px + 3);
      break;
    case PngKind::Gray:
      image.format = PNG_FORMAT_GRAY;
      pixels.assign(size_t(w * h), px[0]);
      break;
    case PngKind::Palette:
      image.format = PNG_FORMAT_RGBA_COLORMAP;
      // The single colour is the only colormap entry, and every pixel is index 0.
      image.colormap_entries = 1;
      colormap.assign(px, px + 4);
      pixels.assign(size_t(w * h), 0);
      break;
  }
  // The first call has no buffer and only yields the size needed; the second one encodes. A row
  // stride of 0 tells libpng that the rows are packed without padding, as they are in pixels.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0,
                                 colormap.empty() ? nullptr : colormap.data()))
    throw std::runtime_error("png size");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, &out[0], &size, 0, pixels.data(), 0,
                                 colormap.empty() ? nullptr : colormap.data()))
    throw std::runtime_error("png write");
  out.resize(size);
  return out;
}

}  // namespace zorvi_test
