/*
 * Checks and empties the program's own folders with std::filesystem, converting paths through Qt's
 * file-name encoding. whyNotOwnFolder is the gate: both emptiers call it through refuse() and
 * touch nothing when it gives a reason. walk() then removes entries depth first and records every
 * path that fails.
 */
#include "folders.h"

#include "paths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace qelda {
namespace {

fs::path toPath(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }
QString fromPath(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

// On refusal the result fails with the reason as its only entry in failed, and the caller returns
// without walking.
bool refuse(const QString& folder, EmptyResult& r) {
  if (const std::optional<QString> why = whyNotOwnFolder(folder)) {
    r = {false, {*why}};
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
  // The listing is gathered before anything is removed, so deleting never runs while the directory
  // is still being iterated. It stops at the first listing error, and the entries gathered so far
  // are still handled.
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const fs::path& p : entries) {
    // symlink_status does not follow links, so a link to a folder is removed as a link and never
    // walked. An entry whose status fails goes to the remove branch.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!ec && fs::is_directory(st)) {
      walk(p, removeDirs, perEntry, r);
      // The subfolder can only be removed after its own walk has emptied it.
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
    // Runs once for each entry, and for a subfolder only after all of its contents.
    if (perEntry) perEntry();
  }
}

}  // namespace

std::optional<QString> whyNotOwnFolder(const QString& folder) {
  if (folder.trimmed().isEmpty()) return QStringLiteral("空路径");
  const fs::path p = toPath(folder);
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  if (ec || !fs::exists(st)) return QStringLiteral("%1：不存在").arg(folder);
  if (fs::is_symlink(st)) return QStringLiteral("%1：是符号链接").arg(folder);
  if (!fs::is_directory(st)) return QStringLiteral("%1：不是文件夹").arg(folder);
  // Compare resolved paths, so that a link higher up cannot lead the walk outside.
  const fs::path real = fs::canonical(p, ec);
  if (ec) return QStringLiteral("%1：%2").arg(folder, QString::fromLocal8Bit(ec.message()));
  const fs::path root = fs::canonical(toPath(writableFolder()), ec);
  if (ec) return QStringLiteral("%1：程序目录无法访问").arg(folder);
  // Example: with root /p/w, real /p/w/books is accepted (root used up, books left over). /p/w
  // itself is refused because nothing is left over, and /p/wx is refused at the component wx.
  const auto [rootEnd, realAt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (rootEnd != root.end() || realAt == real.end())
    return QStringLiteral("%1：不在程序目录之内").arg(folder);
  return std::nullopt;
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
  walk(p, true, perEntry, r);
  // Textual comparison after cleanPath: the books folder is emptied but kept.
  const bool isBooks = QDir::cleanPath(folder) == QDir::cleanPath(booksFolder());
  std::error_code ec;
  if (!isBooks && !fs::remove(p, ec)) {
    r.ok = false;
    r.failed << folder;
  }
  return r;
}

}  // namespace qelda
