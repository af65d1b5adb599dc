/*
 * Runs one print job within a session and lets it be ended midway. RunPrintJob gathers the
 * session's lasting parts and its cached glyphs into a PrintJob, whose Run hands the work to a
 * JobRun. Two pointers, the session's to the job and the job's to its run, are set only while each
 * is under way, and EndJobNow follows them.
 */
#include "output/printjob.h"

#include <memory>
#include <new>

#include "glyph/loader.h"
#include "output/job_run.h"

namespace kopran {

PrintJob::PrintJob(const JobSettings& settings, const JobParts& parts) : settings_(settings), parts_(parts) {}

PrintOutcome PrintJob::Run(JobSummary& summary) {
  // The run holds the job's block of the text: its allocation may fail too.
  std::unique_ptr<job_run::JobRun> run;
  try {
    run = std::make_unique<job_run::JobRun>(settings_, parts_, summary);
  } catch (const std::bad_alloc&) {
    parts_.text.RanOutOfMemory();
    parts_.events.Failed(PrintNoRead, FailureReason(PrintNoRead, settings_, parts_.text.Why()));
    return PrintNoRead;
  }
  running_ = run.get();
  PrintOutcome outcome;
  try {
    outcome = run->Run();
  } catch (const std::bad_alloc&) {
    // The run is declared outside the try, so it still exists here and can end the job itself.
    outcome = run->EndOutOfMemory();
  }
  // Cleared before the run is destroyed on return, so that EndNow never reaches a dead one.
  running_ = nullptr;
  return outcome;
}

void PrintJob::EndNow() {
  if (running_) running_->EndNow();
}

namespace {

const glyph::GlyphSource* SessionGlyphs(PrintSession& session, const JobSettings& settings) {
  if (!session.beyond_viscii) return nullptr;
  const int cell = CellWidthOf(settings);
  // A cell of 24 after one of 20 loads again, even from the same font file; a null result is tried
  // again by the next job.
  if (!session.glyphs || session.glyphs_for != settings.font_file || session.glyphs_cell != cell) {
    session.glyphs = glyph::LoadGlyphSource(settings.font_file, cell);
    session.glyphs_for = settings.font_file;
    session.glyphs_cell = cell;
  }
  return session.glyphs.get();
}

}  // namespace

PrintOutcome RunPrintJob(const JobSettings& settings, PrintSession& session, JobEvents& events,
                         JobSummary& summary) {
  PrintJob job(settings, JobParts{session.font, session.channel, session.text, events, session.ahead_workers,
                                  SessionGlyphs(session, settings), session.shared});
  session.running = &job;
  const PrintOutcome outcome = job.Run(summary);
  session.running = nullptr;
  return outcome;
}

void EndJobNow(PrintSession& session) {
  if (session.running) session.running->EndNow();
}

}  // namespace kopran
