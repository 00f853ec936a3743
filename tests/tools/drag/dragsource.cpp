// A test-only drag source for checking drag under a real X server, in one of two forms:
// - a small window that starts a text drag (copy only) when the mouse is pressed on it and
//   moved;
// - with --textbox, an editable text box holding the text, all of it selected, as another
//   program's text box is: dragging the selection proposes a move. Its text is written to the
//   file named after the text file at the start and after every change, so that a script sees
//   whether the drop took the text away.
// The text is read from the UTF-8 file named on the command line.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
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

void writeText(const QString& path, const QString& text) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool textBox = args.removeAll(QStringLiteral("--textbox")) > 0;
  QString text = QStringLiteral("dragged text");
  if (!args.isEmpty()) {
    QFile f(args[0]);
    if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
  }
  if (!textBox) {
    Source w(text);
    w.show();
    return app.exec();
  }
  QPlainTextEdit box;
  box.setWindowTitle(QStringLiteral("drag source box"));
  box.setGeometry(500, 400, 300, 160);
  box.setPlainText(text);
  box.selectAll();
  const QString seen = args.value(1);
  if (!seen.isEmpty()) {
    writeText(seen, box.toPlainText());
    QObject::connect(&box, &QPlainTextEdit::textChanged, [&] { writeText(seen, box.toPlainText()); });
  }
  box.show();
  return app.exec();
}
