// PNG decode benchmark: the pictures are made here with libpng's writer (several megapixels:
// RGB, RGBA, palette, grey, interlaced), then loaded from their files by our reader into its
// bitmap (as the programs load them), and decoded from memory to 8-bit RGBA by libpng (and by
// libspng and stb_image when built in). Prints time per picture and in total, our time over
// libpng's and over the fastest peer's, the peak heap of each decode beside the budget "decoded
// picture + compressed data", and the image data's inflation alone by zlib and by libdeflate.
//
//   build/bench/png_bench [--benchmark_repetitions=5]
#include "png/pngbitmap.h"
#include "png/stdpng.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <malloc.h>
#include <png.h>
#include <zlib.h>

#ifdef QELDA_HAVE_SPNG
#include <spng.h>
#endif
#ifdef QELDA_HAVE_STB
#include <stb_image.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

// --- Heap accounting: every malloc of the process (Qt, zlib, libpng included) ---

extern "C" void* __libc_malloc(size_t);
// The glibc entry points let the replacement allocator functions below reach the real allocator
// without calling themselves.
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
// Bytes held on the heap, as malloc_usable_size reports them, so each block counts with the
// allocator's rounding up.
std::atomic<long long> g_current{0};
// The highest value g_current has reached since run() last set it to the heap in use before a
// decode.
std::atomic<long long> g_peak{0};
// When compare_exchange_weak fails it reloads peak, so the loop ends once the stored peak is at
// least now, even if another thread raised it in between.
void grow(void* p) {
  if (!p) return;
  const long long now = g_current += (long long)malloc_usable_size(p);
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
// This must run before the block is released, while malloc_usable_size can still read its size.
void shrink(void* p) {
  if (p) g_current -= (long long)malloc_usable_size(p);
}
}  // namespace

extern "C" {
// Allocations by Qt, zlib, libpng and every decoder go through these definitions, so the peaks
// count all of them.
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  grow(p);
  return p;
}
void* calloc(size_t n, size_t s) {
  void* p = __libc_calloc(n, s);
  grow(p);
  return p;
}
// The old block is taken off first. If realloc fails with a nonzero size, the old block still
// stands and is counted again; with a zero size and a null result, nothing is counted.
void* realloc(void* old, size_t n) {
  shrink(old);
  void* p = __libc_realloc(old, n);
  grow(p ? p : (n ? old : nullptr));
  return p;
}
void free(void* p) {
  shrink(p);
  __libc_free(p);
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  grow(p);
  return p;
}
// aligned_alloc and posix_memalign go through memalign so their blocks are counted too.
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
  *out = memalign(a, n);
  return *out ? 0 : ENOMEM;
}
}

namespace {

// --- The pictures ---

// What a picture shows: a photograph-like field, a flat-coloured illustration with transparent
// parts (palette pictures), or a page of dark text on a light ground.
enum class Look { Photo, Illustration, Text };

// One test picture: its header values, the file in the temporary folder, and the byte copies that
// the in-memory decoders and the inflate-only runs read.
struct Picture {
  std::string name;
  // colorType holds libpng's PNG_COLOR_TYPE_ values; depth is bits per sample, 8, 16 or 4 in
  // main's list.
  int width, height, colorType;
  bool interlaced;
  int depth = 8;
  Look look = Look::Photo;
  QString path;
  qint64 fileBytes = 0;
  std::vector<unsigned char> file;     // the whole file
  // The IDAT payloads in file order, which together make one zlib stream.
  std::vector<unsigned char> packed;   // its image data, joined
  // The filtered scanlines with one filter byte per row, summed over all interlace passes; the
  // inflate runs size their output from it.
  size_t inflatedBytes = 0;            // what the image data inflates to
};

// Filled once in main before registration; the registered lambdas hold references into it, so it
// must not change size afterwards.
std::vector<Picture> g_pictures;
QTemporaryDir* g_dir = nullptr;

// A photograph-like field: smooth shapes, texture and a little noise.
int field(int x, int y, int channel, std::mt19937& rng) {
  const double fx = x / 240.0, fy = y / 180.0;
  double v = 128 + 70 * std::sin(fx * (1.3 + channel * 0.4) + std::cos(fy * 1.7)) +
             40 * std::cos((fx + fy) * (2.1 + channel)) + 20 * std::sin(x * 0.05) * std::cos(y * 0.07);
  // Blocks of 300×220 whose (x/300 + y/220) is a multiple of 5 get one flat value per channel; the
  // block at the origin has 40, 100, 160 for channels 0, 1, 2 before the noise.
  if (((x / 300) + (y / 220)) % 5 == 0) v = 40 + channel * 60;  // flat patches
  // Adds noise from -4 to 4. The generator is shared, so the noise depends on call order, which
  // writePng keeps fixed.
  v += int(rng() % 9) - 4;
  return std::clamp(int(v), 0, 255);
}

// The same field at 16 bits: the smooth value with fine detail in the low byte.
int field16(int x, int y, int channel, std::mt19937& rng) {
  // field draws from rng, and then this draws again for six random low bits; the position and
  // channel terms give the rest of the low byte.
  return field(x, y, channel, rng) * 256 + int((x * 37 + y * 11 + channel * 101 + rng() % 64) & 0xFF);
}

// Palette index of an illustration of 16 colours: flat regions with sharp edges; index 15 is
// transparent, 14 half transparent.
int illustration(int x, int y) {
  // Tiles of 400×300 with centred coordinates: a circle of radius 90 takes indexes 1..6, the cross
  // bands 7..9, every ninth 50-pixel diagonal 14, and the rest 15 on even tile rows or 10..13 on
  // odd ones. At (200,150) cx = cy = 0, which gives index 1.
  const int cx = x % 400 - 200, cy = y % 300 - 150;
  if (cx * cx + cy * cy < 90 * 90) return 1 + (x / 400 + y / 300) % 6;
  if (std::abs(cx) < 20 || std::abs(cy) < 12) return 7 + (x / 400) % 3;
  if ((x / 50 + y / 50) % 9 == 0) return 14;
  return (y / 300) % 2 == 0 ? 15 : 10 + (x / 800) % 4;
}

// Grey level of a text page: light ground, lines of dark "glyphs" with soft edges.
int textPage(int x, int y) {
  // Lines are 22 pixels high, with 16 rows of glyph and 6 of gap. Cells are 14 pixels wide, and
  // 8-pixel margins sit left and from x = 232, which on main's 240-wide page leaves 8 on the
  // right.
  const int line = y % 22, col = x % 14;
  if (x < 8 || x >= 232 || line >= 16) return 250;
  const int glyph = (x / 14 * 7 + y / 22 * 13) % 11;
  // Rows 3, 8 and 13 draw horizontal strokes that end at a glyph-dependent column; the other rows
  // draw one or two vertical strokes.
  const bool stroke = (line == 3 || line == 8 || line == 13) ? col > 1 && col < 12 - glyph % 3
                                                               : col == 2 + glyph % 4 || col == 9 - glyph % 5;
  if (stroke) return 20 + (glyph % 3) * 10;
  const bool edge = (line == 2 || line == 4 || line == 7 || line == 9) && col > 2 && col < 11;
  return edge ? 160 : 250;
}

// The generator is seeded with 7, so each run writes the same pixels and file sizes; compression
// and filtering are libpng's defaults.
void writePng(Picture& p) {
  p.path = g_dir->filePath(QString::fromStdString(p.name) + ".png");
  FILE* f = std::fopen(p.path.toLocal8Bit().constData(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.depth, p.colorType,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  // 16 colours, with tRNS making every entry opaque except 14 at alpha 128 and 15 at alpha 0.
  if (p.colorType == PNG_COLOR_TYPE_PALETTE && p.look == Look::Illustration) {
    for (int i = 0; i < 16; ++i)
      palette[size_t(i)] = {png_byte(i * 16 + 8), png_byte((i * 97) & 0xFF), png_byte(255 - i * 15)};
    png_set_PLTE(png, info, palette.data(), 16);
    png_byte alpha[16];
    std::fill(std::begin(alpha), std::end(alpha), png_byte(255));
    alpha[14] = 128;
    alpha[15] = 0;
    png_set_tRNS(png, info, alpha, 16, nullptr);
  } else if (p.colorType == PNG_COLOR_TYPE_PALETTE) {
    // The photo palette picture writes channel 0 of the field directly as its index, so all 256
    // entries are needed.
    for (int i = 0; i < 256; ++i)
      palette[size_t(i)] = {png_byte(i), png_byte((i * 7) & 0xFF), png_byte(255 - i)};
    png_set_PLTE(png, info, palette.data(), 256);
  }
  png_write_info(png, info);
  // Grey and palette are 1 sample per pixel.
  const int channels = p.colorType == PNG_COLOR_TYPE_RGB ? 3 : p.colorType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  // Bits are rounded up to whole bytes: 2400 wide RGB at 8 bits gives 7200, and 4-bit palette
  // gives (9600 + 7) / 8 = 1200.
  const size_t rowBytes = (size_t(p.width) * size_t(channels) * size_t(p.depth) + 7) / 8;
  std::vector<png_byte> image(rowBytes * size_t(p.height));
  std::mt19937 rng(7);
  for (int y = 0; y < p.height; ++y) {
    png_byte* row = &image[size_t(y) * rowBytes];
    for (int x = 0; x < p.width; ++x) {
      if (p.look == Look::Illustration) {
        const int v = illustration(x, y);  // 4-bit indexes, two to a byte
        // The even pixel sets the high nibble and clears the low one, and the odd pixel ORs into
        // the low nibble, so indexes 15 then 1 give 0xF1; this relies on x rising.
        row[x / 2] = png_byte(x % 2 ? row[x / 2] | v : v << 4);
        continue;
      }
      if (p.look == Look::Text) {
        row[x] = png_byte(textPage(x, y));
        continue;
      }
      // PNG stores 16-bit samples high byte first.
      if (p.depth == 16) {
        png_byte* px = row + size_t(x) * size_t(channels) * 2;
        for (int c = 0; c < channels; ++c) {
          const int v = field16(x, y, c, rng);
          px[2 * c] = png_byte(v >> 8);
          px[2 * c + 1] = png_byte(v);
        }
        continue;
      }
      png_byte* px = row + size_t(x) * size_t(channels);
      for (int c = 0; c < channels; ++c) px[c] = png_byte(field(x, y, c, rng));
      // Opaque on one 64-pixel diagonal band in three, and a (x + y) % 256 gradient elsewhere.
      if (channels == 4) px[3] = png_byte(((x / 64 + y / 64) % 3 == 0) ? 255 : (x + y) % 256);
    }
  }
  std::vector<png_bytep> rows(size_t(p.height));
  for (int y = 0; y < p.height; ++y) rows[size_t(y)] = &image[size_t(y) * rowBytes];
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  // The size is read after fclose, so every buffered byte is on disk.
  p.fileBytes = QFileInfo(p.path).size();
}

// The file in memory, its image data joined, and the size that data inflates to.
void readBack(Picture& p) {
  QFile in(p.path);
  in.open(QIODevice::ReadOnly);
  const QByteArray bytes = in.readAll();
  p.file.assign(bytes.begin(), bytes.end());
  // The walk starts after the 8-byte signature. Each chunk is 4 length bytes, 4 type bytes, the
  // data and a 4-byte CRC, hence the step of 12 + length.
  for (size_t pos = 8; pos + 12 <= p.file.size();) {
    // The chunk length is big-endian.
    const size_t length = (size_t(p.file[pos]) << 24) | (size_t(p.file[pos + 1]) << 16) |
                          (size_t(p.file[pos + 2]) << 8) | p.file[pos + 3];
    if (std::memcmp(&p.file[pos + 4], "IDAT", 4) == 0)
      p.packed.insert(p.packed.end(), &p.file[pos + 8], &p.file[pos + 8 + length]);
    pos += 12 + length;
  }
  const int channels = p.colorType == PNG_COLOR_TYPE_RGB ? 3 : p.colorType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  // Each row is its packed bytes plus one filter byte, and an empty pass has no rows at all.
  // 2400×1600 RGB at 8 bits gives 1600 × 7201 = 11,521,600.
  auto rows = [&](size_t w, size_t h) { return w && h ? h * ((w * size_t(channels) * size_t(p.depth) + 7) / 8 + 1) : 0; };
  if (!p.interlaced) {
    p.inflatedBytes = rows(size_t(p.width), size_t(p.height));
  } else {
    // Per Adam7 pass: start column, start row, column step and row step, with counts rounded up.
    // Width 2400 in pass 2 (start 4, step 8) gives (2400 - 4 + 7) / 8 = 299 columns.
    const int cs[7] = {0, 4, 0, 2, 0, 1, 0}, rs[7] = {0, 0, 4, 0, 2, 0, 1}, cstep[7] = {8, 8, 4, 4, 2, 2, 1},
              rstep[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int i = 0; i < 7; ++i)
      p.inflatedBytes += rows(size_t(std::max(0, (p.width - cs[i] + cstep[i] - 1) / cstep[i])),
                              size_t(std::max(0, (p.height - rs[i] + rstep[i] - 1) / rstep[i])));
  }
}

// --- The decoders ---

qint64 decodeOurs(const Picture& p, qint32 style) {
  // Loads from the file path as the programs do; the bitmap's imageSize feeds the budget column,
  // and -1 marks a failed load.
  qelda::PngReader reader;
  reader.setTransparentStyle(style);
  if (!reader.loadFile(p.path, true, false, 255)) return -1;
  return reader.handle()->imageSize();
}

// The cursor over the in-memory file that libpng receives as its io pointer.
struct MemoryReader {
  const unsigned char* data;
  size_t size;
  size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* m = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // at never passes size, so size - at does not wrap; a request past the end goes to png_error
  // instead of reading beyond the buffer.
  if (n > m->size - m->at) png_error(png, "read past the end");
  std::memcpy(out, m->data + m->at, n);
  m->at += n;
}

qint64 decodeLibpng(const Picture& p) {
  MemoryReader reader{p.file.data(), p.file.size()};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &reader, readFromMemory);
  png_read_info(png, info);
  // These together give 8-bit RGBA: expand turns palette and low-depth grey into 8 bits and tRNS
  // into alpha, strip_16 keeps each sample's high byte, gray_to_rgb spreads grey, and add_alpha
  // appends opaque alpha where none exists.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // This makes png_read_image run all seven passes of an interlaced picture into the full rows.
  const int passes = png_set_interlace_handling(png);
  (void)passes;
  // Applies the transforms, so the width and height read next describe the output.
  png_read_update_info(png, info);
  const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // 4 bytes per pixel: 2400×1600 gives 15,360,000 bytes.
  std::vector<png_byte> rgba(w * h * 4);
  std::vector<png_bytep> rows(h);
  for (size_t y = 0; y < h; ++y) rows[y] = &rgba[y * w * 4];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // Keeps the compiler from discarding the decoded pixels.
  benchmark::DoNotOptimize(rgba.data());
  return qint64(rgba.size());
}

#ifdef QELDA_HAVE_SPNG
qint64 decodeSpng(const Picture& p) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, p.file.data(), p.file.size());
  size_t size = 0;
  // The RGBA8 size is asked for before allocating. SPNG_DECODE_TRNS applies tRNS as alpha, as
  // libpng's expand does.
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<unsigned char> out(size);
  const int err = spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  spng_ctx_free(ctx);
  benchmark::DoNotOptimize(out.data());
  return err ? -1 : qint64(size);
}
#endif

#ifdef QELDA_HAVE_STB
qint64 decodeStb(const Picture& p) {
  int w = 0, h = 0, n = 0;
  // Asks for 4 components; stb's own buffer is freed, and the output size is rebuilt from w and h.
  unsigned char* data = stbi_load_from_memory(p.file.data(), int(p.file.size()), &w, &h, &n, 4);
  if (!data) return -1;
  stbi_image_free(data);
  return qint64(w) * h * 4;
}
#endif

// The image data alone, inflated into a buffer of the size the header gives.
qint64 inflateZlib(const Picture& p) {
  // Any result other than Z_OK counts as a failure, a buffer too small included.
  std::vector<unsigned char> out(p.inflatedBytes);
  uLongf size = uLongf(out.size());
  if (uncompress(out.data(), &size, p.packed.data(), uLong(p.packed.size())) != Z_OK) return -1;
  benchmark::DoNotOptimize(out.data());
  return qint64(size);
}

qint64 inflateLibdeflate(const Picture& p) {
  // Allocated on the first call and kept, so only the first iteration's peak includes it.
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<unsigned char> out(p.inflatedBytes);
  size_t size = 0;
  if (libdeflate_zlib_decompress(d, p.packed.data(), p.packed.size(), out.data(), out.size(), &size) != 0) return -1;
  benchmark::DoNotOptimize(out.data());
  return qint64(size);
}

// --- Runs and the summary ---

struct Result {
  // ms comes from SummaryReporter's CPU time; peakMB and budgetMB come from run().
  double ms = 0;
  double peakMB = 0;
  double budgetMB = 0;
};
std::map<std::string, std::map<std::string, Result>> g_results;  // picture → decoder → result

// Each iteration sets the peak to the heap in use just before the decode, so peak minus base is
// the most extra heap the decode held at once, including what it freed before returning; the
// largest over iterations is kept.
template <typename Decode>
void run(benchmark::State& state, const Picture& p, const std::string& decoder, Decode decode) {
  long long peak = 0;
  qint64 output = 0;
  for (auto _ : state) {
    const long long base = g_current.load();
    g_peak = base;
    output = decode();
    peak = std::max(peak, g_peak.load() - base);
  }
  // Only the last iteration's output is checked.
  if (output < 0) {
    state.SkipWithError("decode failed");
    return;
  }
  const double mb = 1024.0 * 1024.0;
  state.counters["peak_MB"] = double(peak) / mb;
  // Decoded size plus file size: a 2400×1600 RGBA output of 15,360,000 bytes is about 14.6 MB
  // before the file is added.
  state.counters["budget_MB"] = double(output + p.fileBytes) / mb;
  // kIsIterationInvariantRate multiplies by the iterations and divides by the time, which gives
  // megapixels per second.
  state.counters["Mpx/s"] = benchmark::Counter(double(p.width) * p.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  // The same map entry later gets its ms from SummaryReporter, matched by the picture and decoder
  // parts of the benchmark name.
  g_results[p.name][decoder].peakMB = double(peak) / mb;
  g_results[p.name][decoder].budgetMB = double(output + p.fileBytes) / mb;
}

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // With repetitions, only the median aggregate is kept and the individual repetitions are
      // skipped; without them, the single iteration run is used.
      if (r.error_occurred || (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")) continue;
      if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
      const std::string name = r.run_name.function_name;  // picture/decoder
      const auto slash = name.find('/');
      // The time is in the registered unit, milliseconds here. Decoder names hold commas and
      // spaces but no slash, so the first slash splits the name.
      g_results[name.substr(0, slash)][name.substr(slash + 1)].ms = r.GetAdjustedCPUTime();
    }
  }
};

void printSummary() {
  const std::vector<std::string> peers = {"libpng", "spng", "stb"};
  std::printf("\n%-14s %9s %9s %9s %9s  %11s %9s  %13s %13s\n", "picture", "ours ms", "libpng ms", "spng ms",
              "stb ms", "ours/libpng", "ours/best", "ours peak MB", "budget MB");
  std::map<std::string, double> total;
  // A decoder not built in, or one that failed, reads as 0.
  auto ms = [](std::map<std::string, Result>& r, const std::string& d) { return r.count(d) ? r[d].ms : 0.0; };
  // The fastest peer on a picture.
  auto best = [&](std::map<std::string, Result>& r) {
    // 0 means no peer has a time yet; peers without a time are passed over, so an absent spng or
    // stb never counts as fastest.
    double b = 0;
    for (const auto& d : peers)
      if (ms(r, d) > 0 && (b == 0 || ms(r, d) < b)) b = ms(r, d);
    return b;
  };
  // Sums each picture's fastest peer, which can be a different peer on each picture.
  double totalBest = 0;
  for (const Picture& p : g_pictures) {
    auto& r = g_results[p.name];
    total["ours"] += ms(r, "ours");
    for (const auto& d : peers) total[d] += ms(r, d);
    totalBest += best(r);
    std::printf("%-14s %9.3f %9.3f %9.3f %9.3f  %11.2f %9.2f  %13.1f %13.1f\n", p.name.c_str(), ms(r, "ours"),
                ms(r, "libpng"), ms(r, "spng"), ms(r, "stb"), ms(r, "ours") / ms(r, "libpng"), ms(r, "ours") / best(r),
                r["ours"].peakMB, r["ours"].budgetMB);
    // Only the RGBA picture is registered with this variant.
    if (r.count("ours, alpha kept"))
      std::printf("%-14s %9.3f %9s %9s %9s  %11.2f %9.2f  %13.1f %13.1f\n", "  alpha kept", ms(r, "ours, alpha kept"),
                  "", "", "", ms(r, "ours, alpha kept") / ms(r, "libpng"), ms(r, "ours, alpha kept") / best(r),
                  r["ours, alpha kept"].peakMB, r["ours, alpha kept"].budgetMB);
  }
  std::printf("%-14s %9.3f %9.3f %9.3f %9.3f  %11.2f %9.2f\n", "total", total["ours"], total["libpng"], total["spng"],
              total["stb"], total["ours"] / total["libpng"], total["ours"] / totalBest);

  // The last column sets the inflation alone against our full decode.
  std::printf("\n%-14s %9s %13s %17s %15s\n", "inflate only", "zlib ms", "libdeflate ms", "libdeflate/zlib",
              "libdeflate/ours");
  for (const Picture& p : g_pictures) {
    auto& r = g_results[p.name];
    std::printf("%-14s %9.3f %13.3f %17.2f %15.2f\n", p.name.c_str(), ms(r, "zlib inflate"), ms(r, "libdeflate inflate"),
                ms(r, "libdeflate inflate") / ms(r, "zlib inflate"), ms(r, "libdeflate inflate") / ms(r, "ours"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // PNG_BENCH_KEEP=<folder> keeps the pictures there (otherwise a temporary folder).
  QTemporaryDir dir(qEnvironmentVariableIsSet("PNG_BENCH_KEEP") ? qEnvironmentVariable("PNG_BENCH_KEEP") + "/pngbench-XXXXXX"
                                                                : QDir::tempPath() + "/pngbench-XXXXXX");
  // Auto-removal is off only when PNG_BENCH_KEEP is set, so kept pictures stay after the run.
  dir.setAutoRemove(!qEnvironmentVariableIsSet("PNG_BENCH_KEEP"));
  g_dir = &dir;
  g_pictures = {
      {"rgb", 2400, 1600, PNG_COLOR_TYPE_RGB, false, 8, Look::Photo, {}, 0, {}, {}, 0},
      {"rgba", 2400, 1600, PNG_COLOR_TYPE_RGBA, false, 8, Look::Photo, {}, 0, {}, {}, 0},
      {"palette", 2400, 1600, PNG_COLOR_TYPE_PALETTE, false, 8, Look::Photo, {}, 0, {}, {}, 0},
      {"grey", 2400, 1600, PNG_COLOR_TYPE_GRAY, false, 8, Look::Photo, {}, 0, {}, {}, 0},
      {"interlaced", 2400, 1600, PNG_COLOR_TYPE_RGB, true, 8, Look::Photo, {}, 0, {}, {}, 0},
      {"rgb16", 2400, 1600, PNG_COLOR_TYPE_RGB, false, 16, Look::Photo, {}, 0, {}, {}, 0},
      {"palette4trns", 2400, 1600, PNG_COLOR_TYPE_PALETTE, false, 4, Look::Illustration, {}, 0, {}, {}, 0},
      {"textpage", 240, 320, PNG_COLOR_TYPE_GRAY, false, 8, Look::Text, {}, 0, {}, {}, 0},
  };
  // Every picture is written and read back before registration, so the timed runs write no files.
  for (Picture& p : g_pictures) {
    writePng(p);
    readBack(p);
    std::printf("%-12s %dx%d, %d-bit, %.3f MB file\n", p.name.c_str(), p.width, p.height, p.depth,
                p.fileBytes / 1048576.0);
  }
  for (const Picture& p : g_pictures) {
    auto add = [&](const std::string& decoder, auto decode) {
      // The registered lambda holds p by reference into g_pictures and copies the decoder name and
      // the decode callable.
      benchmark::RegisterBenchmark((p.name + "/" + decoder).c_str(),
                                   [&p, decoder, decode](benchmark::State& s) { run(s, p, decoder, decode); })
          ->Unit(benchmark::kMillisecond);
    };
    add("ours", [&p] { return decodeOurs(p, 0); });
    if (p.colorType == PNG_COLOR_TYPE_RGBA) add("ours, alpha kept", [&p] { return decodeOurs(p, -1); });
    add("libpng", [&p] { return decodeLibpng(p); });
#ifdef QELDA_HAVE_SPNG
    add("spng", [&p] { return decodeSpng(p); });
#endif
#ifdef QELDA_HAVE_STB
    add("stb", [&p] { return decodeStb(p); });
#endif
    add("zlib inflate", [&p] { return inflateZlib(p); });
    add("libdeflate inflate", [&p] { return inflateLibdeflate(p); });
  }
  // Parses the benchmark flags, such as --benchmark_repetitions, after registration.
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Runs after every benchmark has reported, when g_results is complete.
  printSummary();
  benchmark::Shutdown();
  return 0;
}
