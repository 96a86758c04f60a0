#pragma once
// Links dropped on a window, as 新建下载 takes them: one a line.
#include <QString>

class QMimeData;

namespace zumelo {

// The web addresses a drop carries: its URL list (text/uri-list; files of
// this machine left out), else its plain text as it is. "" when it carries
// neither.
QString droppedLinks(const QMimeData* data);

}  // namespace zumelo
