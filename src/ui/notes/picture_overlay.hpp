#pragma once
// The widgets drawn over the body editor's text, as children of its viewport: a picture over its
// spacer lines (with its word chips and, on hover, the Scribble, AI and Words buttons), the
// masked pill over a confirmed password, the copy chip after a line with a user name or e-mail
// address; and the dashed split divider, which reaches into the margin left of the text.
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/records.hpp"
#include "store/secrets.hpp"

namespace ui::inline ground {
class Session;
}
namespace ui::notes {
class SuggestionsState;
}
namespace ui::scribble {
class ScribbleState;
}

class QHBoxLayout;
class QLabel;

namespace ui::inline ground {
class PictureCopies;
}
namespace ui::photos {
class PhotosState;
}

namespace ui::notes {

class PictureOverlay : public QWidget {
 public:
  // Draws from the picture copies; its buttons open the picture in the photo viewer or the
  // scribble editor.
  PictureOverlay(ground::PictureCopies& copies, photos::PhotosState& viewer, scribble::ScribbleState& drawing,
                 const std::string& image_id, QWidget* parent);
  // Shows the record's displayed picture in a box of that size with its words (its small copy,
  // or an empty box, until its copy made on a worker is there); `busy` keeps the buttons shown
  // (its AI words request runs).
  void set(const store::ImageInfo& info, QSize box, bool busy);
  const std::string& image_id() const { return id_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place_rows();
  ground::PictureCopies& copies_;
  photos::PhotosState& photos_;
  scribble::ScribbleState& scribble_;
  std::string id_;
  store::ImageInfo info_;
  QPixmap last_;  // the last copy drawn
  QWidget* words_ = nullptr;
  QWidget* buttons_ = nullptr;
  QWidget* ai_ = nullptr;
  std::vector<std::string> shown_words_;
  bool busy_ = false;
  int busy_shown_ = -1;
  bool hovered_ = false;
};

class SecretPill : public QWidget {
 public:
  SecretPill(ground::Session& session, notes::SuggestionsState& suggestions, QWidget* parent);
  void set(std::size_t number, const std::string& value, const std::string& fingerprint, bool masked);
  const std::string& fingerprint() const { return fingerprint_; }
  bool masked() const { return masked_; }
  bool hovered() const { return hovered_; }
  // The spots' cycle progress (0..1) shared by every pill.
  void set_phase(float t);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void hideEvent(QHideEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  ground::Session& session_;
  notes::SuggestionsState& suggestions_;
  std::string value_;
  std::string fingerprint_;
  bool masked_ = true;
  bool hovered_ = false;
  float phase_ = 0;
};

class CopyChip : public QFrame {
 public:
  CopyChip(ground::Session& session, QWidget* parent);
  void set(std::size_t number, const std::string& value, secrets::CredentialKind kind, int height);

 protected:
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  ground::Session& session_;
  std::string value_;
  secrets::CredentialKind kind_ = secrets::CredentialKind::Username;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
};

class SplitDivider : public QWidget {
 public:
  explicit SplitDivider(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap scissors_;
};

}  // namespace ui::notes
