#include "qt_app.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "ui/ground/theme.hpp"

namespace {

// Counts the events delivered to the objects of the interface thread: a turn of the event loop
// that leaves the count alone delivered nothing.
class Deliveries : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent*) override {
    ++count;
    return false;
  }
  uint64_t count = 0;
};

QApplication* g_app = nullptr;
Deliveries* g_deliveries = nullptr;

// One turn: what is pending now, and the deferred deletes, which a loop that is not running
// leaves alone.
void turn(QEventLoop::ProcessEventsFlags flags) {
  QCoreApplication::processEvents(flags);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

QApplication& qt(bool themed) {
  static int argc = 1;
  static char name[] = "moravel_ui_test";
  static char* argv[] = {name, nullptr};
  static bool theme_applied = false;
  if (!g_app) {
    g_app = new QApplication(argc, argv);
    g_deliveries = new Deliveries(g_app);
    g_app->installEventFilter(g_deliveries);
  }
  if (themed && !theme_applied) {
    ui::ground::theme::apply_theme(*g_app);
    theme_applied = true;
  }
  return *g_app;
}

void end_qt() {
  if (!g_app) return;
  // The windows a test left open (a dialog, a pop-up) go first, with the windows they own;
  // the guards skip those already gone with their owner.
  std::vector<QPointer<QWidget>> left;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!w->parentWidget()) left.emplace_back(w);
  for (auto& w : left) delete w.data();
  turn(QEventLoop::AllEvents);
  delete g_app;
  g_app = nullptr;
  g_deliveries = nullptr;
}

void settle() {
  if (!g_app) return;
  // A turn takes what became due during the one before; an animation that always has a frame
  // due stops the turns at the bound.
  constexpr int kMaxTurns = 200;
  for (int i = 0; i < kMaxTurns; ++i) {
    const uint64_t before = g_deliveries->count;
    turn(QEventLoop::AllEvents);
    if (g_deliveries->count == before) return;
  }
}

bool settle(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  settle();
  if (holds()) return true;
  const QDeadlineTimer deadline(timeout);
  while (!deadline.hasExpired()) {
    // Sleeps in the event loop until an event comes (a timer, a worker's result), 10 ms at most.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::chrono::milliseconds(std::clamp<int64_t>(deadline.remainingTime(), 0, 10)));
    turn(QEventLoop::WaitForMoreEvents);
    settle();
    if (holds()) return true;
  }
  return holds();
}

std::string png_bytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

namespace {

// A paint engine that keeps the text of each text item and ignores every other drawing.
class TextEngine : public QPaintEngine {
 public:
  TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
  Type type() const override { return QPaintEngine::User; }

  QStringList texts;
};

class TextDevice : public QPaintDevice {
 public:
  explicit TextDevice(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const QStringList& texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QSize size_;
  mutable TextEngine engine_;
};

}  // namespace

QStringList drawn_texts(QWidget& widget) {
  TextDevice device(widget.size());
  widget.render(&device);
  return device.texts();
}
