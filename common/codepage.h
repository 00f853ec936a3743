#pragma once
// Code page 936 (GBK as Windows has it), fixed whatever the locale.
#include <QByteArray>
#include <QString>

namespace qelda::cp936 {

// Bytes in code page 936 to text. Bytes that are not valid code page 936 become the
// substitute character; decoding never fails.
QString decode(const char* data, qsizetype size);
inline QString decode(const QByteArray& bytes) { return decode(bytes.constData(), bytes.size()); }

// Decodes into `out` (replacing its content), reusing its storage.
void decodeInto(const char* data, qsizetype size, QString& out);

// Text to code page 936. A character the code page cannot hold becomes '?', and
// `unmappable` (when given) receives how many there were.
QByteArray encode(const QString& text, qsizetype* unmappable = nullptr);

// True when the character is written with two bytes in code page 936.
bool isDoubleByte(QChar c);

// True when any character of the text is a double-byte character.
bool containsDoubleByte(const QString& text);

}  // namespace qelda::cp936
