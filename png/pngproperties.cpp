// The reader's comments (tEXt and zTXt records), its modification date and its palette rules.
#include "pngreader_p.h"

#include "common/codepage.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace qelda {
namespace {

// Longest keyword, in bytes.
constexpr qint64 kKeywordBytes = 80;
// Most a compressed comment may inflate to: 50 times its record, and never beyond this.
constexpr qint64 kCommentCap = 16 * 1024 * 1024;

quint32 le32(const std::uint8_t* p) {
  return p[0] | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The keyword at the start of a record of `n` bytes: up to the first zero byte within its first
// 81 bytes and within the record. Its length in `k`; false when there is none (no zero byte
// there, or the zero byte first).
bool readKeyword(const std::uint8_t* record, qint64 n, QString* keyword, qint64* k) {
  const qint64 last = std::min(kKeywordBytes, n - 1);
  for (qint64 z = 0; z <= last; ++z) {
    if (record[z] != 0) continue;
    if (z == 0) return false;
    *keyword = cp936::decode(reinterpret_cast<const char*>(record), z);
    *k = z;
    return true;
  }
  return false;
}

// Inflates a zlib stream in one pass; false when it is damaged, incomplete or larger than `cap`.
// Bytes after the end of the stream are ignored.
bool inflateCapped(const std::uint8_t* data, qint64 size, qint64 cap, QByteArray* out) {
  libdeflate_decompressor* d = threadDecompressor();
  if (!d) return false;
  QByteArray buffer(cap, Qt::Uninitialized);
  size_t in = 0, produced = 0;
  if (libdeflate_zlib_decompress_ex(d, data, static_cast<size_t>(size), buffer.data(), static_cast<size_t>(cap), &in,
                                    &produced) != LIBDEFLATE_SUCCESS)
    return false;
  buffer.truncate(qsizetype(produced));
  *out = std::move(buffer);
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d) {
  y -= m <= 2;
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const qint64 yoe = y - era * 400;
  const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

QString PngReaderState::buildComments() const {
  const auto* all = reinterpret_cast<const std::uint8_t*>(textRecords.constData());
  const qint64 size = textRecords.size();
  QString result;
  for (qint64 p = 0; p + 8 <= size;) {
    const qint64 n = le32(all + p);
    const bool compressed = std::memcmp(all + p + 4, "zTXt", 4) == 0;
    p += 8;
    if (n > size - p) break;  // the records end here
    const std::uint8_t* record = all + p;
    p += n;
    QString keyword;
    qint64 k = 0;
    if (!readKeyword(record, n, &keyword, &k)) continue;
    QString text;
    if (!compressed) {
      text = cp936::decode(reinterpret_cast<const char*>(record + k + 1), n - k - 1);
    } else {
      // The compression method byte must be there and be 0; the stream follows it.
      if (k + 2 > n || record[k + 1] != 0) continue;
      // The line end comes before the inflation; a record given up keeps it.
      if (!result.isEmpty()) result += QStringLiteral("\r\n");
      QByteArray inflated;
      if (!inflateCapped(record + k + 2, n - k - 2, std::min(50 * n, kCommentCap), &inflated)) continue;
      result += keyword + QStringLiteral(": ") + cp936::decode(inflated);
      continue;
    }
    if (!result.isEmpty()) result += QStringLiteral("\r\n");
    result += keyword + QStringLiteral(": ") + text;
  }
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return result;
}

double PngReaderState::lastModifiedDate() const {
  if (timeBytes.size() < 7) return 0;
  const auto* t = reinterpret_cast<const std::uint8_t*>(timeBytes.constData());
  const qint16 year = static_cast<qint16>(t[0] | (t[1] << 8));
  if (year < 100 || year > 9999) return 0;
  // The date, months and days rolling over as calendar arithmetic does it.
  const qint64 months = qint64(year) * 12 + (t[2] - 1);
  const qint64 y = months >= 0 ? months / 12 : (months - 11) / 12;
  const qint64 m = months - y * 12 + 1;
  qint64 days = daysFromCivil(y, m, 1) + (t[3] - 1) - daysFromCivil(1899, 12, 30);
  const qint64 first = daysFromCivil(100, 1, 1) - daysFromCivil(1899, 12, 30);
  const qint64 last = daysFromCivil(9999, 12, 31) - daysFromCivil(1899, 12, 30);
  if (days < first || days > last) days = 0;  // a date that cannot be built counts as 0
  // The time of day, rolling into the following days.
  const qint64 seconds = qint64(t[4]) * 3600 + qint64(t[5]) * 60 + t[6];
  days += seconds / 86400;
  const double fraction = double(seconds % 86400) / 86400.0;
  return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QByteArray PngReaderState::greyRamp(int entries) {
  QByteArray ramp;
  const int step = 255 / (entries - 1);
  for (int i = 0; i < entries; ++i) ramp.append(3, char(i * step));
  return ramp;
}

void PngReaderState::setPalette(const QByteArray& newPalette) {
  const int entries = bitDepth <= 4 ? 1 << bitDepth : 256;
  auto fill = [&]() {
    paletteBytes = QByteArray(3 * entries, '\0');
    std::memcpy(paletteBytes.data(), newPalette.constData(), size_t(std::min<qsizetype>(3 * entries, newPalette.size())));
  };
  if (colorType == 0) {
    // A 16-bit palette picture cannot be held by any bitmap: nothing changes.
    if (newPalette.isEmpty() || bitDepth > 8) return;
    colorType = 3;
    fill();
    if (transBytes.size() >= 2) {
      transKey = static_cast<std::uint8_t>(transBytes[1]);
      transBytes = QByteArray(entries, char(0xFF));
      if (transKey < entries) transBytes[transKey] = 0;
    }
  } else if (colorType == 3) {
    if (!newPalette.isEmpty()) {
      fill();
    } else if (!transBytes.isEmpty()) {
      paletteBytes = greyRamp(entries);
    } else {
      colorType = 0;
      paletteBytes.clear();
    }
  }
}

}  // namespace qelda
