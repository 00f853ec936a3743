#pragma once
// The check every book window makes before it reads or writes a book project.
#include <QString>

#include <optional>

namespace qelda {

// Why the book project `name` may not be read or written, or nullopt when it may: the name
// must be usable, and the project folder and its sub-folders res, gb2312 and jardir must be
// real folders (no links) inside the writable folder. The reason names the folder. A project
// that may be used is first put right (recoverProject), so every window reads it whole.
std::optional<QString> whyNotProjectFolder(const QString& name);

// Puts right what an interrupted save left in the project (saverecord.h): in its folder and in
// each real sub-folder (res, gb2312, pics…; links are not followed). The failure's message.
std::optional<QString> recoverProject(const QString& name);

// The trapped-error text with its reason on a second line: "<failure>\n<why>".
QString withReason(const QString& failure, const QString& why);

}  // namespace qelda
