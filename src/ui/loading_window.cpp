/*
 * Draws a borderless, always-on-top notice that does not take the focus: a grey framed box around
 * a white panel with a spinning dot animation and a note. BusyAnimation advances and repaints on
 * its own timer; LoadingWindow only sets the text and centres itself.
 */
#include "ui/loading_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "ui/ui_font.h"

namespace zumelo {

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent) {
  setFixedSize(32, 32);
  // 31 frames a second: one turn per second.
  m_timer.setInterval(1000 / kFrames);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    // Wraps to 0 after frame 30, so the head's angle stays within one turn.
    m_frame = (m_frame + 1) % kFrames;
    update();
  });
  m_timer.start();
}

void BusyAnimation::paintEvent(QPaintEvent*) {
  // Twelve dots on a circle; the head is darkest and the tail fades.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(16, 16);
  const double head = 2 * M_PI * m_frame / kFrames;
  for (int i = 0; i < 12; ++i) {
    const double angle = head - i * (2 * M_PI / 12);
    const QPointF dot = centre + QPointF(11 * std::cos(angle), 11 * std::sin(angle));
    QColor c(0, 136, 255);
    // Alpha falls from 1 at the head to 1 - 11/13, about 0.15, at the twelfth dot, and the radius
    // falls from 2.6 to 1.28.
    c.setAlphaF(1.0 - i / 13.0);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(dot, 2.6 - i * 0.12, 2.6 - i * 0.12);
  }
}

LoadingWindow::LoadingWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(188, 36);
  auto* picture = new QWidget(this);
  picture->setGeometry(3, 2, 184, 32);
  picture->setAutoFillBackground(true);
  QPalette pal = picture->palette();
  pal.setColor(QPalette::Window, Qt::white);
  picture->setPalette(pal);
  auto* busy = new BusyAnimation(picture);
  busy->move(0, 0);
  m_text = new QLabel(QString::fromUtf8("正在载入中，请稍候..."), picture);
  m_text->setObjectName(QStringLiteral("loadingText"));
  m_text->setGeometry(42, 1, 136, 32);
  m_text->setFont(uiFont(12));
}

void LoadingWindow::setNote(const QString& note) {
  m_text->setText(note.isEmpty() ? QString::fromUtf8("正在载入中，请稍候...") : note + QString::fromUtf8("，请稍候..."));
}

void LoadingWindow::showCentred() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
}

void LoadingWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(240, 240, 240));
  p.setPen(QColor(160, 160, 160));
  // Shrinking by one pixel keeps the outline's right and bottom edges inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace zumelo
