// Loading a PNG file: the chunk walk, the chunk parsers and the steps of a load.
#include "pngreader_p.h"

#include "common/desktop.h"

#include <QCoreApplication>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qelda {
namespace {

// Compared with the first 8 bytes of the source in load; any difference rejects the file before
// any chunk is read.
constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Text chunks kept for the comments, in all; later ones are dropped as damaged.
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;
// Pieces in which chunk data is read for its checksum.
constexpr qint64 kPiece = 64 * 1024;
// Most image data joined in memory while the chunks are walked.
constexpr qint64 kMaxJoined = 256 * 1024 * 1024;

// Message texts shared by several failure paths; load shows them through showMessage, with
// kInvalidPng or kInvalidFormat as the title.
const QString kInvalidPng = QStringLiteral("Invalid PNG Format");
const QString kInvalidFormat = QStringLiteral("Invalid Format");
const QString kBadHeader = QStringLiteral("Corrupted Image Header. Cannot continue.");
const QString kTooLarge = QStringLiteral("Image is too large to process. Cannot continue.");
const QString kBadPalette = QStringLiteral("Invalid Palette. Cannot continue.");

// Reads four bytes as a big-endian unsigned number, the byte order of chunk lengths, checksums and
// header fields; for example, 00 00 00 0D gives 13.
quint32 be32(const std::uint8_t* p) {
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// Compares exactly four bytes, so `type` needs no terminating zero, but `name` must have at least
// four characters.
bool isType(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The bit depths the PNG format allows for a colour type.
bool depthAllowed(int colorType, int depth) {
  // Colour types 1, 5 and above 6 reach the default and are refused; for example, type 3 with
  // depth 16 is false.
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Restores a consistent object when an event handler throws through a load.
struct LoadGuard {
  PngReaderState& s;
  bool armed = true;
  // While armed, leaving the scope by return or by exception clears the image and the state bits;
  // load disarms it only after a successful decode, so every failure after it is armed relies on
  // this reset.
  ~LoadGuard() {
    if (armed) {
      s.resetImage();
      s.stateWord = 0;
    }
  }
};

}  // namespace

// --- Byte sources ---

bool FileSource::readAt(qint64 offset, std::uint8_t* into, qint64 n) {
  // Reads mostly continue where the last one ended: seek only when they do not.
  if (!file_.isOpen() || (file_.pos() != offset && !file_.seek(offset))) return false;
  // QFile::read may return fewer bytes than asked, so it loops; a result of zero or less fails the
  // whole read.
  qint64 done = 0;
  while (done < n) {
    const qint64 got = file_.read(reinterpret_cast<char*>(into) + done, n - done);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

const std::uint8_t* FileSource::fetch(qint64 offset, qint64 n) {
  // Written as `offset > size_ - n` so that `offset + n` is never computed and cannot overflow.
  if (offset < 0 || n < 0 || offset > size_ - n) return nullptr;
  // A range that lies wholly inside the bytes last loaded is served without a system call.
  if (offset >= windowStart_ && offset + n <= windowStart_ + windowLength_)
    return window_.get() + (offset - windowStart_);
  // Small requests load a new window that starts at `offset` and is filled as far as the file
  // allows, so later fetches at higher offsets usually hit it.
  if (n <= kWindow) {
    if (!window_) {
      // Allocated once, on first use, and never larger than the file, so a small file gets a small
      // buffer.
      windowCapacity_ = std::min(kWindow, size_);
      window_.reset(new std::uint8_t[static_cast<size_t>(windowCapacity_)]);
    }
    const qint64 length = std::min(windowCapacity_, size_ - offset);
    // Zeroed before the read, so a failed read leaves no window claiming bytes it does not hold.
    windowLength_ = 0;
    if (!readAt(offset, window_.get(), length)) return nullptr;
    windowStart_ = offset;
    windowLength_ = length;
    return window_.get();
  }
  // Requests larger than the window go to a separate vector, resized each time; its pointer lasts
  // only until the next fetch, as ByteSource promises.
  large_.resize(static_cast<size_t>(n));
  return readAt(offset, large_.data(), n) ? large_.data() : nullptr;
}

// --- The load ---

void PngReaderState::showMessage(const QString& text, const QString& title) const {
  // QPointer::data() gives null once the parent widget is gone, so the message is then shown
  // without a parent.
  desktop().message(messageParent.data(), text, title, Buttons::Ok, Icon::Warning);
}

void PngReaderState::resetImage() {
  // Every value a walk or load sets goes back to its start, and transKey, bkgdColor and backColor
  // return to -1, the "none" that the code tests with `>= 0`.
  textRecords.clear();
  paletteBytes.clear();
  transBytes.clear();
  timeBytes.clear();
  chrmValues.clear();
  physValues.clear();
  offsValues.clear();
  srgbValue = 0;
  gammaValue = 0;
  if (bitmap) bitmap->freeDIB();
  stateWord = 0;
  transKey = -1;
  bkgdColor = -1;
  backColor = -1;
  ihdrSeen = false;
  imageData = {};
  joinedData = {};
  joinGivenUp = false;
  expectedSize = 0;
}

void PngReaderState::raiseProgress(int percentage) {
  // The progress handler is optional; without one, nothing is reported.
  if (q->onProgress) q->onProgress(percentage);
}

// Steps, in order: check the signature, walk the chunks, check the palette, ask the handler for a
// destination, settle the display mode, make the bitmap and maybe a back buffer, decode, then
// flatten or render; each failure shows one message and returns false.
bool PngReaderState::load(ByteSource& source, bool validateAllData, bool make32Bit, quint8 alphaBlendValue) {
  // The joined image data lives for one load, whatever its end.
  struct JoinedRelease {
    PngReaderState& s;
    // Runs on every way out of load, exceptions included, so the joined copy never outlives one
    // load.
    ~JoinedRelease() {
      s.joinedData = {};
      s.joinGivenUp = false;
    }
  } joinedRelease{*this};
  // The signature, and more than 56 bytes (the least a PNG file with its critical chunks has).
  const std::uint8_t* head = source.size() > 56 ? source.fetch(0, 8) : nullptr;
  if (!head || std::memcmp(head, kSignature, 8) != 0) {
    source.close();
    showMessage(QStringLiteral("This is not a valid PNG file"), kInvalidFormat);
    return false;
  }

  QString error;
  // The walk fills the header fields, the ancillary values, the text records and the spans of
  // image data.
  const WalkEnd end = walkChunks(source, validateAllData, &error);
  if (end == WalkEnd::Corrupted) {
    source.close();
    showMessage(QStringLiteral("This PNG file is corrupted"), QStringLiteral("Corrupted File"));
    return false;
  }
  // An empty imageData means that IEND came before any IDAT chunk.
  if (end == WalkEnd::Failed || imageData.empty()) {
    if (error.isEmpty()) error = QStringLiteral("No image data found. Cannot continue.");
  } else if (colorType == 3) {
    // A palette picture needs a palette its indexes can use.
    const qint64 entries = paletteBytes.size() / 3;
    // For example, depth 2 allows at most 4 entries, so a 15-byte PLTE (5 entries) is refused, and
    // a missing PLTE gives 0 entries.
    if (entries == 0 || entries > (qint64(1) << bitDepth)) error = kBadPalette;
  }
  if (!error.isEmpty()) {
    source.close();
    showMessage(error, kInvalidPng);
    // The guard is not yet armed, so this path resets the image itself.
    resetImage();
    return false;
  }

  LoadGuard guard{*this};
  stateWord = kLoading;
  raiseProgress(0);

  PaintTarget target;
  target.alpha = alphaBlendValue;
  // The handler learns the size, the bKGD colour and whether the picture is transparent and
  // interlaced; the testOnly call changes no state and only judges whether progression is
  // worthwhile.
  if (progressiveMode < 4 && q->onProgessiveDisplay) {
    PngProgressiveDisplay e;
    e.width = imageWidth;
    e.height = imageHeight;
    e.winBkgColor = bkgdColor;
    e.alphaPng = colorType == 4 || colorType == 6 || transKey >= 0;
    e.isInterlaced = interlaceMethod == 1;
    e.useProgression = resolveDisplayMode(nullptr, nullptr, true);
    q->onProgessiveDisplay(e);
    target.dc = e.destinationDC;
    target.window = e.destinationHwnd;
    target.x = e.x;
    target.y = e.y;
  }
  // Assigns stateWord afresh and may set backColor, so kNeed32Bit must be added after it, not
  // before.
  resolveDisplayMode(target.dc, target.window, false);
  if (alphaBlendValue < 255 || make32Bit) stateWord |= kNeed32Bit;
  const PixelFormat format = pixelFormat();
  // A 4-bit bitmap of 2-bit data with no PLTE gets a fixed four-entry palette.
  if (format.bitmapBits == 4 && bitDepth == 2 && paletteBytes.isEmpty())
    paletteBytes = QByteArray::fromHex("000000555555aaaaaaffffff");

  // Without painting during the load, a picture to flatten is flattened as it is decoded.
  const bool flatten = backColor >= 0 && format.bitmapBits == 32 && (stateWord & kNoProgressivePaint);
  // Replaces any bitmap left by an earlier load.
  bitmap = std::make_unique<PngBitmap>();
  bool made = false;
  try {
    made = bitmap->createDIB(flatten ? 24 : format.bitmapBits, imageWidth, imageHeight, paletteBytes);
  } catch (const std::bad_alloc&) {
    made = false;
  }
  if (!made) {
    source.close();
    showMessage(QStringLiteral("Resources may be too low, cannot create necessary drawing objects."),
                QCoreApplication::applicationName());
    return false;
  }

  // A back buffer is made for a later flatten, or for painting a 32-bit or interlaced picture
  // while it loads; failing to make one only turns progressive painting off.
  if (!flatten && (backColor >= 0 || (!(stateWord & kNoProgressivePaint) &&
                                       (format.bitmapBits == 32 || interlaceMethod != 0)))) {
    if (!bitmap->createBackBuffer(target.dc, target.x, target.y, interlaceMethod != 0, backColor))
      stateWord |= kNoProgressivePaint;
  }

  // Starts as BadPixels, so an allocation failure inside decode reports unreadable data.
  DecodeResult result = DecodeResult::BadPixels;
  try {
    result = decode(source, target, flatten);
  } catch (const std::bad_alloc&) {
    result = DecodeResult::BadPixels;
  }
  // Closed once decode ends, whatever its result.
  source.close();
  if (result != DecodeResult::Ok) {
    showMessage(result == DecodeResult::BadCompression
                    ? QStringLiteral("This PNG file is not compressed correctly.")
                    : QStringLiteral("Failed to properly read PNG image data."),
                kInvalidFormat);
    return false;  // the guard resets
  }

  // The flatten that was not done while decoding happens here, at the load's constant opacity.
  if (backColor >= 0 && !flatten) bitmap->flattenAlpha(alphaBlendValue);
  if (target.dc && target.window) {
    stateWord &= ~kDecoding;
    // The whole picture is drawn once, at the end, only when nothing was painted during the load
    // or no display mode was set.
    if ((stateWord & kNoProgressivePaint) || !(stateWord & kDisplayModeBits))
      bitmap->render(target.dc, target.x, target.y, imageWidth, imageHeight, 0, 0, imageWidth,
                     imageHeight, nullptr, alphaBlendValue, target.window);
  }
  // Disarmed so that the decoded bitmap and the ancillary values survive for later queries.
  guard.armed = false;
  if (noOwnDC) bitmap->setOwnDC(false);
  stateWord = 0;
  // The spans are offsets into a source that is now closed, so they are dropped.
  imageData = {};
  return true;
}

// --- The chunk walk ---

PngReaderState::WalkEnd PngReaderState::walkChunks(ByteSource& source, bool validateAllData,
                                                   QString* error) {
  // Each turn reads an 8-byte header (length, type), then the 4-byte checksum after the data, and
  // moves `pos` to the next chunk; it returns End at IEND, Corrupted when a chunk runs past the
  // file or cannot be read, and Failed with a message.
  const qint64 fileSize = source.size();
  qint64 pos = 8;
  for (;;) {
    // 12 bytes is the smallest chunk: length, type and checksum with no data.
    if (pos + 12 > fileSize) return WalkEnd::Corrupted;
    const std::uint8_t* header = source.fetch(pos, 8);
    if (!header) return WalkEnd::Corrupted;
    // A 32-bit length held in a qint64, so `pos + 12 + length` cannot overflow.
    const qint64 length = be32(header);
    char type[4];
    std::memcpy(type, header + 4, 4);
    // For example, a 100-byte file with a chunk at 33 of length 60 needs 33 + 12 + 60 = 105 bytes
    // and is Corrupted.
    if (pos + 12 + length > fileSize) return WalkEnd::Corrupted;
    const qint64 dataPos = pos + 8;
    const std::uint8_t* crcBytes = source.fetch(dataPos + length, 4);
    if (!crcBytes) return WalkEnd::Corrupted;
    const quint32 storedCrc = be32(crcBytes);
    // Advanced before the type is handled, so every `continue` below moves on to the next chunk.
    pos = dataPos + length + 4;

    const bool isIHDR = isType(type, "IHDR");
    if (!ihdrSeen && !isIHDR) {
      *error = kBadHeader;  // the header must come first
      return WalkEnd::Failed;
    }
    // A shorter header would make parseIHDR read past the chunk's 13 fetched bytes.
    if (isIHDR && length < 13) {
      *error = kBadHeader;
      return WalkEnd::Failed;
    }
    // Empty chunks skip the checksum; an empty IEND ends the walk, and any other empty chunk is
    // passed over.
    if (length == 0) {
      if (isType(type, "IEND")) return WalkEnd::End;
      continue;
    }

    // The checksum over the type and all the data, read in pieces (and given to `join`).
    auto crcMatches = [&](std::vector<std::uint8_t>* join = nullptr) -> bool {
      // The checksum covers the four type bytes first, then the data in pieces of at most 64 KiB;
      // each piece is used before the next fetch, because a fetched pointer lasts only until the
      // next call.
      std::uint32_t crc = libdeflate_crc32(0, type, 4);
      for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(kPiece, length - done);
        const std::uint8_t* piece = source.fetch(dataPos + done, n);
        if (!piece) return false;
        crc = libdeflate_crc32(crc, piece, static_cast<size_t>(n));
        // The image data is copied in the same pass that checks it, so a file source reads it
        // once.
        if (join) join->insert(join->end(), piece, piece + n);
        done += n;
      }
      return crc == storedCrc;
    };
    // The first bytes of the data, as many as a parser reads (at most `most`).
    auto head = [&](qint64 most) { return source.fetch(dataPos, std::min(length, most)); };

    // Nothing stops a second IHDR, which is checked and parsed again over the first.
    if (isIHDR) {
      if (!crcMatches()) {
        *error = QStringLiteral("Corrupted Image Header (bad CRC). Cannot continue.");
        return WalkEnd::Failed;
      }
      const std::uint8_t* data = head(13);
      if (!data) return WalkEnd::Corrupted;
      *error = parseIHDR(data);
      if (!error->isEmpty()) return WalkEnd::Failed;
      ihdrSeen = true;
    } else if (isType(type, "PLTE")) {
      // PLTE is ignored, unread, for grey pictures.
      if (colorType == 0 || colorType == 4) continue;
      if (!crcMatches()) {
        *error = QStringLiteral("Invalid Palette (bad CRC). Cannot continue.");
        return WalkEnd::Failed;
      }
      // For example, 768 bytes (256 entries) passes, while 769 or 770 bytes fails.
      if (length % 3 != 0 || length > 3 * 256) {
        *error = kBadPalette;
        return WalkEnd::Failed;
      }
      const std::uint8_t* data = head(length);
      if (!data) return WalkEnd::Corrupted;
      *error = parsePLTE(data, length);
      if (!error->isEmpty()) return WalkEnd::Failed;
    } else if (isType(type, "IDAT")) {
      // A file's image data is kept as it is read, so that it is inflated from memory in one go.
      if (!source.keepsBytes() && !joinGivenUp && qint64(joinedData.size()) + length > kMaxJoined) {
        joinedData = {};
        joinGivenUp = true;
      }
      // Reserved once, at the first IDAT: the bytes left in the file, capped at kMaxJoined, so the
      // vector never grows by copying.
      if (!source.keepsBytes() && !joinGivenUp && joinedData.capacity() == 0) {
        // Room for all the image data the rest of the file can hold, so that it is copied once.
        try {
          joinedData.reserve(static_cast<size_t>(std::min(fileSize - dataPos, kMaxJoined)));
        } catch (const std::bad_alloc&) {
          joinGivenUp = true;
        }
      }
      bool matches = false;
      try {
        // A memory source keeps its bytes, so it is never copied.
        matches = crcMatches(source.keepsBytes() || joinGivenUp ? nullptr : &joinedData);
      } catch (const std::bad_alloc&) {
        // When copying runs out of memory, the join is dropped and the checksum is taken again
        // without it.
        joinedData = {};
        joinGivenUp = true;
        matches = crcMatches();
      }
      if (!matches) {
        *error = QStringLiteral("Corrupted Image Data (bad CRC). Cannot continue.");
        return WalkEnd::Failed;
      }
      try {
        // The spans stay in file order, one per IDAT.
        imageData.push_back({dataPos, length});
      } catch (const std::bad_alloc&) {
        *error = QStringLiteral("Failed to extract image data. Cannot continue.");
        return WalkEnd::Failed;
      }
    } else if (isType(type, "tRNS")) {
      // A tRNS with a bad checksum, or in a picture with an alpha channel, is dropped silently.
      if (colorType == 4 || colorType == 6 || !crcMatches()) continue;
      if (const std::uint8_t* data = head(256)) parseTRNS(data, std::min<qint64>(length, 256));
    } else if (isType(type, "IEND")) {
      return WalkEnd::End;
    } else {
      using Parser = void (PngReaderState::*)(const std::uint8_t*, qint64);
      // For each chunk type, its parser and the most bytes that parser reads, so `head` fetches no
      // more than is needed while the true length still reaches the parser's tests.
      static const struct {
        const char* type;
        Parser parse;
        qint64 reads;
      } kAncillary[] = {
          {"bKGD", &PngReaderState::parseBKGD, 6},  {"tIME", &PngReaderState::parseTIME, 7},
          {"gAMA", &PngReaderState::parseGAMA, 4},  {"cHRM", &PngReaderState::parseCHRM, 32},
          {"pHYs", &PngReaderState::parsePHYS, 9},  {"oFFs", &PngReaderState::parseOFFS, 9},
          {"sRGB", &PngReaderState::parseSRGB, 1},
      };
      const bool text = isType(type, "tEXt") || isType(type, "zTXt");
      const auto* entry = std::find_if(std::begin(kAncillary), std::end(kAncillary),
                                       [&](const auto& e) { return isType(type, e.type); });
      // Chunks not in the table are skipped without a checksum test.
      if (!text && entry == std::end(kAncillary)) continue;  // a chunk we do not read
      // Without validateAllData these chunks are used unchecked.
      if (validateAllData && !crcMatches()) continue;         // damaged: dropped silently
      if (text) {
        // Each record's 8-byte prefix counts toward the limit; a chunk that would pass it is
        // dropped, but a smaller one after it may still fit.
        if (textRecords.size() + 8 + length > kMaxTextBytes) continue;
        if (const std::uint8_t* data = head(length)) parseText(type, data, length);
      } else {
        // Only the length tests of the parsers look at `length`; the data read is bounded.
        if (const std::uint8_t* data = head(entry->reads)) (this->*entry->parse)(data, length);
      }
    }
  }
}

QString PngReaderState::parseIHDR(const std::uint8_t* data) {
  // Zeroed first, so a refused header leaves no expected size.
  expectedSize = 0;
  imageWidth = static_cast<qint32>(be32(data));
  imageHeight = static_cast<qint32>(be32(data + 4));
  // Read as signed: a value with its top bit set becomes negative and is refused, as zero is.
  if (imageWidth < 1 || imageHeight < 1) return kBadHeader;
  if (data[10] != 0) return QStringLiteral("Invalid Compression Flag in Header. Cannot continue.");
  if (data[11] != 0) return QStringLiteral("Invalid Filter Flag in Header. Cannot continue.");
  bitDepth = data[8];
  if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
    return QStringLiteral("Invalid Bit Depth Flag in Header. Cannot continue.");
  colorType = data[9];
  if (colorType != 0 && colorType != 2 && colorType != 3 && colorType != 4 && colorType != 6)
    return QStringLiteral("Invalid Color Type Flag in Header. Cannot continue.");
  // A depth the format does not allow for the colour type is refused like a wrong depth.
  if (!depthAllowed(colorType, bitDepth))
    return QStringLiteral("Invalid Bit Depth Flag in Header. Cannot continue.");
  interlaceMethod = data[12];
  if (interlaceMethod >= 2) return QStringLiteral("Invalid Interlacing Flag in Header. Cannot continue.");
  // The byte size of a 32-bit bitmap of the picture must fit, and so must the image data.
  if (qint64(imageWidth) * 32 + 31 > kMaxSize) return kTooLarge;
  if (PngBitmap::scanlineBytes(32, imageWidth) * imageHeight > kMaxSize) return kTooLarge;
  // inflatedSize gives 0 when the total is too large, so this is refused as too large.
  expectedSize = inflatedSize();
  if (expectedSize == 0) return kTooLarge;
  return {};
}

// Each row holds one filter byte and its packed pixels; for example, pngBits 24, width 10 and
// height 2 give 2 × (30 + 1) = 62 bytes.
qint64 PngReaderState::inflatedSize() const {
  const int bits = pixelFormat().pngBits;
  qint64 total = 0;
  if (interlaceMethod == 0) {
    total = imageHeight * (rowBytes(imageWidth, bits) + 1);
  } else {
    for (int pass = 1; pass <= 7; ++pass) {
      const qint64 w = passExtent(imageWidth, kPassColStep[pass], kPassColStart[pass]);
      const qint64 h = passExtent(imageHeight, kPassRowStep[pass], kPassRowStart[pass]);
      // A pass with no columns adds nothing; for example, at width 1, passes 2, 4 and 6 have none.
      if (w > 0) total += h * (rowBytes(w, bits) + 1);
    }
  }
  return total > kMaxSize ? 0 : total;
}

QString PngReaderState::parsePLTE(const std::uint8_t* data, qint64 length) {
  // Kept as raw bytes; load and walkChunks check the length and the entry count.
  paletteBytes = QByteArray(reinterpret_cast<const char*>(data), length);
  return {};
}

void PngReaderState::parseTRNS(const std::uint8_t* data, qint64 length) {
  transBytes = QByteArray(reinterpret_cast<const char*>(data), length);
  // At depth 16 the high byte of each sample is kept; at lower depths, the low byte.
  const bool deep = bitDepth == 16;
  if (colorType == 0) {
    if (length >= 2) transKey = deep ? data[0] : data[1];
  } else if (colorType == 2) {
    if (length >= 6)
      transKey = deep ? (data[0] << 16) | (data[2] << 8) | data[4] : (data[1] << 16) | (data[3] << 8) | data[5];
  } else if (colorType == 3) {
    // Palette entries without a tRNS byte are padded with 0xFF, and transKey 0 only marks that a
    // tRNS was read.
    if (transBytes.size() < 256) transBytes.append(256 - transBytes.size(), char(0xFF));
    transKey = 0;
  }
}

qint32 PngReaderState::greyColor(int level) const {
  // A whole grey sample as a colour: the level scaled to 0..255 in all three bytes.
  int v = level;
  switch (bitDepth) {
    // For example, depth 2 and level 2 give 170 in each byte.
    case 1: v = (level & 1) * 255; break;
    case 2: v = (level & 3) * 85; break;
    case 4: v = (level & 15) * 17; break;
    default: v = level & 0xFF; break;
  }
  return v * 0x010101;
}

void PngReaderState::parseBKGD(const std::uint8_t* data, qint64 length) {
  bkgdColor = -1;
  const bool deep = bitDepth == 16;
  // Colours are built with red in the low byte; for example, 8-bit data 00 10 00 20 00 30 gives
  // 0x302010.
  if (colorType == 2 || colorType == 6) {
    if (length >= 6)
      bkgdColor = deep ? data[0] | (data[2] << 8) | (data[4] << 16) : data[1] | (data[3] << 8) | (data[5] << 16);
  } else if (colorType == 3) {
    const qint64 index = data[0];
    // The index is read against the palette already parsed, so a bKGD before PLTE, or one beyond
    // the palette, leaves no colour.
    if (3 * index + 2 < paletteBytes.size()) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(paletteBytes.constData()) + 3 * index;
      bkgdColor = p[0] | (p[1] << 8) | (p[2] << 16);
    }
  } else if (length >= 2) {
    bkgdColor = greyColor(deep ? data[0] : data[1]);  // the level masked to the bit depth
  }
}

void PngReaderState::parseTIME(const std::uint8_t* data, qint64 length) {
  if (length < 7) return;
  timeBytes = QByteArray(8, '\0');
  // The big-endian year is stored little-endian, as lastModifiedDate reads it; the eighth byte
  // stays zero.
  timeBytes[0] = char(data[1]);
  timeBytes[1] = char(data[0]);
  for (int i = 2; i < 7; ++i) timeBytes[i] = char(data[i]);
}

void PngReaderState::parseGAMA(const std::uint8_t* data, qint64 length) {
  // Only a chunk of exactly 4 bytes sets the gamma.
  if (length == 4) gammaValue = static_cast<qint32>(be32(data));
}

void PngReaderState::parseCHRM(const std::uint8_t* data, qint64 length) {
  if (length < 32) return;
  chrmValues.clear();
  for (int i = 0; i < 8; ++i) chrmValues << static_cast<qint32>(be32(data + 4 * i));
}

void PngReaderState::parsePHYS(const std::uint8_t* data, qint64 length) {
  // Needs 9 bytes: two 32-bit numbers and a unit byte.
  if (length > 8) physValues = {qint32(be32(data)), qint32(be32(data + 4)), data[8]};
}

void PngReaderState::parseOFFS(const std::uint8_t* data, qint64 length) {
  if (length > 8) offsValues = {qint32(be32(data)), qint32(be32(data + 4)), data[8]};
}

void PngReaderState::parseSRGB(const std::uint8_t* data, qint64) {
  // Stored plus one, so 0 means none; values of 4 and above are ignored.
  if (data[0] < 4) srgbValue = data[0] + 1;
}

void PngReaderState::parseText(const char type[4], const std::uint8_t* data, qint64 length) {
  // Each record is a 4-byte little-endian length, the 4 type bytes, then the data, the layout
  // buildComments walks.
  const quint32 n = static_cast<quint32>(length);
  const char prefix[8] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24),
                          type[0], type[1], type[2], type[3]};
  textRecords.append(prefix, 8);
  textRecords.append(reinterpret_cast<const char*>(data), length);
}

// --- Display mode ---

bool PngReaderState::resolveDisplayMode(QPaintDevice* dc, PngWindow* window, bool testOnly) {
  if (testOnly) {
    // When testing only, an interlaced picture always counts as worth painting in steps; otherwise
    // the area in hundreds of pixels must pass a third of the screen's.
    if (interlaceMethod == 1) return true;
    const QSize s = screen().screenSize();
    const qint64 picture = qint64(imageHeight / 100) * (imageWidth / 100);
    // On a 1024 × 768 screen the bar is 10 × 7 / 3 = 23, so 600 × 500 (30) passes and 400 × 400
    // (16) does not.
    return picture > (qint64(s.width() / 100) * (s.height() / 100)) / 3;
  }
  const bool transparent = colorType > 3 || transKey >= 0;
  // Without a destination, nothing is painted during the load.
  if (!dc || !window) {
    stateWord = kNoProgressivePaint;
  } else if (interlaceMethod == 0) {
    stateWord = kStripPaint;
  } else {
    // An interlaced picture paints its passes row by row when it is transparent or progressiveMode
    // is odd; otherwise, in blocks.
    stateWord = transparent || (progressiveMode & 1) ? kRowByRowPasses : kBlockPreview;
  }
  if (!transparent) {
    stateWord |= kAlphaDropped | kDecoding;
    return false;
  }
  // Styles: -1 keeps alpha, -2 drops it, -3 uses the tRNS colour as the background, -4 the bKGD
  // colour or white; any other value is a colour for translateColor.
  switch (transparentStyle) {
    case -1: break;
    case -2: stateWord |= kAlphaDropped; break;
    case -3:
      if (colorType == 0) {
        backColor = greyColor(transKey);
      } else if (colorType == 2) {
        // transKey keeps red in the high byte, so its outer bytes are swapped; for example,
        // 0x102030 gives 0x302010.
        backColor = ((transKey & 0xFF) << 16) | (transKey & 0xFF00) | ((transKey >> 16) & 0xFF);
      } else {
        stateWord |= kAlphaDropped;
      }
      break;
    case -4: backColor = bkgdColor >= 0 ? bkgdColor : 0xFFFFFF; break;
    default: backColor = translateColor(transparentStyle); break;
  }
  stateWord |= kDecoding;
  return false;
}

qint32 PngReaderState::translateColor(qint32 color) const {
  // A negative value names a system colour by its low byte, so a value whose low byte is 15 asks
  // for the button face; with no such colour, the value comes back unchanged.
  if (color >= 0) return color;
  qint32 system = 0;
  return screen().systemColor(color & 0xFF, &system) ? system : color;
}

}  // namespace qelda
