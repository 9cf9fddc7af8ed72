// The replay loop and its report lines.
#include "replay/Replay.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>

#include "summary/Filters.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "replay/TitleCommand.h"
#include "updates/TitleLogQuotes.h"
#include "platform/platform.h"
#include "standart/Format.h"

using zqn::Format;

namespace qx5host {

// Feeds updates to the plug-in, gathers the commands that reach the callback and works out what
// became of the updates, printing report lines on the way. OneByOne feeds one update, waits, and
// then reads the new commands, errors and title-log lines, so that they can be credited to that
// update. Burst feeds them in one go and matches commands by guid during and after the wait.
// Outcomes that become known pass through Settle, which adjusts error texts, applies the filter
// and prints. The interrupt flag is polled between updates and during waits.
volatile std::sig_atomic_t gInterrupted = 0;

const char kNoPrevious[] =
    "a new order is shown only after another update, and this replay fed none before it: on the till the update "
    "before it may have made a NewOrder document here";

namespace {

// The till's time of day of an update, eight columns wide.
std::string Clock(const TUpdate* u) {
  // 2024-05-01T12:34:56.789 gives 12:34:56; without an update or a T the result is eight blanks,
  // which keeps the later columns in place.
  const size_t t = u ? u->Time.find('T') : std::string::npos;
  return PadRight(t == std::string::npos ? std::string() : u->Time.substr(t + 1, 8), 8);
}

// The update's number right-aligned: three columns, more for a session of 1,000 updates
// or more, so that every line of one replay keeps its columns.
std::string SeqColumn(const std::string& seq, size_t width) {
  return std::string(seq.size() < width ? width - seq.size() : 0, ' ') + seq;
}

// 999 updates give a width of 3, 1,000 give 4.
size_t SeqWidth(size_t updates) { return std::max<size_t>(3, std::to_string(updates).size()); }

std::string SummaryLine(size_t width, unsigned seq, const std::string& situation, const TUpdate* u,
                        const TTitleCommand& c, const std::string& name) {
  std::string ts;
  if (c.HasTable) ts += "Table=\"" + c.Table + "\"";
  if (c.HasSum) ts += (ts.empty() ? "" : " ") + std::string("Sum=") + c.Sum;
  // A seq of 0 means "no number" and prints as "?"; real numbers start at 1.
  return SeqColumn(seq ? std::to_string(seq) : std::string("?"), width) + Format(" %4s  ", situation) + Clock(u) + "  " +
         PadRight(c.SendRoot, 15) + " " + PadRight(ts, 28) + Format(" lines %2d  itv ", c.Lines) +
         PadRight(c.ItvRoot, 9) + " " + name;
}

std::string UndeliveredLine(size_t width, const TOutcome& o) {
  // 68 is the width of the SummaryLine columns this text replaces, 15 + 1 + 28 + 15 + 9, so the
  // file names line up in both kinds of line.
  return SeqColumn(std::to_string(o.Seq), width) + Format(" %4d  ", o.Update->Situation) + Clock(o.Update) + "  " +
         PadRight("(" + o.Reason + ")", 68) + " " + o.Update->Name;
}

// Why an update brought no command although the wait ended: the error library's lines
// if it wrote any, else what the title log says, else that nothing says why.
std::string NoCommandReason(const TOutcome& o, const TTextTail* titleLog) {
  if (!o.Errors.empty()) {
    int times = 0;
    // The count runs over all lines while the code shown is the first one's: lines with Times 2
    // and 1 read "reported 3 times".
    for (const TErrorLine& e : o.Errors) times += e.Times;
    return Format("not delivered: error %d%s", o.Errors.front().Code, times > 1 ? Format(", reported %d times", times) : "");
  }
  if (!o.TitleLogLines.empty())
    return "not delivered: the error library recorded nothing (is it missing?); the title log says why";
  if (titleLog && !titleLog->Exists())
    return "not delivered: no command came, and the plug-in could not report why: no error was recorded and its "
           "title log " + FileNameOf(titleLog->Path()) + " was not created";
  return "not delivered: no command came and no error was reported";
}

std::string XmlUpdate(const TOutcome& o) {
  // Only the first command gets into the XML; further ones show up in the text report alone.
  const TTitleCommand* c = o.Command();
  std::string s = Format("<Update Seq=\"%u\" Situation=\"%d\" File=\"%s\"", o.Seq, o.Update->Situation,
                         XmlEscape(o.Update->Name));
  if (!c) return s + Format(" Delivered=\"0\" Reason=\"%s\"/>\n", XmlEscape(o.Reason));
  return s + ">\n<SituationDocument>" + (c->SendTitle.empty() ? "" : "\n" + TitleBody(c->SendTitle) + "\n") +
         "</SituationDocument>\n<ITVDocument>" + (c->ItvTitle.empty() ? "" : "\n" + TitleBody(c->ItvTitle) + "\n") +
         "</ITVDocument>\n</Update>\n";
}

}  // namespace

std::vector<TTitleCommand> TReplay::CommandsSince(size_t* seen) {
  std::vector<TTitleCommand> r;
  // The request texts are moved out of the callback and *seen advances past them, so each can be
  // taken only once.
  for (const std::string& request : callBack_->TakeRequests(seen)) r.push_back(ParseTitleCommand(request));
  received_ = *seen;
  return r;
}

std::vector<TErrorLine> TReplay::NewErrors() {
  std::vector<TErrorLine> e = errors_ ? errors_->ReadNew() : std::vector<TErrorLine>();
  // The list for the whole run takes the lines as read; the caller gets them folded, with repeats
  // counted in Times.
  allErrors_.insert(allErrors_.end(), e.begin(), e.end());
  return Folded(e);
}

void TReplay::NewTitleLogLines(TOutcome* o) {
  if (!titleLog_) return;
  std::vector<TTextTail::TLine> own;
  for (TTextTail::TLine& l : titleLog_->ReadNew()) {
    // The plug-in's own lines, not the logged update texts nor the arrival of an update.
    if (l.Text.find(" Queue ") == std::string::npos) own.push_back(std::move(l));
  }
  o->TitleLogLines = QuotedTitleLogLines(own, FileNameOf(titleLog_->Path()));
}

void TReplay::PrintErrors(const std::vector<TErrorLine>& errors) {
  // With XML output, stdout carries the document, so these lines go to stderr to keep it
  // parseable.
  std::ostream& out = opt_.XmlFormat ? std::cerr : std::cout;
  for (const TErrorLine& e : errors)
    out << indent_ << Format("error %d%s: %s\n", e.Code, e.Times > 1 ? Format(" (%d times)", e.Times) : "", e.Message);
  if (!errors.empty() && errors_) out << indent_ << "in " << errors_->Path() << "\n";
}

void TReplay::PrintNotes(const TOutcome& o) {
  std::ostream& out = opt_.XmlFormat ? std::cerr : std::cout;
  // The title log is quoted only when neither a command nor a recorded error tells what happened.
  if (o.Command() == nullptr && o.Errors.empty())
    for (const std::string& l : o.TitleLogLines) out << indent_ << l << "\n";
  if (!o.Note.empty()) out << indent_ << "note: " << o.Note << "\n";
}

void TReplay::Print(const TOutcome& o) {
  // A filtered-out update prints nothing at all, not even its errors or its note.
  if (!o.Shown) return;
  if (opt_.XmlFormat) {
    std::cout << XmlUpdate(o);
  } else if (const TTitleCommand* c = o.Command()) {
    for (size_t k = 0; k < o.Commands.size(); ++k)
      std::cout << SummaryLine(width_, k == 0 ? o.Seq : 0, k == 0 ? std::to_string(o.Update->Situation) : "+",
                               k == 0 ? o.Update : nullptr, o.Commands[k],
                               k == 0 ? o.Update->Name : "(a further command while " + o.Update->Name + " was queued)")
                << "\n";
    if (!c->Problem.empty()) std::cerr << "qx5host: " << o.Update->Name << ": " << c->Problem << "\n";
  } else {
    std::cout << UndeliveredLine(width_, o) << "\n";
  }
  PrintErrors(o.Errors);
  PrintNotes(o);
  std::cout << std::flush;
}

void TReplay::Settle(TOutcome* o, int insertedLines) {
  // Texts and Shown must be final before Print, which writes the messages as they are and returns
  // at once when Shown is false.
  for (TErrorLine& e : o->Errors) e.Message = WithFileLines(e.Message, insertedLines, *o->Update);
  o->Shown = Shows(opt_.Filter, *o);
  Print(*o);
}

void TReplay::SetWidth(size_t updates) {
  width_ = SeqWidth(updates);
  // 7 is the width of the situation column with its blanks (1 + 4 + 2), so the lines below start
  // under the time of day.
  indent_ = std::string(width_ + 7, ' ');
}

bool TReplay::OneByOne(std::vector<TOutcome>* outcomes) {
  SetWidth(outcomes->size());
  const uint32_t timeoutMs = static_cast<uint32_t>(opt_.TimeoutSeconds * 1000);
  size_t seen = 0;
  // What the plug-in inserts after line 2 of the next update: the last update it sent.
  std::string previous;
  for (TOutcome& o : *outcomes) {
    if (gInterrupted) break;
    // previous is empty at the start, and again after an update that failed with recorded errors.
    if (previous.empty() && o.Update->Situation == 11) o.Note = kNoPrevious;
    plugin_->Update(o.Update->Situation, o.Update->Xml);
    // RequestCount is the total since the start, hence one more than already taken; it matters
    // only when the plug-in has no BeforeDestroy to ask.
    const bool ready = plugin_->WaitReady(
        timeoutMs, [&] { return callBack_->RequestCount(); }, seen + 1, [] { return !gInterrupted; });
    o.Commands = CommandsSince(&seen);
    o.Errors = NewErrors();
    NewTitleLogLines(&o);
    // Worked out before previous is replaced below, because it describes what went into the update
    // just fed. The test for empty also guards back().
    const int inserted = previous.empty() ? 0 : LineCount(previous) + (previous.back() == '\n');
    // A command that came outweighs the wait: the update counts as delivered even if the time ran
    // out.
    if (!o.Commands.empty()) {
      o.State = TState::Delivered;
      previous = o.Update->Text;
    } else if (!ready) {
      o.State = TState::NotDelivered;
      o.Reason = gInterrupted ? "not delivered: interrupted" : "not delivered: the wait ran out";
    } else if (o.Errors.empty() && (o.Update->Situation == 2 || o.Update->Situation == 17)) {
      o.State = TState::Dropped;
      o.Reason = Format("dropped: the plug-in ignores situation %d", o.Update->Situation);
    } else {
      o.State = TState::NotDelivered;
      o.Reason = NoCommandReason(o, titleLog_);
      // The plug-in gave the update up and starts afresh with the next.
      if (!o.Errors.empty()) previous.clear();
    }
    Settle(&o, inserted);
    // Feeding stops after a failed wait, since a late command would be credited to the next
    // update. An interruption is not reported as a failure.
    if (!ready) return gInterrupted != 0;
  }
  return true;
}

bool TReplay::Burst(std::vector<TOutcome>* outcomes) {
  SetWidth(outcomes->size());
  // Each guid that only one update carries pairs its command with that update.
  std::map<std::string, TOutcome*> byGuid;
  std::map<std::string, int> guidCount;
  for (TOutcome& o : *outcomes) {
    if (o.Update->Guid.empty()) continue;
    // A repeated guid leaves its last update here, but that entry is not used: the count of 2 or
    // more rules it out when commands are paired.
    byGuid[o.Update->Guid] = &o;
    ++guidCount[o.Update->Guid];
  }
  size_t fed = 0;
  for (TOutcome& o : *outcomes) {
    if (gInterrupted) break;
    if (fed == 0 && o.Update->Situation == 11) o.Note = kNoPrevious;
    plugin_->Update(o.Update->Situation, o.Update->Xml);
    // Also marks the update as fed; after an interruption the rest stay NotFed and can own no
    // command.
    o.State = TState::Unpaired;
    ++fed;
  }
  size_t seen = 0;
  bool allPaired = true;
  auto take = [&] {
    for (TTitleCommand& c : CommandsSince(&seen)) {
      // A guid no update carries counts 0 and a shared one at least 2, so both fail the test for
      // 1.
      auto it = c.ItvGuid.empty() || guidCount[c.ItvGuid] != 1 ? byGuid.end() : byGuid.find(c.ItvGuid);
      TOutcome* owner = it == byGuid.end() ? nullptr : it->second;
      // Only an update fed, and only its first command.
      if (owner && (owner->State != TState::Unpaired || !owner->Commands.empty())) owner = nullptr;
      if (owner) {
        owner->State = TState::Delivered;
        owner->Commands.push_back(std::move(c));
        // No inserted lines to allow for: in a burst the errors are not assigned to single
        // updates, so o->Errors is empty.
        Settle(owner, 0);
      } else {
        // From here on, this command could belong to any update still unpaired, so none of them
        // can be declared dropped or undelivered.
        allPaired = false;
        // With a filter set the line is left out, as there is no known update to test against it.
        if (!opt_.XmlFormat && !opt_.Filter.Any())
          std::cout << SummaryLine(width_, 0, "?", nullptr, c, "(which update: not certain, its guid is not unique)") << "\n"
                    << std::flush;
      }
    }
  };
  const bool ready = plugin_->WaitReady(
      static_cast<uint32_t>(opt_.TimeoutSeconds * 1000), [&] { return callBack_->RequestCount(); }, fed,
      [&] {
        take();
        return !gInterrupted;
      });
  // The tick runs only about every 20 ms and not at the moment of readiness, so commands that came
  // after the last one are fetched here.
  take();
  const std::vector<TErrorLine> errors = NewErrors();
  for (size_t i = 0; i < fed; ++i) {
    TOutcome& o = (*outcomes)[i];
    // A missing command proves something only if the wait ended by itself and every command found
    // its owner.
    if (o.State != TState::Unpaired || !ready || !allPaired) continue;
    if (o.Update->Situation == 2 || o.Update->Situation == 17) {
      o.State = TState::Dropped;
      o.Reason = Format("dropped: the plug-in ignores situation %d", o.Update->Situation);
    } else {
      o.State = TState::NotDelivered;
      o.Reason = errors.empty() ? "not delivered: no command came" : "not delivered: see the errors below";
    }
    Settle(&o, 0);
  }
  for (size_t i = 0; i < fed; ++i) {
    TOutcome& o = (*outcomes)[i];
    // What is still uncertain gets a reason and its filter result but no line of its own, as it
    // does not go through Settle.
    if (o.State != TState::Unpaired) continue;
    o.Reason = "not paired with a command (--burst)";
    o.Shown = Shows(opt_.Filter, o);
  }
  PrintErrors(errors);
  return ready || gInterrupted;
}

}  // namespace qx5host
