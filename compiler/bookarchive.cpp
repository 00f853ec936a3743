#include "bookarchive.h"

#include "common/paths.h"
#include "common/textfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>

#include <zip.h>

#include <memory>

namespace qelda {
namespace {

// Far below 4 GiB and 65535 entries, so that no Zip64 record is ever needed.
constexpr qint64 kMaxArchiveBytes = 0xF0000000LL;
constexpr qsizetype kMaxEntries = 0xFFFF;
constexpr qint64 kMaxManifestBytes = 1 << 20;
// Headers of one entry (local and central) without its name.
constexpr qint64 kEntryOverhead = 30 + 46;

ArchiveResult failure(const QString& text) { return {false, text, {}}; }

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

ZipHandle openZip(const QString& path, int flags) {
  int error = 0;
  return ZipHandle(zip_open(QFile::encodeName(path).constData(), flags, &error));
}

bool isAscii(const QByteArray& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The name flag an entry name keeps: UTF-8 when it is UTF-8 text; other bytes stay as they are.
zip_flags_t nameEncoding(const QByteArray& name) {
  if (isAscii(name)) return ZIP_FL_ENC_GUESS;
  return QString::fromUtf8(name).toUtf8() == name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

bool isManifestName(const QByteArray& name) {
  return name.compare(QByteArrayView(kManifestEntry), Qt::CaseInsensitive) == 0;
}

// One entry of the new archive, in the order it is written.
struct Planned {
  enum Kind { Manifest, Copy, Resource } kind;
  QByteArray name;
  zip_uint64_t source = 0;  // Copy: the entry's index in the old archive
  zip_int32_t method = 0;   // Copy: its compression method, kept
  QString path;             // Resource: the file in res
};

void reportProgress(zip_t*, double done, void* state) {
  const auto* progress = static_cast<const ArchiveProgress*>(state);
  (*progress)(done);
}

// Adds one planned entry to `to`; false when libzip refuses it.
bool addEntry(zip_t* to, zip_t* from, const Planned& p, const QByteArray& manifest, time_t manifestTime) {
  zip_source_t* source = nullptr;
  zip_flags_t encoding = ZIP_FL_ENC_UTF_8;
  switch (p.kind) {
    case Planned::Manifest:
      source = zip_source_buffer(to, manifest.constData(), zip_uint64_t(manifest.size()), 0);
      break;
    case Planned::Copy:
      // Whole entries come over as their stored bytes, never recompressed.
      source = zip_source_zip(to, from, p.source, 0, 0, -1);
      encoding = nameEncoding(p.name);
      break;
    case Planned::Resource:
      source = zip_source_file(to, QFile::encodeName(p.path).constData(), 0, 0);
      break;
  }
  if (!source) return false;
  const zip_int64_t added = zip_file_add(to, p.name.constData(), source, encoding);
  if (added < 0) {
    zip_source_free(source);
    return false;
  }
  const auto index = zip_uint64_t(added);
  switch (p.kind) {
    case Planned::Manifest:
      return zip_set_file_compression(to, index, ZIP_CM_DEFLATE, 9) == 0 &&
             zip_file_set_mtime(to, index, manifestTime, 0) == 0;
    case Planned::Copy:
      return zip_set_file_compression(to, index, p.method, 0) == 0;
    case Planned::Resource: {
      const bool picture = p.path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
      return picture ? zip_set_file_compression(to, index, ZIP_CM_STORE, 0) == 0
                     : zip_set_file_compression(to, index, ZIP_CM_DEFLATE, 9) == 0;
    }
  }
  return false;
}

// Fills `archive` and copies it to `jar`.
ArchiveResult fillAndCopy(const QString& archive, const QString& bookFolder, const QString& jar,
                          const ArchiveProgress& progress) {
  ArchiveResult result = fillBookArchive(archive, joinPath(bookFolder, QStringLiteral("bin/manifest.mf")),
                                         joinPath(bookFolder, QStringLiteral("res")), progress);
  if (!result) return result;
  if (!copyFile(archive, jar)) return failure(QStringLiteral("无法写入电子书文件：") + jar);
  result.jar = jar;
  return result;
}

bool isJarName(const QString& name) { return isPlainName(name + QStringLiteral(".jar")); }

}  // namespace

ArchiveResult fillBookArchive(const QString& archivePath, const QString& manifestPath,
                              const QString& resFolder, const ArchiveProgress& progress) {
  // Everything is read and checked before anything is written.
  const QFileInfo manifestInfo(manifestPath);
  QFile manifestFile(manifestPath);
  if (!manifestInfo.isFile() || manifestInfo.size() > kMaxManifestBytes ||
      !manifestFile.open(QIODevice::ReadOnly))
    return failure(QStringLiteral("无法读取清单文件：") + manifestPath);
  const QByteArray manifest = manifestFile.readAll();
  if (manifestFile.error() != QFileDevice::NoError)
    return failure(QStringLiteral("无法读取清单文件：") + manifestPath);
  const time_t manifestTime = manifestInfo.lastModified().toSecsSinceEpoch();

  if (!QFileInfo(resFolder).isDir()) return failure(QStringLiteral("找不到资源文件夹：") + resFolder);
  // Regular files only: no folders, links, devices or pipes; hidden files stay out as well.
  const QFileInfoList resFiles = QDir(resFolder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);

  qint64 bytes = QFileInfo(archivePath).size() + manifest.size();
  QHash<QByteArray, QString> resources;  // entry name -> file
  QList<QByteArray> resourceOrder;
  for (const QFileInfo& info : resFiles) {
    QFile probe(info.filePath());
    if (!probe.open(QIODevice::ReadOnly))
      return failure(QStringLiteral("无法读取资源文件：") + info.filePath());
    const QByteArray name = info.fileName().toUtf8();
    resources.insert(name, info.filePath());
    resourceOrder.append(name);
    bytes += info.size() + 2 * name.size();
  }

  ZipHandle from = openZip(archivePath, ZIP_RDONLY);
  if (!from) return failure(QStringLiteral("无法打开压缩包：") + archivePath);

  // The new order: the manifest, the old entries where they stood (a resource of the same
  // name in place of one), then the remaining resources.
  QList<Planned> plan{{Planned::Manifest, QByteArray(kManifestEntry), 0, 0, {}}};
  QSet<QByteArray> taken{QByteArray(kManifestEntry)};
  const zip_int64_t count = zip_get_num_entries(from.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(from.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (!raw) return failure(QStringLiteral("无法打开压缩包：") + archivePath);
    const QByteArray name(raw);
    if (isManifestName(name) || taken.contains(name)) continue;
    taken.insert(name);
    if (const auto r = resources.constFind(name); r != resources.constEnd()) {
      plan.append({Planned::Resource, name, 0, 0, r.value()});
      continue;
    }
    zip_stat_t st;
    if (zip_stat_index(from.get(), zip_uint64_t(i), 0, &st) < 0 || st.encryption_method != ZIP_EM_NONE)
      return failure(QStringLiteral("压缩包 %1 中的文件无法使用：%2").arg(archivePath, QString::fromUtf8(name)));
    plan.append({Planned::Copy, name, zip_uint64_t(i), zip_int32_t(st.comp_method), {}});
  }
  for (const QByteArray& name : resourceOrder) {
    if (taken.contains(name)) continue;
    taken.insert(name);
    plan.append({Planned::Resource, name, 0, 0, resources.value(name)});
  }
  bytes += plan.size() * kEntryOverhead;
  if (bytes > kMaxArchiveBytes || plan.size() > kMaxEntries)
    return failure(QStringLiteral("电子书太大：") + archivePath);

  // libzip writes the new archive to a temporary file beside the old one and renames it over.
  ZipHandle to = openZip(archivePath, ZIP_TRUNCATE);
  if (!to) return failure(QStringLiteral("无法写入压缩包：") + archivePath);
  for (const Planned& p : plan) {
    if (!addEntry(to.get(), from.get(), p, manifest, manifestTime)) {
      const QString which = p.kind == Planned::Resource ? p.path : QString::fromUtf8(p.name);
      return failure(QStringLiteral("无法把文件加入压缩包 %1：%2").arg(archivePath, which));
    }
  }
  int commentLength = 0;
  if (const char* comment = zip_get_archive_comment(from.get(), &commentLength, ZIP_FL_ENC_RAW);
      comment && commentLength > 0)
    zip_set_archive_comment(to.get(), comment, zip_uint16_t(commentLength));
  if (progress) zip_register_progress_callback_with_state(to.get(), 0.01, reportProgress, nullptr,
                                                          const_cast<ArchiveProgress*>(&progress));
  if (zip_close(to.get()) < 0) return failure(QStringLiteral("无法写入压缩包：") + archivePath);
  (void)to.release();  // closed
  return {};
}

ArchiveResult buildFreshBookJar(const QString& bookFolder, const QString& jarName,
                                const ArchiveProgress& progress) {
  if (!isJarName(jarName)) return failure(QStringLiteral("电子书文件名无效：") + jarName);
  const QString reader = joinPath(bookFolder, QStringLiteral("templete/vizivo.zip"));
  const QString archive = joinPath(bookFolder, QStringLiteral("bin/vizivo.zip"));
  if (!QFileInfo(reader).isFile()) return failure(QStringLiteral("找不到阅读器压缩包：") + reader);
  if (!copyFile(reader, archive)) return failure(QStringLiteral("无法写入压缩包：") + archive);
  return fillAndCopy(archive, bookFolder, joinPath(bookFolder, QStringLiteral("bin/") + jarName + ".jar"),
                     progress);
}

ArchiveResult buildInPlaceBookJar(const QString& bookFolder, const QString& jarName,
                                  const ArchiveProgress& progress) {
  if (!isJarName(jarName)) return failure(QStringLiteral("电子书文件名无效：") + jarName);
  return fillAndCopy(joinPath(bookFolder, QStringLiteral("templete/vizivo.zip")), bookFolder,
                     joinPath(bookFolder, QStringLiteral("templete/") + jarName + ".jar"), progress);
}

}  // namespace qelda
