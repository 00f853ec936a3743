#pragma once
// The book archive: a reader archive filled with one book's manifest and resource files,
// and the JAR copied from it.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qelda {

struct ArchiveResult {
  bool ok = true;
  QString error;  // the message for the user, naming the file that failed
  QString jar;    // the JAR written (the build helpers, on success)
  explicit operator bool() const { return ok; }
};

// Called while an archive is written with the part done so far (0 to 1); a window may run
// its pending events here.
using ArchiveProgress = std::function<void(double done)>;

// Archives made on the calling thread from now on prepare their entries on at most `threads`
// threads of their own (0: on the writing thread alone). A worker making one book of many
// sets 0: the books themselves keep the cores busy, and a thread started per archive costs
// more than the small archive it would help.
void setArchiveThreadsOnThisThread(unsigned threads);

// The limits of a book archive, so that no Zip64 record is ever needed: at most this many
// entries, and at most this many bytes as a book is measured before it is written (every
// file whole, uncompressed, with the reader archive, each entry's headers and names).
inline constexpr qint64 kMaxBookEntries = 0xFFFF;
inline constexpr qint64 kMaxBookBytes = 0xF0000000LL;  // 3.75 GiB
// Headers of one entry (local and central) without its name.
inline constexpr qint64 kBookEntryOverhead = 30 + 46;

// A book as the archive will hold it: what its limits are checked against.
struct BookMeasure {
  qint64 entries = 0;   // every entry, the manifest included
  qint64 chapters = 0;  // chapters (<n>.txt, each with its title<n>.txt) among them
  qint64 bytes = 0;
};
// The message for a book beyond the limits (naming the book when `book` is given), or
// nullopt. The compile refuses with it before it writes anything, the build again.
std::optional<QString> bookBeyondLimits(const BookMeasure& m, const QString& book = {});

// What a reader archive brings into a book: its entries but the manifest, by name, and its
// size. Nullopt when it cannot be read as an archive.
struct ReaderArchive {
  QList<QByteArray> names;
  qint64 size = 0;
};
std::optional<ReaderArchive> readReaderArchive(const QString& path);

// The manifest's entry name in every book archive.
inline constexpr char kManifestEntry[] = "meta-inf/manifest.mf";

// Fills the existing ZIP archive at `archivePath`:
//  - the manifest file goes in as "meta-inf/manifest.mf", the first entry; every entry whose
//    name equals that in any letter case is dropped, so the archive holds one manifest;
//  - every regular file directly in `resFolder` (no sub-folders, links or hidden files) goes
//    in under its bare name (UTF-8), replacing an entry of the same name where it stands;
//  - every other entry stays, in its order, copied without recompressing.
// New text entries are deflated (on several threads), PNG pictures stored; no data
// descriptors, no Zip64. Every resource file is opened once. The archive is rewritten
// through a temporary file and a rename: on failure it is unchanged.
ArchiveResult fillBookArchive(const QString& archivePath, const QString& manifestPath,
                              const QString& resFolder, const ArchiveProgress& progress = {});

// The working folder and a book project: writes `<bookFolder>/bin/vizivo.zip` afresh as
// `<bookFolder>/templete/vizivo.zip` filled from `bin/manifest.mf` and `res` (the reader
// archive itself stays as it is), and makes `<bookFolder>/bin/<jarName>.jar` the same file
// (a hard link where the file system has them, a copy elsewhere; either is replaced, never
// written into, by a later build).
ArchiveResult buildFreshBookJar(const QString& bookFolder, const QString& jarName,
                                const ArchiveProgress& progress = {});

// A per-file book folder: fills `<bookFolder>/templete/vizivo.zip` itself (a second build adds
// into what the first one left) and makes `<bookFolder>/templete/<jarName>.jar` the same file,
// as above.
ArchiveResult buildInPlaceBookJar(const QString& bookFolder, const QString& jarName,
                                  const ArchiveProgress& progress = {});

}  // namespace qelda
