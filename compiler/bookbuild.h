#pragma once
// The build of the quick build window: packs each prepared book into its JAR, fills its JAD
// and copies both into the output folder.
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace qelda {

// The size of a PNG picture; nullopt when it does not load (the reader has said why, in a
// message over `parent`, the window that asked).
using PictureSize = std::function<std::optional<QSize>(const QString& path, QWidget* parent)>;

// Pictures larger than 120 × 160 pixels ask before they are used.
constexpr qint64 kCoverArea = 19200;

// The default output folder.
QString defaultOutputFolder();

// The letter of size.txt for a font size name; empty for any other text.
QByteArray fontSizeLetter(const QString& fontSize);

// True when the value holds a CR, an LF or any other control character (below U+0020, or
// U+007F): written into a manifest or descriptor line, it would end the line there.
bool hasControlCharacter(const QString& value);
// The refusal of such a value of `field` (the name the window gives it), the value shown with
// its control characters written out (\n, \r, \t, \xNN); a null value is not shown.
QString controlCharacterMessage(const QString& field, const QString& value);

// The BookJad text: the template's lines each ending in CR LF, the JAR's length in its first
// "~" and the three values in its first three "*". nullopt (and `error`) when the template
// cannot be read or lacks a marker.
std::optional<QString> fillDescriptor(const QString& templatePath, qint64 jarSize, const QStringList& values,
                                      QString* error);

// What the build of the working folder adds to its res/ after the compile: size.txt (the font
// size's letter), the cover picture and the icon. The compile counts them among the book's
// entries, so the build never refuses for its size a book the compile accepted.
inline constexpr char kSizeFile[] = "size.txt";
inline constexpr char kSingleCoverFile[] = "vizivo.png";
inline constexpr char kLogoFile[] = "logo.png";

struct SingleBuild {
  QString fileName;
  QString menuName;
  QString fontSize;
  QString coverPath;  // the picture stored as vizivo.png
  QString logoPath;   // the picture stored as logo.png
  QString outputFolder;
};

struct ProjectBuild {
  QString name;  // the book project
  QString fontSize;
  QString coverPath;  // the picture stored as res/<name>.png
  QString logoPath;   // the picture stored as logo.png
  QString outputFolder;
};

class BookBuilder {
 public:
  BookBuilder(QWidget* parent, PictureSize sizeOf);

  // The build of the working folder. True when the book reached the output folder.
  bool buildSingle(const SingleBuild& b);

  // The build of a book project's folder. True when the book reached the output folder.
  bool buildProject(const ProjectBuild& b);

  // The build of every per-file book: packed on `workers()` threads, delivered in list order;
  // the first failure stops the build and no later book reaches the output folder. True when
  // all reached the output folder.
  bool buildPerFile(const QStringList& books, const QString& outputFolder);

  unsigned workers() const { return workers_; }
  void setWorkers(unsigned n) { workers_ = n; }  // 1: one book after another

  // True when the picture may be used: it loads and is small enough, or the user said Yes
  // to `question`. nullopt when it does not load.
  std::optional<bool> pictureAccepted(const QString& path, const QString& question);

 private:
  bool fail(const QString& text);
  bool prepareOutput(const QString& folder);
  // size.txt, the cover picture (as `coverName`) and logo.png in `res`; an empty picture box
  // removes the older picture.
  bool placeBuildFiles(const QString& res, const QString& fontSize, const QString& coverPath,
                       const QString& coverName, const QString& logoPath);
  bool writeDescriptor(const QByteArray& bytes, const QString& path);
  // The JAR (a hard link where the folders share a file system) and its descriptor's bytes into
  // the output folder, replacing the older pair as a pair.
  bool deliver(const QByteArray& jad, const QString& jar, const QString& outputFolder, const QString& name);
  void finished(const QString& outputFolder);

  QWidget* parent_;
  PictureSize sizeOf_;
  unsigned workers_;
};

}  // namespace qelda
