#pragma once
// The check every book window makes before it reads or writes a book project.
#include <QString>

#include <optional>

namespace qelda {

// Why the book project `name` may not be read or written, or nullopt when it may: the name
// must be usable, and the project folder and its sub-folders res, gb2312 and jardir must be
// real folders (no links) inside the writable folder. The reason names the folder.
std::optional<QString> whyNotProjectFolder(const QString& name);

// The trapped-error text with its reason on a second line: "<failure>\n<why>".
QString withReason(const QString& failure, const QString& why);

}  // namespace qelda
