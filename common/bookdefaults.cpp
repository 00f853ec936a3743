/*
 * Picks the file names of a new book's reader archive, manifest and descriptor from three phone
 * capabilities, and gives the fixed default author and remark.
 */
#include "bookdefaults.h"

namespace qelda {

// With flash set, the n archive is chosen even when jsr75 is set, but jsr75 still selects the txt
// templates under midp2.
TemplateChoice chooseTemplates(bool midp2, bool flash, bool jsr75) {
  if (midp2) {
    const QString archive = flash ? "nvizivo2.0.zip" : (jsr75 ? "txtvizivo2.0.zip" : "vizivo2.0.zip");
    if (jsr75) return {archive, "txtmanifest2.0.mf", "txtvizivo2.0.jad"};
    return {archive, "manifest2.0.mf", "vizivo2.0.jad"};
  }
  return {flash ? "nvizivo1.0.zip" : "vizivo1.0.zip", "manifest1.0.mf", "vizivo1.0.jad"};
}

QString defaultAuthor() { return QStringLiteral("QELDA"); }

QString defaultRemark() { return QStringLiteral("本书由 Qelda 9.6 制作，Qelda 可在其网站免费下载"); }

}  // namespace qelda
