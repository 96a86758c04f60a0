#pragma once
// The small borderless notice shown while play and download wait for the
// network: a looping busy animation and "正在载入中，请稍候...".
#include <QTimer>
#include <QWidget>

class QLabel;

namespace zumelo {

class BusyAnimation : public QWidget {
 public:
  explicit BusyAnimation(QWidget* parent);
  int frame() const { return m_frame; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  static constexpr int kFrames = 31;
  QTimer m_timer;
  int m_frame = 0;
};

class LoadingWindow : public QWidget {
 public:
  LoadingWindow();
  // Shows it centred on the screen, without owner and not modal.
  void showCentred();
  // "NOTE，请稍候..." in place of its own words; "" for those again.
  void setNote(const QString& note);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QLabel* m_text = nullptr;
};

}  // namespace zumelo
