#pragma once
// The edge between the core's GBK texts and Qt's UTF-16 strings.
#include <QString>
#include <string>

#include "text/codepage.h"

namespace zumelo {

inline QString toQt(const std::string& gbk) { return QString::fromStdString(gbkToUtf8(gbk)); }
inline std::string fromQt(const QString& s) { return utf8ToGbk(s.toStdString()); }

}  // namespace zumelo
