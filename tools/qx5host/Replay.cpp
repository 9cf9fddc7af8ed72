// The replay loop and its report lines.
#include "Replay.h"

#include <iostream>
#include <map>

#include "Text.h"
#include "TitleCommand.h"
#include "platform/platform.h"
#include "standart/Format.h"

using zqn::Format;

namespace qx5host {

// A signal handler may portably write only a type like this one; the replay loops and their wait
// callbacks poll it.
volatile std::sig_atomic_t gInterrupted = 0;

// A final line break adds no line: "a\nb" and "a\nb\n" both give 2, an empty text 0.
int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

namespace {

// A `seq` of 0 stands for a command without a number of its own and prints "?".
std::string SummaryLine(unsigned seq, const std::string& situation, const TTitleCommand& c, const std::string& name) {
  std::string ts;
  if (c.HasTable) ts += "Table=\"" + c.Table + "\"";
  if (c.HasSum) ts += (ts.empty() ? "" : " ") + std::string("Sum=") + c.Sum;
  return Format("%3s %4s  ", seq ? std::to_string(seq) : std::string("?"), situation) + PadRight(c.SendRoot, 15) + " " +
         PadRight(ts, 28) + Format(" lines %2d  itv ", c.Lines) + PadRight(c.ItvRoot, 9) + " " + name;
}

// The reason is padded to 68 columns, the width of the middle part of SummaryLine (15 + 1 + 28 +
// 15 + 9), so the file names line up in both kinds of line.
std::string UndeliveredLine(const TOutcome& o) {
  return Format("%3u %4d  ", o.Seq, o.Update->Situation) + PadRight("(" + o.Reason + ")", 68) + " " + o.Update->Name;
}

// Takes the first command only; an update without one becomes a single empty element with the
// reason.
std::string XmlUpdate(const TOutcome& o) {
  const TTitleCommand* c = o.Command();
  std::string s = Format("<Update Seq=\"%u\" Situation=\"%d\" File=\"%s\"", o.Seq, o.Update->Situation,
                         XmlEscape(o.Update->Name));
  if (!c) return s + Format(" Delivered=\"0\" Reason=\"%s\"/>\n", XmlEscape(o.Reason));
  return s + ">\n<SituationDocument>" + (c->SendTitle.empty() ? "" : "\n" + TitleBody(c->SendTitle) + "\n") +
         "</SituationDocument>\n<ITVDocument>" + (c->ItvTitle.empty() ? "" : "\n" + TitleBody(c->ItvTitle) + "\n") +
         "</ITVDocument>\n</Update>\n";
}

}  // namespace

// `seen` is the caller's position in the callback's growing list. It moves to the size of the copy
// taken here, so a request arriving meanwhile is left for the next call.
std::vector<TTitleCommand> TReplay::CommandsSince(size_t* seen) {
  std::vector<TTitleCommand> r;
  const std::vector<std::string> requests = callBack_->Requests();
  for (size_t i = *seen; i < requests.size(); ++i) r.push_back(ParseTitleCommand(requests[i]));
  *seen = requests.size();
  received_ = requests.size();
  return r;
}

// allErrors_ keeps the lines as read, while the caller gets the folded list, where repeats are
// counted in Times.
std::vector<TErrorLine> TReplay::NewErrors() {
  std::vector<TErrorLine> e = errors_ ? errors_->ReadNew() : std::vector<TErrorLine>();
  allErrors_.insert(allErrors_.end(), e.begin(), e.end());
  return Folded(e);
}

void TReplay::PrintErrors(const std::vector<TErrorLine>& errors, const TUpdate* update, int insertedLines) {
  // With XML output the errors go to the error stream, so that standard output holds only the
  // document.
  std::ostream& out = opt_.XmlFormat ? std::cerr : std::cout;
  for (const TErrorLine& e : errors) {
    const std::string message =
        update ? WithFileLines(e.Message, insertedLines, LineCount(update->Text), update->Name) : e.Message;
    out << Format("          error %d%s: %s\n", e.Code, e.Times > 1 ? Format(" (%d times)", e.Times) : "", message);
  }
  if (!errors.empty() && errors_) out << "          in " << errors_->Path() << "\n";
}

void TReplay::Print(const TOutcome& o) {
  if (opt_.XmlFormat) {
    std::cout << XmlUpdate(o);
  } else if (const TTitleCommand* c = o.Command()) {
    // Further commands follow on lines of their own, marked "?" and "+" in place of number and
    // situation.
    for (size_t k = 0; k < o.Commands.size(); ++k)
      std::cout << SummaryLine(k == 0 ? o.Seq : 0, k == 0 ? std::to_string(o.Update->Situation) : "+", o.Commands[k],
                               k == 0 ? o.Update->Name : "(a further command while " + o.Update->Name + " was queued)")
                << "\n";
    if (!c->Problem.empty()) std::cerr << "qx5host: " << o.Update->Name << ": " << c->Problem << "\n";
  } else {
    std::cout << UndeliveredLine(o) << "\n";
  }
  std::cout << std::flush;
}

bool TReplay::OneByOne(std::vector<TOutcome>* outcomes) {
  const uint32_t timeoutMs = static_cast<uint32_t>(opt_.TimeoutSeconds * 1000);
  size_t seen = 0;
  // What the plug-in inserts after line 2 of the next update: the last update it sent.
  std::string previous;
  for (TOutcome& o : *outcomes) {
    // Updates not reached keep the state NotFed.
    if (gInterrupted) break;
    plugin_->Update(o.Update->Situation, o.Update->Xml);
    // The count, one more than the requests already taken, matters only for a plug-in without
    // BeforeDestroy.
    const bool ready = plugin_->WaitReady(
        timeoutMs, [&] { return callBack_->RequestCount(); }, seen + 1, [] { return !gInterrupted; });
    o.Commands = CommandsSince(&seen);
    o.Errors = NewErrors();
    // Worked out before `previous` changes below, since this update's errors refer to the text
    // sent before it. A final line break counts as one more line: "a\nb" gives 2, "a\nb\n" gives
    // 3.
    const int inserted = previous.empty() ? 0 : LineCount(previous) + (previous.back() == '\n');
    // A command that came counts as delivery even if the wait ran out; the loop still ends after
    // this update is printed.
    if (!o.Commands.empty()) {
      o.State = TState::Delivered;
      previous = o.Update->Text;
    } else if (!ready) {
      o.State = TState::NotDelivered;
      // Silence counts as a deliberate drop only for situations 2 and 17, after a completed wait
      // and with no error reported.
      o.Reason = gInterrupted ? "not delivered: interrupted" : "not delivered: the wait ran out";
    } else if (o.Errors.empty() && (o.Update->Situation == 2 || o.Update->Situation == 17)) {
      o.State = TState::Dropped;
      o.Reason = Format("dropped: the plug-in ignores situation %d", o.Update->Situation);
    } else {
      o.State = TState::NotDelivered;
      if (o.Errors.empty()) {
        o.Reason = "not delivered: no command came and no error was reported";
      } else {
        int times = 0;
        for (const TErrorLine& e : o.Errors) times += e.Times;
        o.Reason = Format("not delivered: error %d%s", o.Errors.front().Code,
                          times > 1 ? Format(", reported %d times", times) : "");
        // The plug-in gave the update up and starts afresh with the next.
        previous.clear();
      }
    }
    Print(o);
    PrintErrors(o.Errors, o.Update, inserted);
    // After an incomplete wait nothing more is fed, as a late command would be credited to the
    // next update. An interruption returns true, a timeout false.
    if (!ready) return gInterrupted != 0;
  }
  return true;
}

bool TReplay::Burst(std::vector<TOutcome>* outcomes) {
  // Counts the guids of all updates, including those an interruption keeps from being fed; a guid
  // used twice pairs with nothing.
  std::map<std::string, int> guidCount;
  for (const TOutcome& o : *outcomes)
    if (!o.Update->Guid.empty()) ++guidCount[o.Update->Guid];
  // The fed updates are always the first `fed` entries, which the loops below rely on.
  size_t fed = 0;
  for (TOutcome& o : *outcomes) {
    if (gInterrupted) break;
    plugin_->Update(o.Update->Situation, o.Update->Xml);
    o.State = TState::Unpaired;
    ++fed;
  }
  size_t seen = 0;
  bool allPaired = true;
  // Runs during the wait and once after it; the shared `seen` makes sure no command is handled
  // twice.
  auto take = [&] {
    for (TTitleCommand& c : CommandsSince(&seen)) {
      TOutcome* owner = nullptr;
      // An unknown guid is entered with count 0 by the lookup and so fails the test.
      if (!c.ItvGuid.empty() && guidCount[c.ItvGuid] == 1) {
        // An update that already has a command is passed over, so a second command with the same
        // guid finds no owner.
        for (size_t i = 0; i < fed; ++i)
          if ((*outcomes)[i].Update->Guid == c.ItvGuid && (*outcomes)[i].Commands.empty()) owner = &(*outcomes)[i];
      }
      if (owner) {
        owner->State = TState::Delivered;
        owner->Commands.push_back(std::move(c));
        Print(*owner);
      } else {
        // This command may belong to any update still open, so from here on none of them can be
        // called dropped or undelivered.
        allPaired = false;
        if (!opt_.XmlFormat)
          std::cout << SummaryLine(0, "?", c, "(which update: not certain, its guid is not unique)") << "\n" << std::flush;
      }
    }
  };
  const bool ready = plugin_->WaitReady(
      static_cast<uint32_t>(opt_.TimeoutSeconds * 1000), [&] { return callBack_->RequestCount(); }, fed,
      [&] {
        take();
        return !gInterrupted;
      });
  // Picks up what arrived after the last tick; a wait that ends quickly may not have ticked at
  // all.
  take();
  const std::vector<TErrorLine> errors = NewErrors();
  for (size_t i = 0; i < fed; ++i) {
    TOutcome& o = (*outcomes)[i];
    // A missing command proves something only when the wait was completed and every command found
    // its update; otherwise the state stays Unpaired.
    if (o.State != TState::Unpaired || !ready || !allPaired) continue;
    if (o.Update->Situation == 2 || o.Update->Situation == 17) {
      o.State = TState::Dropped;
      o.Reason = Format("dropped: the plug-in ignores situation %d", o.Update->Situation);
    } else {
      o.State = TState::NotDelivered;
      o.Reason = errors.empty() ? "not delivered: no command came" : "not delivered: see the errors below";
    }
    Print(o);
  }
  for (size_t i = 0; i < fed; ++i)
    if ((*outcomes)[i].State == TState::Unpaired) (*outcomes)[i].Reason = "not paired with a command (--burst)";
  // No update is named, because errors of a burst cannot be assigned to one.
  PrintErrors(errors, nullptr, 0);
  // An interruption counts as a regular end, as in OneByOne; only a timeout gives false.
  return ready || gInterrupted;
}

}  // namespace qx5host
