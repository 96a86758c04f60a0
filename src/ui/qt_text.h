#pragma once
// The edge between the core's UTF-8 texts and Qt's UTF-16 strings.
#include <QString>
#include <string>

namespace zumelo {

inline QString toQt(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string fromQt(const QString& s) { return s.toStdString(); }

}  // namespace zumelo
