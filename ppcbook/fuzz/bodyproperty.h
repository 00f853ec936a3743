#pragma once
// What every chapter body must be, whatever bytes the txt file holds: it decodes to exactly
// the length counted for it, every CR is followed by an LF and every LF follows a CR, it ends
// in CR LF unless it is empty, and cutting the input into reads anywhere changes nothing.
// Shared by the tests and the fuzz target.
#include "common/codepage.h"
#include "ppcbook/bookbody.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace qelda::ppc {

// Empty when the body of `input` holds to the rule; otherwise what broke. `cut` is where the
// input is split into two reads.
inline QString bodyPropertyViolation(const QByteArray& input, qsizetype cut) {
  std::int64_t length = 0;
  const QByteArray body = convertBody(input, &length);
  if (cp936::decode(body).size() != length)
    return QStringLiteral("decodes to %1 units, counted %2").arg(cp936::decode(body).size()).arg(length);
  for (qsizetype i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && (i + 1 == body.size() || body[i + 1] != '\n')) return QStringLiteral("CR without LF at %1").arg(i);
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) return QStringLiteral("LF without CR at %1").arg(i);
  }
  if (!body.isEmpty() && !body.endsWith("\r\n")) return QStringLiteral("does not end in CR LF");
  if (body.isEmpty() != input.isEmpty()) return QStringLiteral("empty body from a non-empty text, or the reverse");

  cut = std::clamp<qsizetype>(cut, 0, input.size());
  BodyConverter split;
  QByteArray out(qsizetype(BodyConverter::room(input.size()) + 8), Qt::Uninitialized);
  std::int64_t n = split.feed(input.constData(), cut, out.data());
  n += split.feed(input.constData() + cut, input.size() - cut, out.data() + n);
  n += split.finish(out.data() + n);
  out.resize(qsizetype(n));
  if (out != body || split.length() != length) return QStringLiteral("reading in two parts at %1 changes the body").arg(cut);
  return {};
}

}  // namespace qelda::ppc
