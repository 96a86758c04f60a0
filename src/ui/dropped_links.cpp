/*
 * Turns a drop's data into web addresses one per line: its non-local URLs, fully encoded, or
 * failing that its trimmed text.
 */
#include "ui/dropped_links.h"

#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace zumelo {

QString droppedLinks(const QMimeData* data) {
  if (!data) return {};
  if (data->hasUrls()) {
    QStringList links;
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile() && !url.isEmpty()) links << url.toString(QUrl::FullyEncoded);
    }
    // A list of only local files falls through to the text.
    if (!links.isEmpty()) return links.join('\n');
  }
  return data->hasText() ? data->text().trimmed() : QString();
}

}  // namespace zumelo
