// Test-only host (not shipped): loads a PNG with transparency and paints it progressively into
// a window, beside the same picture drawn by Qt's own loader, both over a checkerboard.
//   png_host [picture.png] [seconds]     (without a picture it makes one)
#include "common/desktop.h"
#include "png/pngdisplay.h"
#include "png/stdpng.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRadialGradient>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

QImage checkerboard(const QSize& size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  for (int y = 0; y < size.height(); y += 16)
    for (int x = 0; x < size.width(); x += 16)
      p.fillRect(x, y, 16, 16, ((x + y) / 16) % 2 ? QColor(200, 200, 200) : QColor(255, 255, 255));
  return img;
}

// A picture with soft and hard transparency, written with Qt's own PNG writer.
QString makePicture() {
  QImage img(320, 240, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(160, 120, 110);
  g.setColorAt(0, QColor(255, 80, 0, 255));
  g.setColorAt(0.6, QColor(200, 0, 120, 180));
  g.setColorAt(1, QColor(0, 0, 255, 0));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(160, 120), 110, 110);
  p.setBrush(QColor(0, 140, 0, 128));
  p.drawRect(20, 150, 120, 70);
  p.setPen(QColor(0, 0, 0));
  p.setFont(QFont(QStringLiteral("sans"), 20, QFont::Bold));
  p.drawText(QRect(0, 0, 320, 40), Qt::AlignCenter, QStringLiteral("alpha 0..255"));
  p.end();
  const QString path = QDir::temp().filePath(QStringLiteral("png_host_picture.png"));
  img.save(path, "PNG");
  return path;
}

class HostWindow final : public QWidget, public qelda::PngWindow {
 public:
  explicit HostWindow(const QString& path) : path_(path) {
    setWindowTitle(QStringLiteral("PNG reader beside Qt's loader"));
    const QImage qt(path);
    ours_ = checkerboard(qt.size());
    theirs_ = checkerboard(qt.size());
    QPainter p(&theirs_);
    p.drawImage(0, 0, qt);
    resize(2 * qt.width() + 60, qt.height() + 60);
  }

  void load() {
    reader_.setDisplay(&qelda::qtDisplay());
    reader_.setTransparentStyle(-1);  // keep the transparency: blended over what is under it
    reader_.onProgessiveDisplay = [this](qelda::PngProgressiveDisplay& e) {
      e.destinationDC = &ours_;
      e.destinationHwnd = this;
    };
    reader_.onProgress = [](int) { QThread::msleep(150); };  // slow enough to watch
    reader_.loadFile(path_, true, false, 255);
  }

  void refresh(const QRect& area) override { repaint(area.translated(kLeft, kTop)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(60, 60, 60));
    p.setPen(Qt::white);
    p.drawText(kLeft, 30, QStringLiteral("qelda::PngReader, painted while loading"));
    p.drawText(kLeft * 2 + ours_.width(), 30, QStringLiteral("Qt's own loader"));
    p.drawImage(kLeft, kTop, ours_);
    p.drawImage(kLeft * 2 + ours_.width(), kTop, theirs_);
  }

 private:
  static constexpr int kLeft = 20;
  static constexpr int kTop = 40;
  QString path_;
  QImage ours_, theirs_;
  qelda::PngReader reader_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString path = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : makePicture();
  const int seconds = argc > 2 ? atoi(argv[2]) : 5;
  HostWindow window(path);
  window.move(0, 0);
  window.show();
  QTimer::singleShot(300, &window, [&] { window.load(); });
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  return app.exec();
}
