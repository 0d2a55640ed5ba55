// A plain QPlainTextEdit in a window of its own on the X display, the floor beside which
// long_line_window.py reads the real window's figures: the body editor's font, wrapping and
// width, and nothing else of ours.
//
// Usage: plain_editor_window FILE WIDTH HEIGHT
// The window ("Plain editor", 1280 x 800) shows a short text; F2 puts FILE's text in its place,
// as opening a note does. The editor has the keyboard.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "ui/notes/logic.hpp"
#include "ui/ground/theme.hpp"

namespace {

// Takes F2 itself: with no window manager the window is never active, so no shortcut fires.
class Plain : public QPlainTextEdit {
 public:
  Plain(QString text, QWidget* parent) : QPlainTextEdit(parent), text_(std::move(text)) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_F2)
      setPlainText(text_);
    else
      QPlainTextEdit::keyPressEvent(e);
  }

 private:
  QString text_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: plain_editor_window FILE WIDTH HEIGHT\n");
    return 2;
  }
  QFile file(argv[1]);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  QWidget window;
  window.setWindowTitle("Plain editor");
  window.resize(1280, 800);
  auto* edit = new Plain(QString::fromUtf8(file.readAll()), &window);
  QFont f = edit->font();
  f.setFamilies(ui::ground::theme::font_families());
  f.setPixelSize(ui::notes::look::kBodyFontPx);
  edit->setFont(f);
  edit->setFrameShape(QFrame::NoFrame);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Wrapped text needs no horizontal bar (the body editor shows none either).
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->document()->setDocumentMargin(0);
  edit->setGeometry(40, 40, std::atoi(argv[2]), std::atoi(argv[3]));
  edit->setPlainText("une petite note");
  window.show();
  edit->setFocus();
  return app.exec();
}
