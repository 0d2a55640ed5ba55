// The trash screen's texts: previews, deletion lines, the header's lines and the handlers' toasts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "store/records.hpp"
#include "store/secrets.hpp"
#include "ui/ground/logic.hpp"
#include "ui/trash/logic.hpp"

namespace {

using namespace ui::ground;
using namespace ui::trash;

// Checks the trash screen's text functions without a window or a store: each takes plain values
// and returns the string to show. Notes are built in memory by note_with, with an empty title so
// that only the body matters. The bool argument picks the language, true for English and false for
// French.
store::Note note_with(std::string body) { return store::Note::create("", std::move(body), ""); }

TEST(TrashLogic, PreviewJoinsWordsAndKeepsTheFirst160Characters) {
  std::string body;
  // Each run of whitespace becomes one space, giving 239 characters. The cut at 160 falls after
  // the 40th "mot ", and its trailing space is kept.
  for (int i = 0; i < 60; ++i) body += "mot\n\t  ";
  const std::string preview = trash_preview(note_with(body));
  EXPECT_EQ(preview.size(), 160u);
  EXPECT_EQ(preview.substr(0, 12), "mot mot mot ");
  // Characters, not bytes: 200 "é" give 160 of them.
  auto repeat = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  EXPECT_EQ(trash_preview(note_with(repeat("é", 200))), repeat("é", 160));
  EXPECT_EQ(trash_preview(note_with("")), "");
}

TEST(TrashLogic, ConfirmedPasswordIsMaskedInThePreview) {
  auto note = note_with("compte banque\nmot de passe : Hx7!kq92Lm\nfin");
  auto found = secrets::detect(note.body);
  ASSERT_FALSE(found.empty());
  // A note stores fingerprints of confirmed secrets, not their text; the preview masks the values
  // whose fingerprint is in yes.
  for (const auto& c : found)
    if (c.kind == secrets::CredentialKind::Secret) note.secrets.yes.push_back(secrets::fingerprint(c.value));
  const std::string preview = trash_preview(note);
  EXPECT_EQ(preview.find("Hx7!kq92Lm"), std::string::npos) << preview;
  EXPECT_NE(preview.find("••••••••"), std::string::npos) << preview;
}

TEST(TrashLogic, HeaderLinesAndDeletionTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(trash_count_line(0), "0 note(s)");
  EXPECT_EQ(empty_trash_question(3, false), "Supprimer 3 note(s) pour toujours?");
  EXPECT_EQ(empty_trash_question(1, true), "Delete 1 note(s) forever?");
  // 22:13:20 in UTC, with the seconds dropped; the zone set above makes the result the same on
  // every machine.
  EXPECT_EQ(trash_deleted_line(1'700'000'000'000, false), "supprimée 2023-11-14 22:13");
  // A time too large to be a date falls back to the epoch.
  EXPECT_EQ(trash_deleted_line(INT64_MAX, true), "deleted 1970-01-01 00:00");
}

TEST(TrashLogic, ToastsSayWhatFailedAndWhatWasDone) {
  EXPECT_EQ(restore_toast(Status(), false), "Note restaurée");
  EXPECT_EQ(restore_toast(Status(fail("database is locked")), true), "Note not restored: database is locked");
  // Success gives no text at all, unlike a restore.
  EXPECT_FALSE(purge_toast(Status(), true));
  EXPECT_EQ(purge_toast(Status(fail("disk I/O error")), false), "Note non supprimée : disk I/O error");
  EXPECT_EQ(empty_trash_toast(3, std::nullopt, false), "3 note(s) supprimée(s)");
  EXPECT_EQ(empty_trash_toast(2, Error("disk I/O error"), true), "2 note(s) deleted, then failed: disk I/O error");
  // The count of notes already purged is shown even when it is 0.
  EXPECT_EQ(empty_trash_toast(0, Error("disk I/O error"), false),
            "0 note(s) supprimée(s), puis échec : disk I/O error");
}

}  // namespace
