// A drag source of the tests' own, in a process of its own: a small window
// that starts a drag of the links given on its command line (a URL list
// and the same lines as plain text, as a browser's address bar gives them)
// when a mouse button goes down on it. The drag crosses the X server
// (XDND) to whatever window the pointer is moved to. Prints "ready" once
// the window is shown, then the drop's outcome ("copied" or "ignored").
// It stays until it is ended: the target asks the source for the drop's
// data once the drag has ended here, and a source gone by then has given
// nothing.
//   zumelo_drag_source URL...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
 public:
  explicit Source(QStringList links) : links_(std::move(links)) {
    setWindowTitle(QStringLiteral("zumelo drag source"));
    resize(120, 80);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& l : links_) urls << QUrl(l);
    data->setUrls(urls);
    data->setText(links_.join('\n'));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
    std::printf("%s\n", done == Qt::IgnoreAction ? "ignored" : "copied");
    std::fflush(stdout);
  }

  void showEvent(QShowEvent*) override {
    QTimer::singleShot(0, this, [] {
      std::printf("ready\n");
      std::fflush(stdout);
    });
  }

 private:
  QStringList links_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList links = app.arguments().mid(1);
  Source source(links);
  source.move(0, 0);
  source.show();
  return app.exec();
}
