#pragma once
// The AI analysis of the open note and the deadline finder: the waits and checks on the UI
// thread, the work on the assistant's lane of AI requests with its own store connection, and the steps
// that bring the outcome back into the assistant's state.
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "remember/remember.hpp"

namespace ui::ai {

class AiState;

inline constexpr std::chrono::milliseconds kAnalysisDelay{4000};
inline constexpr std::size_t kDeadlineNotes = 30;

// Waits 4 s, then analyses the note when the request is still wanted.
void analysis_task(std::string id, std::string key, uint64_t generation, QPointer<AiState> app);
// True only when the generation is the assistant's latest, no edit is pending and the note is not
// being analysed already.
bool analysis_still_wanted(const AiState& app, const std::string& id, uint64_t generation);
// Adds the note to the running jobs; redraws.
void mark_analysis_running(AiState& app, const std::string& id);
// Background: renews the note's points on a store of its own; true when they were recomputed.
// A note that is missing, in the trash or purged is never sent: the error "note".
Result<bool> refresh_one(const std::string& id, const std::string& key,
                         const remember::Endpoint& endpoint = remember::default_endpoint());
// UI thread: the job is over; the error is kept for the settings page, or the points reloaded.
void finish_analysis(AiState& app, const std::string& id, const Result<bool>& outcome);

// Runs refresh_many on the assistant's lane of AI requests, then finish_find_deadlines.
void find_deadlines_task(std::vector<std::string> ids, std::string key, QPointer<AiState> app);
// Background: refresh_note for each live note of the list, in order; missing and trashed notes
// are skipped; the first error ends the run. The number of notes whose points were recomputed.
Result<std::size_t> refresh_many(const std::vector<std::string>& ids, const std::string& key,
                                 const remember::Endpoint& endpoint = remember::default_endpoint());
// UI thread: toasts "{} note(s) analysée(s)" or keeps the error, then reloads.
void finish_find_deadlines(AiState& app, const Result<std::size_t>& outcome);

}  // namespace ui::ai
