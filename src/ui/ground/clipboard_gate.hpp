#pragma once
// The clipboard of another program, read off the interface thread everywhere. Qt reads another
// X client's clipboard on the thread that asks, waiting for that client's answer: a text field's
// Ctrl+V or middle click and every standard context menu (which asks whether there is something
// to paste) would hold the window up for as long as the owner does not answer. The gate stands
// in front of every text field of the application: such a paste is fetched on a worker and put
// in when it arrives, and the context menus' Paste entry is enabled from what the worker last saw
// the owner offer. What this process put on the clipboard itself is Qt's own, answered at once.
#include <QClipboard>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/ground/lane.hpp"

class QLineEdit;
class QMenu;

namespace ui::inline ground {

class ClipboardGate : public QObject {
  Q_OBJECT

 public:
  // What the owner of a selection offers, as a worker last read it.
  struct Offer {
    bool seen = false;  // read since the owner last changed
    bool text = false;
    bool picture = false;
    bool files = false;
  };

  // Installs itself as the application's event filter (for the text fields) and reads what the
  // clipboard offers whenever its owner changes. `toast` says what became of a paste that failed.
  explicit ClipboardGate(std::function<void(std::string)> toast, QObject* parent = nullptr);
  ~ClipboardGate() override;

  // True when that selection belongs to another X client: its data would come over the X server.
  static bool other_owner(QClipboard::Mode mode);

  // Whether a paste from the clipboard could put text in (a text field's Paste entry), or text, a
  // picture or files (the note body's): asked of Qt when this process owns the clipboard, else
  // answered from the last offer read.
  bool can_paste_text() const;
  bool can_paste_anything() const;
  const Offer& offer() const { return offer_; }

  // Fetches the text of that selection on the worker and inserts it into the field when it
  // arrives: where the caret or selection was when asked if the field's text did not change
  // meanwhile, else at the caret.
  void paste_into(QLineEdit* field, QClipboard::Mode mode);

  // The context menu of a text field, as Qt's standard one, with its Paste entry enabled from the
  // last offer and pasting through paste_into.
  QMenu* line_menu(QLineEdit* field);

  // Stops the reads under way and drops those waiting; afterwards none runs.
  void end_background_work();

  // How long the owner may leave a read unanswered.
  std::chrono::milliseconds patience{10000};
  // Pastes into text fields asked and not yet arrived.
  int pastes_waiting = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The clipboard has a new owner: its offer is not known until read again.
  void owner_changed();
  // Reads the clipboard's offer on the worker; applied only when the owner did not change since.
  void look();

  std::function<void(std::string)> toast_;
  Offer offer_;
  uint64_t generation_ = 0;  // moves whenever the clipboard's owner changes
  bool looking_ = false;
  bool look_again_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  Lane reads_{"clipboard reads", 2, true};
};

}  // namespace ui::inline ground
