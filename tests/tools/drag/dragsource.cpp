// A test-only drag source for checking drag under a real X server: a small window that starts
// a text drag when the mouse is pressed on it and moved. The text is read from the UTF-8 file
// named on the command line.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace {

class Source : public QWidget {
 public:
  explicit Source(QString text) : text_(std::move(text)) {
    setWindowTitle(QStringLiteral("drag source"));
    setGeometry(500, 400, 200, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override { pressed_ = e->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    if ((e->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(text_);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
  }

 private:
  QString text_;
  QPoint pressed_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString text = QStringLiteral("dragged text");
  if (argc > 1) {
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
  }
  Source w(text);
  w.show();
  return app.exec();
}
