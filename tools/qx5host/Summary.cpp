// Adding up the situation documents of a session.
#include "Summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "Text.h"
#include "XmlDocs.h"
#include "standart/Format.h"

namespace qx5host {

// Walks a replay's outcomes once and adds their documents up into counts and sums for everybody,
// each waiter and each manager, then lays the totals out as text. Summarise parses the send
// document of an outcome's first command and hands its root to one TSummariser, which remembers
// receipts, voids and discounts from earlier updates, so the outcomes must come in session order.
// This table ties each label to its figure, and PersonText prints the figures in its order.
const TFigureRow kFigureRows[8] = {
    {"bills", &TPersonFigures::Bills},
    {"receipts", &TPersonFigures::Receipts},
    {"voided or deleted lines", &TPersonFigures::Voids},
    {"discounts", &TPersonFigures::Discounts},
    {"cancelled bills", &TPersonFigures::CancelledBills},
    {"receipts deleted", &TPersonFigures::DeletedReceipts},
    {"order transfers", &TPersonFigures::Transfers},
    {"cash-drawer openings", &TPersonFigures::DrawerOpenings},
};

// Only the last number listed is compared: two voids in a row from update 7 raise Count by 2 but
// list 7 once. HasSum, once set, stays set.
void TFigure::Add(unsigned seq, double sum, bool hasSum) {
  ++Count;
  Sum += sum;
  HasSum = HasSum || hasSum;
  if (Seqs.empty() || Seqs.back() != seq) Seqs.push_back(seq);
}

std::string TillTime(std::string stamp) {
  const size_t t = stamp.find('T');
  if (t != std::string::npos) stamp[t] = ' ';
  return stamp;
}

std::string Money(double v) {
  char b[32];
  // Values that would round to zero are set to zero, since -0.004 would otherwise print as
  // "-0.00".
  std::snprintf(b, sizeof(b), "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
  return b;
}

namespace {

// atof gives 0 for text that does not begin with a number, so such an attribute adds nothing to a
// sum.
double Number(xmlNodePtr n, const char* name) { return std::atof(AttrOf(n, name).c_str()); }

std::string PersonName(xmlNodePtr p) { return p ? AttrOf(p, "Name") : std::string(); }

// A closed receipt, kept until a deletion of it takes its figures back.
struct TReceipt {
  unsigned Seq;
  double Sum;
  std::string Waiter;
  std::vector<std::pair<std::string, double>> Payments;
};

// Take sets waiter_ and manager_ for the update in hand and the other methods book on them; the
// remaining members carry over from one update to the next.
class TSummariser {
 public:
  explicit TSummariser(TSummary* s) : s_(s) {}
  void Take(const TOutcome& o, xmlNodePtr root);

 private:
  // Adds to everybody's figures, the waiter's and, when there is one, the manager's.
  void Count(TFigure TPersonFigures::*m, unsigned seq, double sum, bool hasSum = true) {
    (s_->All.*m).Add(seq, sum, hasSum);
    (s_->Waiters[waiter_].*m).Add(seq, sum, hasSum);
    if (!manager_.empty()) (s_->Managers[manager_].*m).Add(seq, sum, hasSum);
  }
  void Pay(const std::string& waiter, const std::string& kind, unsigned seq, double sum) {
    s_->All.Payments[kind].Add(seq, sum);
    s_->Waiters[waiter].Payments[kind].Add(seq, sum);
  }
  void Receipt(unsigned seq, xmlNodePtr root);
  void ReceiptDeleted(unsigned seq, xmlNodePtr root);
  void Lines(unsigned seq, xmlNodePtr root);

  TSummary* s_;
  std::string waiter_, manager_;
  std::map<std::string, TReceipt> receipts_;  // by receipt number
  std::set<std::string> previousVoids_;
  // The discounts of the orders still open, by code and name: each counts once, with
  // its latest sum, for the people of the update that brought it.
  struct TDiscount {
    double Sum;
    std::string Waiter, Manager;
  };
  std::map<std::string, TDiscount> discounts_;
};

void TSummariser::Receipt(unsigned seq, xmlNodePtr root) {
  TReceipt r{seq, Number(root, "Sum"), waiter_, {}};
  for (xmlNodePtr p : ChildElements(FindElement(root, "PayLines"), "Pay")) r.Payments.push_back({AttrOf(p, "Name"), Number(p, "Sum")});
  for (xmlNodePtr p : ChildElements(FindElement(root, "PayLines"), "PrePay"))
    r.Payments.push_back({AttrOf(p, "Name") + " (prepayment)", Number(p, "Sum")});
  Count(&TPersonFigures::Receipts, seq, r.Sum);
  for (const auto& [kind, sum] : r.Payments) Pay(waiter_, kind, seq, sum);
  // A number closed again replaces its entry, so a later deletion takes back the newest receipt.
  receipts_[AttrOf(root, "CheckNumber")] = r;
}

// A deleted receipt's sum and payments no longer count as taken.
void TSummariser::ReceiptDeleted(unsigned seq, xmlNodePtr root) {
  auto it = receipts_.find(AttrOf(root, "CheckNumber"));
  if (it != receipts_.end()) {
    // The deletion is booked on the waiter who closed the receipt, whoever the deleting document
    // names. waiter_ stays changed, so Lines books on the same person afterwards.
    waiter_ = it->second.Waiter;
    for (TPersonFigures* f : {&s_->All, &s_->Waiters[waiter_]}) {
      // If a waiter's only receipt was 500, Count goes from 1 to 0 and Sum from 500 to 0. Seqs
      // still lists the update that closed it.
      f->Receipts.Count -= 1;
      f->Receipts.Sum -= it->second.Sum;
      for (const auto& [kind, sum] : it->second.Payments) {
        f->Payments[kind].Count -= 1;
        f->Payments[kind].Sum -= sum;
        f->Payments[kind].Seqs.push_back(seq);
      }
    }
    receipts_.erase(it);
  }
  Count(&TPersonFigures::DeletedReceipts, seq, Number(root, "Sum"));
}

// The voids: a Delete line counts once, not again in the next update, which carries the
// same change as its previous update's.
void TSummariser::Lines(unsigned seq, xmlNodePtr root) {
  std::set<std::string> voids;
  for (xmlNodePtr d : ChildElements(FindElement(root, "CheckLines"), "Delete")) {
    const std::string key = AttrOf(root, "Table") + "|" + AttrOf(d, "Code") + "|" + AttrOf(d, "Qnt");
    voids.insert(key);
    // The test is against the previous update, not the set being filled, so two equal Delete lines
    // in one update both count. The sign is turned: price 100 with quantity -2 adds 200.
    if (!previousVoids_.count(key)) Count(&TPersonFigures::Voids, seq, -Number(d, "Price") * Number(d, "Qnt"));
  }
  // Replaced rather than merged, even by an empty set: the same void counts again after an update
  // without it.
  previousVoids_ = voids;
  for (xmlNodePtr d : ChildElements(FindElement(root, "discounts"), "discount")) {
    const std::string key = AttrOf(d, "Code") + "|" + AttrOf(d, "Name");
    const double sum = Number(d, "Sum");
    auto it = discounts_.find(key);
    if (it == discounts_.end()) {
      Count(&TPersonFigures::Discounts, seq, sum);
      discounts_[key] = {sum, waiter_, manager_};
    } else if (std::fabs(it->second.Sum - sum) >= 0.005) {
      // The same discount on a changed order: its figures follow the new sum.
      const double delta = sum - it->second.Sum;
      // A sum of 50 followed by 80 adds 30, so the discount now stands at 80 while Count is
      // unchanged. The difference goes to the waiter and manager stored with the discount, whoever
      // the current update names.
      s_->All.Discounts.Sum += delta;
      s_->Waiters[it->second.Waiter].Discounts.Sum += delta;
      if (!it->second.Manager.empty()) s_->Managers[it->second.Manager].Discounts.Sum += delta;
      it->second.Sum = sum;
    }
    // A closed receipt ends its order: the same discount later is a new one.
    if (NameOf(root) == "CloseCheck") discounts_.erase(key);
  }
}

void TSummariser::Take(const TOutcome& o, xmlNodePtr root) {
  const unsigned seq = o.Seq;
  xmlNodePtr waiter = FindElement(root, "Waiter");
  waiter_ = PersonName(waiter ? waiter : FindElement(root, "LoginPerson"));
  if (waiter_.empty()) waiter_ = "(nobody logged in)";
  manager_ = PersonName(FindElement(root, "Superlogin"));
  const std::string r = NameOf(root);
  if (r == "Precheck") Count(&TPersonFigures::Bills, seq, Number(root, "Sum"));
  if (r == "CloseCheck") Receipt(seq, root);
  if (r == "DeleteCheck") ReceiptDeleted(seq, root);
  if (r == "DeletePrecheck") Count(&TPersonFigures::CancelledBills, seq, Number(root, "Sum"));
  if (r == "OrderTransfer") Count(&TPersonFigures::Transfers, seq, 0, false);
  if (r == "Drawer") Count(&TPersonFigures::DrawerOpenings, seq, 0, false);
  Lines(seq, root);
}

std::string FigureText(const TFigure& f) {
  return f.HasSum ? zqn::Format("%4u  %9s", static_cast<unsigned>(f.Count), Money(f.Sum))
                  : zqn::Format("%4u", static_cast<unsigned>(f.Count));
}

std::string PersonText(const std::string& heading, const TPersonFigures& p) {
  std::string t = heading + "\n";
  for (const TFigureRow& row : kFigureRows) {
    const TFigure& f = p.*row.Member;
    // A figure that a deletion brought back to 0 is left out here, while a payment kind below is
    // printed even at 0.
    if (f.Count) t += "  " + PadRight(row.Label, 24) + FigureText(f) + "\n";
  }
  for (const auto& [kind, f] : p.Payments) t += "  " + PadRight("paid " + kind, 24) + FigureText(f) + "\n";
  return t;
}

}  // namespace

TSummary Summarise(const std::vector<TOutcome>& outcomes) {
  TSummary s;
  TSummariser sum(&s);
  for (const TOutcome& o : outcomes) {
    if (!o.Shown || o.State == TState::NotFed) continue;
    ++s.Updates;
    s.BySituation[o.Update->Situation].Add(o.Seq, 0, false);
    if (!o.Update->Time.empty()) {
      // Stamps are compared as text. An empty From sorts before every stamp and needs its own
      // test; an empty To gives way to the first stamp by itself.
      if (s.From.empty() || o.Update->Time < s.From) s.From = o.Update->Time;
      if (o.Update->Time > s.To) s.To = o.Update->Time;
    }
    const TTitleCommand* c = o.Command();
    // An update without a command or with an empty send document is still counted above but adds
    // nothing to anybody's figures.
    xmlDocPtr d = c && !c->SendTitle.empty() ? ParseXml(c->SendTitle) : nullptr;
    if (xmlNodePtr root = d ? xmlDocGetRootElement(d) : nullptr) sum.Take(o, root);
    // xmlFreeDoc accepts null, and the summariser keeps only strings and numbers, so no node is
    // used after this.
    xmlFreeDoc(d);
  }
  return s;
}

std::string SummaryText(const TSummary& s) {
  std::string t = "summary: " + Counted(s.Updates, "update");
  if (!s.From.empty()) t += ", the till's time " + TillTime(s.From) + " to " + TillTime(s.To);
  t += "\nupdates by situation:";
  for (const auto& [situation, f] : s.BySituation) t += zqn::Format(" %d: %u,", situation, static_cast<unsigned>(f.Count));
  // With no situations the text ends in the colon, which stays.
  if (t.back() == ',') t.pop_back();
  t += "\n";
  for (const auto& [name, p] : s.Waiters) t += PersonText("waiter " + name, p);
  for (const auto& [name, p] : s.Managers) t += PersonText("manager " + name + " (what the manager authorised)", p);
  return t + PersonText("all", s.All);
}

}  // namespace qx5host
