// Build-time maker of the shipped data that is not kept as text:
//   makedata zip <out.zip> <file>...   a ZIP archive of the files under their bare names
//                                       (deflated, no data descriptors, fixed time stamps)
//   makedata png <out.png> <style>     a 176x208 background picture (diqiu, meinv, tianlan, wenxin)
// Both outputs are the same bytes at every build.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr time_t kStamp = 1262347200;  // 2010-01-01 12:00 UTC: a fixed date for every entry

// Prints the message on standard error and gives 1, which main returns as the exit status.
int fail(const std::string& what) {
  std::fprintf(stderr, "makedata: %s\n", what.c_str());
  return 1;
}

// Reads the whole file in binary; an empty file gives an empty buffer and true.
bool readAll(const std::string& path, std::vector<char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Only '/' separates folders: "data/a.txt" gives "a.txt", and a path without one is kept whole.
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int makeZip(const std::string& out, const std::vector<std::string>& files) {
  std::remove(out.c_str());
  int err = 0;
  zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return fail("cannot create " + out);
  // Every file's bytes stay alive until zip_close, because libzip reads a buffer source only when
  // the archive is written.
  std::vector<std::vector<char>> data(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!readAll(files[i], data[i])) {
      zip_discard(za);
      return fail("cannot read " + files[i]);
    }
    zip_source_t* src = zip_source_buffer(za, data[i].data(), data[i].size(), 0);
    // A failed source leaves idx at -1, so one test covers both failures; names are stored marked
    // as UTF-8.
    const zip_int64_t idx = src ? zip_file_add(za, baseName(files[i]).c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0 || zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9) < 0 ||
        zip_file_set_mtime(za, zip_uint64_t(idx), kStamp, 0) < 0) {
      // The source is freed here only when adding it failed; once added, the archive owns it.
      if (src && idx < 0) zip_source_free(src);
      const std::string e = zip_strerror(za);
      zip_discard(za);
      return fail("cannot add " + files[i] + ": " + e);
    }
  }
  // zip_close does the compressing and writing; when it fails the archive stays open and must be
  // discarded.
  if (zip_close(za) < 0) {
    const std::string e = zip_strerror(za);
    zip_discard(za);
    return fail("cannot write " + out + ": " + e);
  }
  return 0;
}

// --- PNG --------------------------------------------------------------------------------

constexpr int kWidth = 176, kHeight = 208;

struct Rgb {
  double r, g, b;
};

// Linear blend with t held in [0, 1]: mixing {0,0,0} and {10,20,30} at 0.5 gives {5,10,15}, and at
// 1.7 gives the second colour.
Rgb mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// 0 outside, 1 inside, a one-pixel soft edge between.
double disc(double x, double y, double cx, double cy, double rx, double ry) {
  // The normalised radius minus 1, scaled by the smaller radius, is roughly the distance in pixels
  // from the edge. For rx = ry = 10, a point 10 away gives d = 0 and 0.5, a point 9.5 away gives
  // 1, and a point 10.5 away gives 0.
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  const double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * std::min(rx, ry);
  return std::clamp(0.5 - d, 0.0, 1.0);
}

// Colour of one pixel for a style. Any name other than the first three draws the paper style, and
// makePng refuses names outside its list before this is called.
Rgb pixel(const std::string& style, double x, double y) {
  const double u = x / (kWidth - 1), v = y / (kHeight - 1);
  if (style == "diqiu") {  // the earth over a night sky
    Rgb c = mix({10, 18, 48}, {28, 46, 96}, v);
    const double cx = 88, cy = 120, r = 62;
    const double inGlobe = disc(x, y, cx, cy, r, r);
    if (inGlobe > 0) {
      const double land = std::sin(x * 0.09) * std::cos(y * 0.07) + 0.6 * std::sin((x + y) * 0.05);
      Rgb globe = land > 0.55 ? Rgb{70, 140, 80} : Rgb{40, 110, 190};
      // Darkening grows with the distance from a point 20 left of and 22 above the centre.
      const double shade = std::hypot(x - (cx - 20), y - (cy - 22)) / (r * 1.6);
      globe = mix(globe, {8, 20, 50}, shade);
      c = mix(c, globe, inGlobe);
    }
    // The disc 4 pixels wider, minus the globe, leaves a ring around it that is tinted at half
    // strength.
    const double halo = disc(x, y, cx, cy, r + 4, r + 4) - inGlobe;
    return mix(c, {120, 170, 255}, halo * 0.5);
  }
  if (style == "meinv") {  // soft pink with a few petals
    Rgb c = mix({252, 226, 236}, {226, 214, 248}, (u + v) / 2);
    const double petals[][3] = {{40, 50, 22}, {140, 40, 16}, {120, 160, 26}, {30, 175, 14}, {95, 100, 10}};
    for (const auto& p : petals) c = mix(c, {246, 180, 206}, 0.6 * disc(x, y, p[0], p[1], p[2], p[2] * 0.7));
    return c;
  }
  if (style == "tianlan") {  // blue sky with two clouds
    Rgb c = mix({70, 140, 220}, {200, 228, 250}, v);
    const double clouds[][4] = {{50, 60, 34, 12}, {76, 54, 22, 14}, {130, 130, 30, 10}, {112, 126, 18, 11}};
    for (const auto& k : clouds) c = mix(c, {250, 252, 255}, 0.85 * disc(x, y, k[0], k[1], k[2], k[3]));
    return c;
  }
  // wenxin: warm paper with faint stripes
  Rgb c = mix({253, 240, 214}, {246, 222, 190}, v);
  // stripe swings between 0 and 1 with the row, and its strength fades from 0.25 at the left edge
  // to 0.125 at the right.
  const double stripe = 0.5 + 0.5 * std::sin(y * 0.35);
  return mix(c, {238, 210, 176}, 0.25 * stripe * (1 - u * 0.5));
}

// Big-endian, as every PNG integer is: 0x01020304 goes out as 01 02 03 04.
void putU32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The CRC covers the type and the body but not the length, as PNG requires.
void putChunk(std::vector<unsigned char>& out, const char type[4], const std::vector<unsigned char>& body) {
  putU32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  putU32(out, static_cast<uint32_t>(crc));
}

int makePng(const std::string& out, const std::string& style) {
  static const char* const styles[] = {"diqiu", "meinv", "tianlan", "wenxin"};
  if (std::find_if(std::begin(styles), std::end(styles), [&](const char* s) { return style == s; }) ==
      std::end(styles))
    return fail("unknown picture style " + style);

  // Rows filtered with "Up" (the first with "None"): smooth pictures compress well so.
  const size_t stride = kWidth * 3;
  // rows keeps the unfiltered pixels so that each row can subtract the one above; raw holds each
  // row as its filter byte followed by the filtered bytes.
  std::vector<unsigned char> rows(kHeight * stride), raw;
  raw.reserve(kHeight * (stride + 1));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = pixel(style, x, y);
      unsigned char* p = &rows[y * stride + x * 3];
      p[0] = static_cast<unsigned char>(std::lround(std::clamp(c.r, 0.0, 255.0)));
      p[1] = static_cast<unsigned char>(std::lround(std::clamp(c.g, 0.0, 255.0)));
      p[2] = static_cast<unsigned char>(std::lround(std::clamp(c.b, 0.0, 255.0)));
    }
    raw.push_back(y == 0 ? 0 : 2);
    for (size_t i = 0; i < stride; ++i) {
      const unsigned char above = y == 0 ? 0 : rows[(y - 1) * stride + i];
      // The subtraction wraps modulo 256, as the Up filter defines: 5 minus 250 stores 11.
      raw.push_back(static_cast<unsigned char>(rows[y * stride + i] - above));
    }
  }
  // compress2 needs room for the worst case, and then sets packedSize to the number of bytes it
  // wrote.
  uLongf packedSize = compressBound(raw.size());
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9) != Z_OK) return fail("deflate failed");
  packed.resize(packedSize);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> ihdr;
  putU32(ihdr, kWidth);
  putU32(ihdr, kHeight);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
  putChunk(png, "IHDR", ihdr);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", {});

  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  file.close();
  // The stream is checked after close, so a failure in the final flush is reported too.
  if (!file) return fail("cannot write " + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // ZIP time stamps are local times: fix the zone so that every build writes the same bytes.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The zip form needs at least one file, and the png form exactly one style.
  if (args.size() >= 3 && args[0] == "zip") return makeZip(args[1], {args.begin() + 2, args.end()});
  if (args.size() == 3 && args[0] == "png") return makePng(args[1], args[2]);
  return fail("usage: makedata zip <out.zip> <file>... | makedata png <out.png> <style>");
}
