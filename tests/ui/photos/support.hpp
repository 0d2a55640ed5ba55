#pragma once
// The window on a private store with helpers that add pictures, for the photo tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QTest>

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/window.hpp"
#include "ui/ground/picture_copies.hpp"

namespace phototest {

// Holds every thread of a lane (the picture copies' or the view's) busy until released (or the
// hold goes). The hold stands once every thread has taken its gate job: a job queued after it
// waits its turn, whatever its need (a lane of copies runs the latest of a need first).
class LaneHold {
 public:
  explicit LaneHold(ui::ground::Lane& lane) : threads_(lane.threads()) {
    static int holds = 0;
    const std::string name = "hold-" + std::to_string(++holds) + "-";
    for (int i = 0; i < threads_; ++i)
      lane.run(name + std::to_string(i), ui::ground::rank_of(ui::ground::Need::Now), [gate = gate_, taken = taken_] {
        taken->release();
        gate->acquire();
      });
    // Generous: a sanitizer build starts threads slowly, and a lane may still finish a job.
    EXPECT_TRUE(taken_->tryAcquire(threads_, 30000)) << "the lane's threads never took the hold";
  }
  ~LaneHold() { release(); }
  LaneHold(const LaneHold&) = delete;
  LaneHold& operator=(const LaneHold&) = delete;
  void release() {
    if (released_) return;
    released_ = true;
    gate_->release(threads_);
  }

 private:
  std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
  std::shared_ptr<QSemaphore> taken_ = std::make_shared<QSemaphore>();
  int threads_;
  bool released_ = false;
};

// Two colours alike within what a JPEG copy changes.
inline bool alike(QColor a, QColor b, int within = 8) {
  return std::abs(a.red() - b.red()) <= within && std::abs(a.green() - b.green()) <= within &&
         std::abs(a.blue() - b.blue()) <= within;
}

// A w x h PNG filled with one colour and a darker square in its top-left quarter.
inline std::string png(int w, int h, QColor colour = QColor(40, 120, 200)) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  QPainter p(&img);
  p.fillRect(0, 0, w / 4, h / 4, colour.darker(200));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The window, with verbs for pictures.
class Window : public WindowTest {
 protected:
  void SetUp() override { open_window(1320, 840); }

  // A picture of the note, added `created` ms since 1970 when given.
  store::ImageInfo add_picture(const store::Note& note, int w = 400, int h = 300, std::vector<std::string> words = {},
                               std::optional<int64_t> created = std::nullopt) {
    auto im = other->add_image(note.id, png(w, h));
    EXPECT_TRUE(im) << (im ? "" : im.error().full());
    if (!words.empty()) {
      EXPECT_TRUE(other->set_image_words(im->id, words));
    }
    if (created) set_created(im->id, *created);
    return other->image(im->id).value().value();
  }
  // The store never rewrites a picture's creation time: the test does, on its own connection.
  void set_created(const std::string& id, int64_t created) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((sandbox.data() / "moravel.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = "UPDATE images SET created = " + std::to_string(created) + " WHERE id = '" + id + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  store::ImageInfo stored(const std::string& id) { return other->image(id).value().value(); }
  int64_t revision() { return std::stoll(other->meta("rev").value_or("0")); }
  // Reloads the view and lets it draw.
  void redraw() {
    app->reload();
    WindowTest::redraw();
  }
};

}  // namespace phototest
