#include "numbering.h"

#include "paths.h"
#include "saverecord.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace qelda {

QString NumberedGroup::path(qsizetype member, qint64 n) const {
  const NumberedName& name = names.at(member);
  return joinPath(folder, name.prefix + QString::number(n) + name.suffix);
}

bool pathExists(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

qint64 firstFreeNumber(const NumberedGroup& group) {
  qint64 n = 1;
  while (pathExists(group.leading(n))) ++n;
  return n;
}

namespace {

// A failure of the record ("<file>\n<reason>") as the file and the reason.
RenumberResult failedAt(const WriteResult& r) {
  const qsizetype cut = r.error.indexOf('\n');
  return {false, cut < 0 ? QString() : r.error.left(cut), cut < 0 ? r.error : r.error.mid(cut + 1)};
}

}  // namespace

RenumberResult deleteAndRenumber(const QList<NumberedGroup>& groups, qint64 n, const QString& recordFolder) {
  struct Move {
    QString from, to;  // to empty: the file of number n, moved aside and dropped
  };
  QList<Move> moves;
  for (const NumberedGroup& group : groups) {
    for (qsizetype m = 0; m < group.names.size(); ++m) {
      const QString path = group.path(m, n);
      struct stat st;
      if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) return {false, path, QString::fromLocal8Bit(std::strerror(EISDIR))};
      moves.append({path, {}});
    }
    for (qint64 k = n + 1; pathExists(group.leading(k)); ++k)
      for (qsizetype m = 0; m < group.names.size(); ++m)
        if (m == 0 || pathExists(group.path(m, k))) moves.append({group.path(m, k), group.path(m, k - 1)});
  }
  // Every rename goes to a name that is free by then: checked over the whole order first.
  QSet<QString> freed, taken;
  for (const Move& mv : moves) {
    if (!mv.to.isEmpty()) {
      if (taken.contains(mv.to) || (!freed.contains(mv.to) && pathExists(mv.to)))
        return {false, mv.from, QString::fromLocal8Bit(std::strerror(EEXIST))};
      taken.insert(mv.to);
      freed.remove(mv.to);
    }
    freed.insert(mv.from);
    taken.remove(mv.from);
  }
  SaveRecord record;
  if (WriteResult r = record.open(recordFolder); !r) return failedAt(r);
  QList<QByteArray> dropped;
  for (const Move& mv : moves) {
    const QByteArray from = QFile::encodeName(mv.from);
    QByteArray to = QFile::encodeName(mv.to);
    WriteResult r;
    if (mv.to.isEmpty()) {
      r = record.newHidden(QFile::encodeName(QFileInfo(mv.from).path()), &to);
      dropped << to;
    }
    if (r) r = record.renameNew(from, to);
    if (!r) return failedAt(r);
  }
  for (const QByteArray& d : dropped)
    if (WriteResult r = record.drop(d); !r) return failedAt(r);
  if (WriteResult r = record.seal(); !r) return failedAt(r);
  // From here the deletion goes forward: a step that fails leaves the record for the next run.
  if (WriteResult r = record.run(); !r) {
    record.leave();
    return failedAt(r);
  }
  if (WriteResult r = record.finish(); !r) return failedAt(r);
  return {};
}

}  // namespace qelda
