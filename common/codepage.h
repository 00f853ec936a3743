#pragma once
// Code page 936 (GBK as Windows has it), fixed whatever the locale.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace qelda::cp936 {

// Bytes in code page 936 to text. Bytes that are not valid code page 936 become the
// substitute character; decoding never fails.
QString decode(const char* data, qsizetype size);
inline QString decode(const QByteArray& bytes) { return decode(bytes.constData(), bytes.size()); }

// Decodes into `out` (replacing its content), reusing its storage.
void decodeInto(const char* data, qsizetype size, QString& out);

// Characters of code page 936 bytes without decoding them. A character is a lead byte
// 0x81..0xFE followed by a trail byte 0x40..0x7E or 0x80..0xFE, or any other single byte; each
// decodes to exactly one UTF-16 unit (an undefined sequence to the one substitute unit), so
// these counts and offsets are those of the decoded text. CR and LF are never part of a
// two-byte character.
inline bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool isTrailByte(unsigned char b) { return b >= 0x40 && b != 0x7F && b != 0xFF; }

// The byte length (1 or 2) of the character that begins at `p`; `end` bounds the bytes.
inline qsizetype charLength(const char* p, const char* end) {
  return 1 + (isLeadByte(static_cast<unsigned char>(p[0])) && p + 1 < end &&
              isTrailByte(static_cast<unsigned char>(p[1])));
}

// The number of characters of the bytes: the length of decode(data, size).
qsizetype countChars(const char* data, qsizetype size);
inline qsizetype countChars(QByteArrayView bytes) { return countChars(bytes.data(), bytes.size()); }

// The byte offset after at most `chars` characters of the bytes; `taken` (when given) receives
// how many characters that is (fewer than `chars` only when the bytes end first).
qsizetype skipChars(const char* data, qsizetype size, qint64 chars, qint64* taken = nullptr);

// Text to code page 936. A character the code page cannot hold becomes '?' (invisible format
// characters such as U+00AD, U+200D and U+FEFF are left out), and `unmappable` (when given)
// receives how many there were.
QByteArray encode(const QString& text, qsizetype* unmappable = nullptr);

// The characters that code page 936 cannot hold, as encode met them.
struct Unmappable {
  qsizetype count = 0;  // how many (a character beyond U+FFFF counts once)
  QString first;        // the first of them (both halves of a pair), empty when none
};

// As encode, naming the first character the code page cannot hold as well as the count.
QByteArray encode(const QString& text, Unmappable& report);

// Appends the bytes of `text` to `out` (for texts written in pieces). The characters the code
// page cannot hold are added to `report` when given: its count grows, and its first is set by
// the first one met while the count was 0.
void encodeAppend(QStringView text, QByteArray& out, Unmappable* report = nullptr);

// True when the character is written with two bytes in code page 936.
bool isDoubleByte(QChar c);

// True when any character of the text is a double-byte character.
bool containsDoubleByte(const QString& text);

}  // namespace qelda::cp936
