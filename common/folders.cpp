#include "folders.h"

#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace qelda {
namespace {

fs::path toPath(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }
QString fromPath(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

bool refuse(const QString& folder, EmptyResult& r) {
  const QString clean = QDir::cleanPath(folder);
  if (folder.trimmed().isEmpty()) {
    r = {false, {QStringLiteral("空路径")}};
    return true;
  }
  if (clean == "/" || QDir(clean).isRoot()) {
    r = {false, {clean}};
    return true;
  }
  if (!isInside(clean, writableFolder())) {
    r = {false, {clean}};
    return true;
  }
  return false;
}

// Walks below `dir` without following links; deletes files (and folders when removeDirs).
void walk(const fs::path& dir, bool removeDirs, const PerEntry& perEntry, EmptyResult& r) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::none, ec);
  if (ec) {
    r.ok = false;
    r.failed << fromPath(dir);
    return;
  }
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const fs::path& p : entries) {
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!ec && fs::is_directory(st)) {
      walk(p, removeDirs, perEntry, r);
      if (removeDirs && !fs::remove(p, ec)) {
        r.ok = false;
        r.failed << fromPath(p);
      }
    } else {
      if (!fs::remove(p, ec)) {  // a link is removed as a link
        r.ok = false;
        r.failed << fromPath(p);
      }
    }
    if (perEntry) perEntry();
  }
}

}  // namespace

bool isInside(const QString& path, const QString& root) {
  const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString r = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
  if (!r.endsWith('/')) r += '/';
  return p.startsWith(r) && p.size() > r.size();
}

EmptyResult recurseTree(const QString& folder, const PerEntry& perEntry) {
  EmptyResult r;
  if (refuse(folder, r)) return r;
  walk(toPath(folder), false, perEntry, r);
  return r;
}

EmptyResult delAllBooks(const QString& folder, const PerEntry& perEntry) {
  EmptyResult r;
  if (refuse(folder, r)) return r;
  const fs::path p = toPath(folder);
  std::error_code ec;
  if (fs::is_symlink(p, ec)) {  // never walk through a link; remove the link itself
    if (!fs::remove(p, ec)) r = {false, {folder}};
    return r;
  }
  walk(p, true, perEntry, r);
  const bool isBooks = QDir::cleanPath(folder) == QDir::cleanPath(booksFolder());
  if (!isBooks && !fs::remove(p, ec)) {
    r.ok = false;
    r.failed << folder;
  }
  return r;
}

QStringList listTxtFiles(const QString& folder) {
  QStringList names;
  if (folder.isEmpty()) return names;
  std::error_code ec;
  fs::directory_iterator it(toPath(folder), fs::directory_options::none, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::file_status st = it->symlink_status(ec);
    if (ec || !fs::is_regular_file(st)) continue;
    const QString name = fromPath(it->path().filename());
    if (name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) names << name;
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

}  // namespace qelda
