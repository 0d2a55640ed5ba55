// AI words for a picture against a loopback provider: the job runs off the UI thread, every
// button of the picture is busy meanwhile and a second click starts nothing, the words come back
// into the picture, and the title that leaves the machine is masked.
#include <QLabel>

#include "photos/support.hpp"
#include "ui/photos/state.hpp"
#include "remember/provider.hpp"
#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "store/secrets.hpp"
#include "ui/photos/ai_words.hpp"
#include "ui/photos/logic.hpp"

namespace {

using namespace std::chrono_literals;

class AiWords : public phototest::Window {
 protected:
  void SetUp() override {
    url = std::make_unique<testenv::ScopedEnv>("MORAVEL_AI_URL", provider.base());
    // The interface in French, whatever the machine's locale.
    lang = std::make_unique<testenv::ScopedEnv>("LC_ALL", "fr_CA.UTF-8");
    Window::SetUp();
  }
  void set_key() { ASSERT_TRUE(remember::save_ai_key(app->store, "sk-test")); }
  std::string label_of(QWidget* button) {
    for (auto* l : button->findChildren<QLabel*>())
      if (!l->text().isEmpty()) return l->text().toStdString();
    return {};
  }

  testprovider::FakeProvider provider;
  std::unique_ptr<testenv::ScopedEnv> url, lang;
};

TEST_F(AiWords, BothButtonsBusyOneRequestWordsAppendedTitleMasked) {
  set_key();
  // An untitled note whose first line holds a confirmed password: the title is made from it.
  auto note = store::Note::create("", "Wifi password: Tr0ub4dor&3\nphoto du routeur", "");
  for (const auto& c : secrets::detect(note.body)) note.secrets.yes.push_back(secrets::fingerprint(c.value));
  ASSERT_FALSE(note.secrets.yes.empty());
  ASSERT_TRUE(other->save_note(note));
  auto pic = add_picture(note, 400, 300, {"routeur"});
  redraw();
  app->photos().open_photo(pic.id);
  redraw();

  auto* viewer_button = find<ui::photos::AiWordsButton>("photo-ia");
  ASSERT_TRUE(viewer_button);
  EXPECT_EQ(label_of(viewer_button), "Mots par Claude");
  // The same button as a picture inside the note's text builds it.
  const std::string job = ui::photos::photo_job_name(pic.id);
  auto* inline_button = ui::photos::ai_words_button(QString::fromStdString("ia-" + pic.id), app->ai().jobs.contains(job),
                                                    [&] { app->photos().describe_photo(pic.id); });
  QObject::connect(app.get(), &ui::window::Moravel::changed, inline_button,
                   [&] { inline_button->set_busy(app->ai().jobs.contains(job)); });
  inline_button->show();

  provider.reply(R"({"mots": ["Routeur", "#Wifi", "box internet"]})");
  provider.hold();
  click(viewer_button);
  redraw();
  EXPECT_TRUE(app->ai().jobs.contains(job));
  EXPECT_TRUE(viewer_button->busy());
  EXPECT_TRUE(inline_button->busy());
  EXPECT_EQ(label_of(viewer_button), "Claude regarde…");
  // The UI thread is free while the provider holds the answer: a click on the other button
  // starts nothing.
  click(inline_button);
  app->photos().describe_photo(pic.id);
  ASSERT_TRUE(settle([&] { return provider.received().size() == 1u; }, 5s));

  provider.release();
  ASSERT_TRUE(settle([&] { return !app->ai().jobs.contains(job); }));
  redraw();
  EXPECT_EQ(provider.received().size(), 1u);
  EXPECT_FALSE(viewer_button->busy());
  EXPECT_FALSE(inline_button->busy());
  EXPECT_EQ(stored(pic.id).words, (std::vector<std::string>{"routeur", "wifi", "box internet"}));

  // The instruction carries the title made from the masked body, never the password.
  const auto body = provider.received().front().json();
  const std::string instruction = body["messages"][0]["content"][1]["text"];
  EXPECT_NE(instruction.find("titled \"Wifi password: ••••••••\""), std::string::npos) << instruction;
  EXPECT_EQ(instruction.find("Tr0ub4dor"), std::string::npos);
  EXPECT_NE(instruction.find("in Canadian French"), std::string::npos);
  delete inline_button;
}

TEST_F(AiWords, FailuresEndTheJobWithAToast) {
  auto note = add_note("Reçu", "garage");
  auto pic = add_picture(note);
  redraw();

  // No key: a toast, no job, no request.
  app->photos().describe_photo(pic.id);
  ASSERT_TRUE(app->toast.shown());
  EXPECT_EQ(app->toast.shown()->text, "Ajoute ta clé API Claude dans Réglages");
  EXPECT_TRUE(app->ai().jobs.empty());

  set_key();
  const std::string job = ui::photos::photo_job_name(pic.id);
  const struct {
    int status;
    std::string body;
    std::string toast;
  } cases[] = {
      {500, R"({"error": "boom"})", "API 500"},
      {200, testprovider::answer_with_text(R"({"mots": []})"), "Claude n'a rien trouvé à dire"},
      {200, testprovider::answer_with_text(R"({"mots": ["a", 3]})"), "Claude n'a rien trouvé à dire"},
  };
  for (const auto& c : cases) {
    provider.answer(c.status, c.body);
    app->photos().describe_photo(pic.id);
    ASSERT_TRUE(settle([&] { return !app->ai().jobs.contains(job); }));
    ASSERT_TRUE(app->toast.shown());
    EXPECT_EQ(app->toast.shown()->text.rfind(c.toast, 0), 0u) << app->toast.shown()->text;
  }
  EXPECT_TRUE(stored(pic.id).words.empty());

  // A base file that cannot be read: the file system's message.
  std::filesystem::remove(other->image_original_path(pic.id));
  app->photos().describe_photo(pic.id);
  ASSERT_TRUE(settle([&] { return !app->ai().jobs.contains(job); }));
  ASSERT_TRUE(app->toast.shown());
  EXPECT_FALSE(app->toast.shown()->text.empty());
  EXPECT_EQ(provider.received().size(), 3u);
}

TEST_F(AiWords, WordsArriveAfterTheViewerClosedAndEnglishAsksForEnglish) {
  set_key();
  i18n::set_language("en");
  auto note = add_note("Receipt", "garage");
  auto pic = add_picture(note, 400, 300, {"garage"});
  redraw();
  app->photos().open_photo(pic.id);
  redraw();
  provider.reply(R"({"mots": ["garage", "invoice"]})");
  provider.hold();
  app->photos().describe_photo(pic.id);
  app->photos().close_photo();
  redraw();
  provider.release();
  ASSERT_TRUE(settle([&] { return app->ai().jobs.empty(); }));
  // "garage" follows "garage": the store keeps one.
  EXPECT_EQ(stored(pic.id).words, (std::vector<std::string>{"garage", "invoice"}));
  const std::string instruction = provider.received().front().json()["messages"][0]["content"][1]["text"];
  EXPECT_NE(instruction.find("titled \"Receipt\""), std::string::npos);
  EXPECT_NE(instruction.find("(in English,"), std::string::npos);
  i18n::set_language("fr");
}

TEST(AiWordsPulse, OpacityFollowsTheSine) {
  EXPECT_NEAR(ui::photos::pulse_opacity(0), 0.675, 1e-9);
  EXPECT_NEAR(ui::photos::pulse_opacity(0.25), 1.0, 1e-9);
  EXPECT_NEAR(ui::photos::pulse_opacity(0.75), 0.35, 1e-9);
}

}  // namespace
