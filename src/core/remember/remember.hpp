#pragma once
// The AI assistant: the client of the AI provider's messages endpoint, the points worth
// remembering in a note, the reader of dates written in notes, the due items with their labels,
// search words for a picture, and the AI key credential.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/records.hpp"
#include "store/point.hpp"
#include "base/timeutil.hpp"

namespace store {
class Store;
}

namespace remember {

// ---- Messages client

// Where and how long a request may take. The defaults are the provider's endpoint and the
// production time-outs; tests point `base` at a loopback server and shorten the deadline.
struct Endpoint {
  // Scheme, host and optional port (and path prefix); "/v1/messages" is appended.
  std::string base = "https://api.anthropic.com";
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds timeout{120000};  // one deadline over the whole request
};

// The endpoint to use: the default one, with its base taken from MORAVEL_AI_URL when that is set.
Endpoint default_endpoint();

// The full URL of the messages endpoint for a base, or an error when the base is neither HTTPS
// nor plain HTTP to a loopback address (127.0.0.1, ::1, localhost).
Result<std::string> messages_url(std::string_view base);

// The outcome of a call that got an answer: the model's reply parsed as JSON, or a refusal.
struct Reply {
  bool refused = false;
  json::Value value;  // meaningful when not refused
};

// Posts the body (written compactly, in insertion order) with the key trimmed of white space.
// Errors: the HTTP client's message when no answer came, "API {} : {}" for a status of 400 or
// more, the JSON reader's message for an answer that is no JSON, "réponse coupée (max_tokens)",
// and "réponse illisible" when the reply text is no JSON. A key holding a line break is refused
// before anything is sent.
Result<Reply> post_messages(std::string_view key, const json::Ordered& body);
Result<Reply> post_messages(std::string_view key, const json::Ordered& body, const Endpoint& endpoint);

// The texts of the answer's "content" blocks of type "text", joined with nothing between them;
// empty when there is no such array.
std::string response_text(const json::Value& answer);

// ---- Points worth remembering

// The label of a date: "2026-03-05 (thursday)". The overload without argument uses today's local date.
std::string today_label(timeutil::Date today);
std::string today_label();

// The fingerprint of a note's text: of its title, a line feed and its body, nothing masked.
std::string note_fingerprint(const store::Note& note);

// The title that may be sent with a note, and that the window draws for it: its display title
// with every confirmed password masked, a title made from the body being made from the masked body
// (so a long first line cut at 48 characters never shows part of a value).
std::string masked_title(const store::Note& note);

// Asks the provider for the points of a note (body masked, title masked with double quotes made
// single). A refusal or an answer of another shape gives an empty list; failures are returned.
Result<std::vector<Point>> ask_claude(std::string_view key, const store::Note& note, std::string_view today);
Result<std::vector<Point>> ask_claude(std::string_view key, const store::Note& note, std::string_view today,
                                      const Endpoint& endpoint);

// Renews the stored points of a note when its text changed since the last refresh: returns false
// (nothing sent, nothing written) for an unchanged fingerprint, stores an empty list without
// asking for a body of fewer than 3 words, keeps the stored points when the request fails.
Result<bool> refresh_note(store::Store& store, std::string_view key, const store::Note& note);
Result<bool> refresh_note(store::Store& store, std::string_view key, const store::Note& note, const Endpoint& endpoint);

// ---- Date phrase reader

// The due text ("YYYY-MM-DD" or "YYYY-MM-DDTHH:MM") of the first French or English date phrase of
// the text, relative to today, with the time that follows it; none when no word gives a date.
std::optional<std::string> due_in_text(std::string_view text, timeutil::Date today);

// Steps of the reader, exposed for their own tests.
// Strips from both ends what is neither a letter or digit nor one of ' - /.
std::string_view trim_date_word(std::string_view word);
// Strips from both ends what is neither a letter or digit nor ':'.
std::string_view trim_time_word(std::string_view word);
// Strips from both ends what is not a letter or digit.
std::string_view trim_word(std::string_view word);
// The day of "15", "1er", "2nd", "4th" (not "3rd"); none otherwise.
std::optional<unsigned> day_number(std::string_view word);
// The month (1-12) that the word's prefix names in French or English; none otherwise.
std::optional<unsigned> month_of(std::string_view word);

// ---- Due items and labels

// A parsed due text: a date, with a time of day or without.
struct Due {
  timeutil::Date date;
  bool has_time = false;
  int hour = 0;
  int minute = 0;

  bool operator==(const Due&) const = default;
};

// Where a due item comes from.
struct TaskSource {
  std::size_t line = 0;  // line number in the note body, from 0
  bool operator==(const TaskSource&) const = default;
};
struct PointSource {
  std::string key;    // point_key of the point
  std::string genre;  // the point's kind
  bool operator==(const PointSource&) const = default;
};
using DueSource = std::variant<TaskSource, PointSource>;

// One row of the due view.
struct DueItem {
  std::string note_id;
  std::string title;  // the note's display title, confirmed passwords masked (masked_title)
  std::string text;   // the task's text or the point's texte
  std::optional<std::string> due;
  DueSource source;
  bool done = false;

  bool operator==(const DueItem&) const = default;
};

// Every task line of the notes (in the given order) and every stored point not put off, sorted
// stably by due text in byte order, rows without a due last. Store errors count as no data.
// The overload with now_ms takes the current UTC time in milliseconds for the put-off marks.
std::vector<DueItem> due_items(store::Store& store, const std::vector<store::Note>& notes, timeutil::Date today);
std::vector<DueItem> due_items(store::Store& store, const std::vector<store::Note>& notes, timeutil::Date today,
                               int64_t now_ms);
// The same from points and marks already read: `points` by note id (a note without an entry has
// none), `marks` by point key. Reads nothing.
std::vector<DueItem> due_items(const std::vector<store::Note>& notes,
                               const std::map<std::string, std::vector<Point>>& points,
                               const std::map<std::string, std::string>& marks, timeutil::Date today, int64_t now_ms);
// The pieces of due_items, for callers that keep the rows of each note between changes: the rows
// of a note's task lines (title: its masked_title), the rows of its points, and the stable sort
// of the rows of all notes laid end to end in note order.
std::vector<DueItem> task_due_items(const store::Note& note, const std::string& title, timeutil::Date today);
// One task line of a note: its due row without the note's id and title, for callers that keep
// many and give those when they copy rows out.
struct TaskLine {
  std::string text;
  std::optional<std::string> due;  // read on the day given to task_lines
  std::size_t line = 0;            // line number in the body, from 0
  bool done = false;
  bool operator==(const TaskLine&) const = default;
  // The due row of this line in the note with this id and drawn title.
  DueItem item(const std::string& note_id, const std::string& title) const {
    return DueItem{note_id, title, text, due, TaskSource{line}, done};
  }
};
// The task lines of a note, dues read on `today`: the rows of task_due_items.
std::vector<TaskLine> task_lines(const store::Note& note, timeutil::Date today);
void append_point_due_items(std::vector<DueItem>& items, const store::Note& note, const std::string& title,
                            const std::vector<Point>& points, const std::map<std::string, std::string>& marks,
                            int64_t now_ms);
void sort_due_items(std::vector<DueItem>& items);
// The first put-off mark ("plus_tard:{ms}") that ends after now_ms: the next moment at which
// due_items can change with time alone; none when no mark is put off.
std::optional<int64_t> next_snooze_end(const std::map<std::string, std::string>& marks, int64_t now_ms);

// Reads "YYYY-MM-DDTHH:MM", else the first 10 bytes as "YYYY-MM-DD"; none otherwise.
std::optional<Due> parse_due(std::string_view due);
// True when the due instant has passed: a time stands for second 0 of its minute, a date alone
// for 23:59:59 of its day. An unreadable due is never overdue.
bool is_overdue(std::string_view due, const timeutil::LocalTime& now);
// "📅 demain 17 h" / "📅 tomorrow 5 PM" and the like; none when the due does not parse.
std::optional<std::string> due_label(std::string_view due, timeutil::Date today, bool english);

// ---- Picture description

// Search words for a picture: the picture shrunk to fit 1568 pixels, sent as PNG with the note
// title and the language ("en" English, anything else French). A refusal or an answer of another
// shape gives an empty list; bytes that are no picture fail before anything is sent.
Result<std::vector<std::string>> describe_image(std::string_view key, std::string_view bytes, std::string_view title,
                                                std::string_view lang);
Result<std::vector<std::string>> describe_image(std::string_view key, std::string_view bytes, std::string_view title,
                                                std::string_view lang, const Endpoint& endpoint);

// ---- AI key

// The AI key: the keychain item, else a value left under the setting "claude_api_key"; trimmed,
// none when absent or blank.
std::optional<std::string> ai_key(store::Store& store);
// Stores the key trimmed (an empty one removes the item) and clears the former setting. A key
// holding a line break is refused.
Status save_ai_key(store::Store& store, std::string_view key);

}  // namespace remember
