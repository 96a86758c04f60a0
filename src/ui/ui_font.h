#pragma once
// The program's one typeface, by name, with fallbacks to the CJK fonts a
// Linux desktop usually has where it is missing.
#include <QFont>
#include <QStringList>

namespace zumelo {

inline QFont uiFont(int pixelHeight) {
  QFont f;
  f.setFamilies({QStringLiteral("Microsoft YaHei"), QString::fromUtf8("微软雅黑"),
                 QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                 QStringLiteral("Droid Sans Fallback")});
  f.setPixelSize(pixelHeight);
  f.setWeight(QFont::Normal);
  return f;
}

}  // namespace zumelo
