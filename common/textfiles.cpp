#include "textfiles.h"

#include "codepage.h"
#include "linereader.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace qelda {

QByteArray modifiedUtf8(const QString& text) {
  QByteArray out;
  out.reserve(text.size() * 3);
  for (QChar qc : text) {
    const char16_t u = qc.unicode();
    if (u >= 1 && u <= 0x7F) {
      out.append(static_cast<char>(u));
    } else if (u <= 0x7FF) {
      out.append(static_cast<char>(0xC0 | (u >> 6)));
      out.append(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.append(static_cast<char>(0xE0 | (u >> 12)));
      out.append(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

QString fromModifiedUtf8(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.append(QChar(b));
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      out.append(QChar(char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F))));
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      out.append(QChar(char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F))));
      i += 3;
    } else {
      out.append(QChar(0xFFFD));
      i += 1;
    }
  }
  return out;
}

WriteResult writeFile(const QString& path, const QByteArray& bytes) {
  // Small files written by the thousand (chapters): a plain write, removed again when it
  // fails, is whole or absent without the cost of a synced temporary file for each.
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {false, f.errorString()};
  const bool written = f.write(bytes) == bytes.size() && f.flush();
  const QString error = f.errorString();
  f.close();
  if (!written || f.error() != QFileDevice::NoError) {
    QFile::remove(path);
    return {false, error};
  }
  return {};
}

WriteResult saveToMF(const QString& text, const QString& path) {
  if (text.isEmpty()) return {};
  return writeFile(path, modifiedUtf8(text));
}

WriteResult saveToUTF(const QString& text, const QString& path) {
  if (text.isEmpty()) return {};
  QByteArray bytes = modifiedUtf8(text);
  bytes.append('\0');
  return writeFile(path, bytes);
}

WriteResult saveToAsci(const QString& text, const QString& path, qsizetype* unmappable) {
  QByteArray bytes = cp936::encode(text, unmappable);
  bytes.append("\r\n", 2);
  return writeFile(path, bytes);
}

bool MarkerFiller::fill(QChar marker, const QString& value) {
  // The first marker of the template's own text that is not filled yet.
  for (qsizetype i = 0; i < text_.size(); ++i) {
    if (text_[i] != marker) continue;
    const bool taken = std::any_of(filled_.begin(), filled_.end(), [i](const Filled& f) { return f.at == i; });
    if (taken) continue;
    const Filled f{i, value};
    auto pos = std::lower_bound(filled_.begin(), filled_.end(), i,
                                [](const Filled& a, qsizetype at) { return a.at < at; });
    filled_.insert(pos, f);
    return true;
  }
  return false;
}

QString MarkerFiller::text() const {
  QString out;
  qsizetype from = 0;
  for (const Filled& f : filled_) {
    out += QStringView(text_).mid(from, f.at - from);
    out += f.value;
    from = f.at + 1;
  }
  out += QStringView(text_).mid(from);
  return out;
}

std::optional<QString> replaceFirst(QChar marker, const QString& replacement, const QString& text) {
  const qsizetype at = text.indexOf(marker);
  if (at < 0) return std::nullopt;
  return text.left(at) + replacement + text.mid(at + 1);
}

std::optional<QString> readTemplateLines(const QString& path, QString* error) {
  if (!QFileInfo(path).isFile()) {
    if (error) *error = QStringLiteral("文件不存在");
    return std::nullopt;
  }
  LineReader reader;
  if (!reader.open(path)) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  QString out, line;
  while (reader.readLine(line)) {
    out += line;
    out += QStringLiteral("\r\n");
  }
  if (!reader.error().isEmpty()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return out;
}

WriteResult copyFile(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return {false, in.errorString()};
  QSaveFile out(to);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly)) return {false, out.errorString()};
  QByteArray buf(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 got = in.read(buf.data(), buf.size());
    if (got < 0) {
      out.cancelWriting();
      return {false, in.errorString()};
    }
    if (got == 0) break;
    if (out.write(buf.constData(), got) != got) {
      const QString e = out.errorString();
      out.cancelWriting();
      return {false, e};
    }
  }
  if (!out.commit()) return {false, out.errorString()};
  return {};
}

}  // namespace qelda
