/*
 * Works out what a note's body suggests and turns it into plain values that a view can draw and
 * act on. The results of suggest() reach banners() as pointers in Inputs, together with the
 * answers and postponements already given. Each banner carries its texts, its two actions and the
 * data those actions need. answer_secret() and plan_split() compute the outcome of an action and
 * return it, leaving their inputs untouched. The placement functions are pure arithmetic on pixel
 * widths. Nothing here keeps state between calls.
 */
#include "ui/notes/banners.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "store/i18n.hpp"
#include "store/redact.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::notes {
namespace {

bool holds(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

Suggestions suggest(std::string_view stored_body) {
  Suggestions out;
  for (const auto& run : analysis::bullet_runs(stored_body)) out.bullets.emplace_back(run.start, run.end);
  out.credentials = secrets::detect(stored_body);
  out.split = analysis::split_suggestion(stored_body);
  return out;
}

std::vector<Decoration> decorations(std::string_view editor_text) {
  std::vector<Decoration> out;
  for (const auto& m : analysis::tag_matches(editor_text)) out.push_back({m.start, m.end, kTagColor, kTagWeight});
  std::size_t start = 0;
  // The bound includes the size itself: after a final line feed, start equals the size, find()
  // returns npos and the loop ends on an empty last line, which gets no decoration.
  while (start <= editor_text.size()) {
    std::size_t nl = editor_text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? editor_text.size() : nl;
    if (end > start && notes::inlines::parse_inline_image_ref(editor_text.substr(start, end - start)))
      out.push_back({start, end, 0x000000, 0});
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

BannerPlacement place_banner(int box_width, int accept, int decline) {
  using Buttons = BannerPlacement::Buttons;
  BannerPlacement p;
  const int both = accept + kBannerGap + decline;
  // A box narrower than its padding counts as zero inside, so no width turns negative.
  int width = std::max(0, box_width - 2 * kBannerPadding);
  p.padding = kBannerPadding;
  // With buttons of 90 and 70, a box of 400 has 372 inside; 372 - 10 - 170 leaves the message 192,
  // so accept starts at 202 and decline at 302. A box of 380 leaves only 172 and falls through.
  if (width - kBannerGap - both >= kBannerMessageMin) {
    p.message_width = width - kBannerGap - both;
    p.accept_x = p.message_width + kBannerGap;
    p.decline_x = p.accept_x + accept + kBannerGap;
    p.accept_width = accept;
    p.decline_width = decline;
    return p;
  }
  if (both <= width) {
    p.buttons = Buttons::Below;
    p.message_width = width;
    p.accept_width = accept;
    p.decline_width = decline;
    // Placed from the right edge backwards: with 352 inside and buttons of 90 and 70, decline
    // starts at 282 and accept at 182.
    p.decline_x = width - decline;
    p.accept_x = p.decline_x - kBannerGap - accept;
    return p;
  }
  p.buttons = Buttons::Stacked;
  p.padding = kBannerTightPadding;
  // The inside width is computed again because the tighter padding gives 12 px back. Both buttons
  // may still be wider than that, hence the min() below, which also keeps their x from going
  // negative.
  width = std::max(0, box_width - 2 * kBannerTightPadding);
  p.message_width = width;
  p.accept_width = std::min(accept, width);
  p.decline_width = std::min(decline, width);
  p.accept_x = width - p.accept_width;
  p.decline_x = width - p.decline_width;
  return p;
}

int banner_reach(int column_width, int widest_button, int margin) {
  const int missing = widest_button + 2 * kBannerTightPadding - column_width;
  if (missing <= 0) return 0;
  // Half the shortfall goes to each side, rounded up so that an odd pixel is still covered: a
  // column of 200 and a button of 220 miss 36, so 18 a side, or 12 when the margin is 12.
  return std::clamp((missing + 1) / 2, 0, std::max(0, margin));
}

// The dots are a fixed three, so they don't tell how long the value is.
std::string shown_value(std::string_view value) { return fmt::format("{}•••", text::take_chars(value, 3)); }

std::string topic_names(const std::vector<analysis::Section>& sections, const store::SecretMarks& marks) {
  std::string out;
  for (const auto& s : sections) {
    if (!out.empty()) out += ", ";
    out +=
        s.tags.empty() ? fmt::format("« {} »", store::redact_text(s.title, marks)) : fmt::format("#{}", s.tags.front());
  }
  return out;
}

bool split_due(int64_t seconds_open, bool put_off, bool proposal) {
  return seconds_open >= kSplitWaitSeconds && !put_off && proposal;
}

std::vector<Banner> banners(const Inputs& in) {
  using i18n::tr;
  using i18n::trs;
  std::vector<Banner> out;
  // All four pointers are required, even for the trash banner; dismissed_bullets and split_later
  // may be null, which counts as nothing put off.
  if (!in.note || !in.bullets || !in.credentials || !in.split) return out;
  const store::Note& note = *in.note;

  if (in.trashed_elsewhere) {
    out.push_back(Banner{"b-corbeille",
                         "trash",
                         0xff453a,
                         tr("Cette note a été mise à la corbeille par une autre application. Ce que tu écris y reste.",
                            "This note was moved to the trash by another program. What you type stays in it."),
                         {"b-corbeille-restaurer", tr("Restaurer", "Restore"), true, Action::RestoreNote},
                         {"b-corbeille-fermer", tr("Fermer", "Close"), false, Action::CloseTrashed}});
  }

  if (in.pasted_image) {
    Banner b{"b-image",
             "image",
             0x2f6bff,
             tr("Image collée. Gribouiller dessus?", "Image pasted. Scribble on it?"),
             {"b-image-oui", tr("Gribouiller", "Scribble"), true, Action::Scribble},
             {"b-image-non", tr("Non merci", "No thanks"), false, Action::DismissPicture}};
    b.text = *in.pasted_image;
    out.push_back(std::move(b));
  }

  for (const auto& c : *in.credentials) {
    if (c.kind != secrets::CredentialKind::Secret) continue;
    const std::string fp = secrets::fingerprint(c.value);
    // Answers are looked up by fingerprint, so one answer, yes or no, silences every occurrence of
    // the same value in this note.
    if (holds(note.secrets.yes, fp) || holds(note.secrets.no, fp)) continue;
    const std::string shown = shown_value(c.value);
    Banner b{"b-mdp",
             "key-round",
             0xff9f0a,
             trs(fmt::format("« {} » ressemble à un mot de passe. Est-ce un mot de passe?", shown),
                 fmt::format("“{}” looks like a password. Is it one?", shown)),
             {"b-mdp-oui", tr("Oui, le cacher", "Yes, hide it"), true, Action::HideSecret},
             {"b-mdp-non", tr("Non", "No"), false, Action::KeepSecret}};
    // The action needs the full value, while the message holds only its shortened form.
    b.text = c.value;
    out.push_back(std::move(b));
    // One password question at a time: the next unanswered value gets its turn once this one is in
    // either list.
    break;
  }

  for (const auto& [start, end] : *in.bullets) {
    // A run is put off by note id and first line, so a later run in the same note can still be
    // offered.
    if (in.dismissed_bullets && in.dismissed_bullets->contains({note.id, start})) continue;
    const std::size_t count = end - start;
    Banner b{"b-puces",
             "list-checks",
             0x30d158,
             trs(fmt::format("{} points détectés. En faire des tâches?", count),
                 fmt::format("{} bullet points found. Make them tasks?", count)),
             {"b-puces-oui", tr("Transformer", "Convert"), true, Action::ConvertBullets},
             {"b-puces-non", tr("Non merci", "No thanks"), false, Action::DismissBullets}};
    b.start = start;
    b.end = end;
    out.push_back(std::move(b));
    break;
  }

  const bool put_off = in.split_later && in.split_later->contains(note.id);
  if (split_due(in.seconds_open, put_off, in.split->has_value())) {
    // split_due() is true only when a proposal exists, so the optional can be dereferenced here.
    const std::size_t count = (*in.split)->size();
    const std::string names = topic_names(**in.split, note.secrets);
    out.push_back(Banner{"b-sujets",
                         "scissors",
                         0xf08a6c,
                         trs(fmt::format("Cette note touche {} sujets ({}). Séparer et reclasser?", count, names),
                             fmt::format("This note covers {} topics ({}). Split and refile?", count, names)),
                         {"b-sujets-oui", tr("Séparer", "Split"), true, Action::Split},
                         {"b-sujets-non", tr("Plus tard", "Later"), false, Action::PostponeSplit}});
  }
  return out;
}

store::SecretMarks answer_secret(store::SecretMarks marks, std::string_view value, bool hide) {
  const std::string fp = secrets::fingerprint(value);
  // Clearing both lists first keeps a fingerprint in one list at most, and once, even when the
  // same value is answered again or the answer changes.
  std::erase(marks.yes, fp);
  std::erase(marks.no, fp);
  (hide ? marks.yes : marks.no).push_back(fp);
  return marks;
}

SplitPlan plan_split(std::string_view body, const std::vector<analysis::Section>& sections,
                     std::string_view open_folder, const std::vector<analysis::FolderTags>& others) {
  SplitPlan plan;
  // Without sections the open note keeps its whole body and no note is created; this also guards
  // the front() below.
  if (sections.empty()) {
    plan.first_text = std::string(body);
    return plan;
  }
  // Starts at 1 because section 0 stays in the open note: three sections create two notes.
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const auto& section = sections[i];
    NewNote note;
    note.title = section.title;
    note.body = analysis::section_text(body, section);
    note.folder = analysis::folder_for_tags(others, section.tags).value_or(std::string(open_folder));
    plan.created.push_back(std::move(note));
  }
  plan.first_text = analysis::section_text(body, sections.front());
  return plan;
}

}  // namespace ui::notes
