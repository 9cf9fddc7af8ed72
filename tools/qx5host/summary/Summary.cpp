// Adding up the situation documents of a session.
#include "summary/Summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "common/Text.h"
#include "common/Xml.h"
#include "standart/Format.h"

namespace qx5host {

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
  std::snprintf(b, sizeof(b), "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
  return b;
}

namespace {

double Number(xmlNodePtr n, const char* name) { return std::atof(AttrOf(n, name).c_str()); }

std::string PersonName(xmlNodePtr p) { return p ? AttrOf(p, "Name") : std::string(); }

// The last element child of `n`, nullptr when none.
xmlNodePtr LastChildElement(xmlNodePtr n) {
  xmlNodePtr last = nullptr;
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) last = c;
  return last;
}

// The first child element of that name whose attribute has that value.
xmlNodePtr ChildWith(xmlNodePtr n, const char* name, const char* attr, const std::string& value) {
  for (xmlNodePtr c : ChildElements(n, name))
    if (AttrOf(c, attr) == value) return c;
  return nullptr;
}

// Seconds since 1970 of the till's "2026-12-22T13:05:40"; -1 when it is not such a stamp.
long long SecondsOf(const std::string& stamp) {
  if (stamp.size() < 19 || stamp[10] != 'T') return -1;
  int y = std::atoi(stamp.c_str()), m = std::atoi(stamp.c_str() + 5), d = std::atoi(stamp.c_str() + 8);
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return (era * 146097 + doe - 719468) * 86400 + std::atoi(stamp.c_str() + 11) * 3600 +
         std::atoi(stamp.c_str() + 14) * 60 + std::atoi(stamp.c_str() + 17);
}

// A receipt: its own amount and payments, kept until a deletion takes them back.
struct TReceipt {
  double Sum;
  std::string Waiter;
  std::vector<std::pair<std::string, double>> Payments;
};

// What one update brings, read from the update the till sent (its own receipt, change
// and discounts carry ids that the situation document has not).
struct TTillUpdate {
  xmlNodePtr Root = nullptr;  // a
  xmlNodePtr Session = nullptr;
  std::string Time;
};

class TSummariser {
 public:
  explicit TSummariser(TSummary* s) : s_(s) {}
  // Every fed update passes here in order, so that each event is known where it
  // happened; only those shown count.
  void Take(const TOutcome& o, xmlNodePtr root, const TTillUpdate& till);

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
  void Mark(unsigned seq, const char* word) { s_->Marks[seq].push_back(word); }
  void Receipt(unsigned seq, xmlNodePtr root, const TTillUpdate& till);
  void ReceiptDeleted(unsigned seq, xmlNodePtr root, const TTillUpdate& till);
  void Voids(unsigned seq, const TTillUpdate& till);
  void Discounts(unsigned seq, const TTillUpdate& till);
  void Drawer(unsigned seq, const TTillUpdate& till);

  TSummary* s_;
  bool shown_ = false;
  std::string waiter_, manager_;
  std::map<std::string, TReceipt> receipts_;  // by receipt number
  std::set<std::string> changes_;             // the change-log entries taken, by guid
  std::set<std::string> prepayments_;         // the prepayments taken by a receipt
  long long lastReceipt_ = -1;                // the till's time of the last receipt, in seconds
  // Each discount by its id: who added it, and its latest sum.
  struct TDiscount {
    bool Counted;
    double Sum;
    std::string Waiter, Manager;
  };
  std::map<std::string, TDiscount> discounts_;
};

// The receipt the update names (Item/@uni), with its own amount and payments; the order's
// prepayments count with the first receipt that takes them.
void TSummariser::Receipt(unsigned seq, xmlNodePtr root, const TTillUpdate& till) {
  xmlNodePtr own = ChildWith(till.Session, "PrintCheck", "uni", AttrOf(FindElement(till.Root, "Item"), "uni"));
  for (xmlNodePtr i : ChildElements(till.Root, "Item"))
    if (!own && !AttrOf(i, "uni").empty()) own = ChildWith(till.Session, "PrintCheck", "uni", AttrOf(i, "uni"));
  TReceipt r{own ? Number(own, "amount") / 100 : Number(root, "Sum"), waiter_, {}};
  for (xmlNodePtr p : ChildElements(own, "Pay")) r.Payments.push_back({AttrOf(p, "name"), Number(p, "amount") / 100});
  bool prepaid = false;
  for (xmlNodePtr p : ChildElements(till.Session, "Prepay")) {
    const std::string deleted = AttrOf(p, "deleted"), id = AttrOf(p, "guid") + "|" + AttrOf(p, "name") + "|" + AttrOf(p, "amount");
    if (deleted.empty() || deleted == "1" || !prepayments_.insert(id).second) continue;
    r.Payments.push_back({AttrOf(p, "name") + " (prepayment)", Number(p, "amount") / 100});
    prepaid = true;
  }
  if (!own) {  // without the update's receipt, what the document lists
    for (xmlNodePtr p : ChildElements(FindElement(root, "PayLines"), "Pay")) r.Payments.push_back({AttrOf(p, "Name"), Number(p, "Sum")});
  }
  lastReceipt_ = SecondsOf(till.Time);
  if (!shown_) return;
  double paid = 0;
  Count(&TPersonFigures::Receipts, seq, r.Sum);
  for (const auto& [kind, sum] : r.Payments) {
    Pay(waiter_, kind, seq, sum);
    paid += sum;
  }
  if (prepaid) Mark(seq, "prepayment");
  if (r.Sum - paid >= 0.005) Mark(seq, "paid-short");
  receipts_[AttrOf(root, "CheckNumber")] = r;
}

// A deleted receipt's sum and payments no longer count as taken.
void TSummariser::ReceiptDeleted(unsigned seq, xmlNodePtr root, const TTillUpdate& till) {
  if (!shown_) return;
  xmlNodePtr own = ChildWith(till.Session, "PrintCheck", "uni", AttrOf(FindElement(till.Root, "Item"), "uni"));
  auto it = receipts_.find(AttrOf(root, "CheckNumber"));
  if (it != receipts_.end()) {
    waiter_ = it->second.Waiter;
    for (TPersonFigures* f : {&s_->All, &s_->Waiters[waiter_]}) {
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
  Count(&TPersonFigures::DeletedReceipts, seq, own ? Number(own, "amount") / 100 : Number(root, "Sum"));
}

// A line's unit price with its priced modifiers, in money.
double UnitPrice(xmlNodePtr line) {
  double price = Number(line, "price");
  for (xmlNodePtr m : ChildElements(line, "Modi"))
    if (!AttrOf(m, "price").empty()) price += Number(m, "count") * Number(m, "price");
  return price / 100;
}

// A void is the change that caused its update (the change log's last entry) when it
// takes a quantity off a line or deletes the line; it counts once by its own id, however
// often later updates carry it.
void TSummariser::Voids(unsigned seq, const TTillUpdate& till) {
  xmlNodePtr e = LastChildElement(FindElement(till.Root, "ChangeLog"));
  if (!IsElement(e, "Dish") && !IsElement(e, "Combo")) return;
  const bool deleted = AttrOf(e, "deleted") == "1";
  const double taken = deleted ? 0 : Number(e, "oldvalue") - Number(e, "newvalue");
  if (!deleted && !(AttrOf(e, "changed") == "1" && taken > 0)) return;
  const std::string id = AttrOf(e, "guid").empty() ? std::to_string(seq) : AttrOf(e, "guid");
  if (!changes_.insert(id).second || !shown_) return;
  xmlNodePtr line = nullptr;
  for (xmlNodePtr c = till.Session ? till.Session->children : nullptr; c && !line; c = c->next)
    if ((IsElement(c, "Dish") || IsElement(c, "Combo")) && AttrOf(c, "line_guid") == AttrOf(e, "line_guid")) line = c;
  if (!line || AttrOf(line, "price").empty()) line = e;
  double quantity = taken;
  if (deleted) {
    for (xmlNodePtr q : {e, line})
      if (quantity == 0) quantity = Number(q, "quantity");
    if (quantity == 0) quantity = Number(e, "oldvalue");
  }
  Count(&TPersonFigures::Voids, seq, UnitPrice(line) * quantity / 1000);
  Mark(seq, "void");
}

// Each discount counts once, for whoever added it when it was added, with its latest sum.
void TSummariser::Discounts(unsigned seq, const TTillUpdate& till) {
  std::vector<xmlNodePtr> found = ChildElements(till.Session, "Discount");
  for (xmlNodePtr c = till.Session ? till.Session->children : nullptr; c; c = c->next)
    for (xmlNodePtr d : ChildElements(c, "Discount")) found.push_back(d);
  xmlNodePtr order = FindElement(till.Root, "Order");
  for (xmlNodePtr d : found) {
    const std::string id = !AttrOf(d, "guid").empty() ? AttrOf(d, "guid")
                           : AttrOf(order, "openTime") + "|" + AttrOf(order, "orderName") + "|" + AttrOf(d, "code") + "|" +
                                 AttrOf(d->parent, "uni") + "|" + AttrOf(d, "name");
    const double sum = Number(d, "amount") / 100;
    auto it = discounts_.find(id);
    if (it == discounts_.end()) {
      discounts_[id] = {shown_, sum, waiter_, manager_};
      if (!shown_) continue;
      Count(&TPersonFigures::Discounts, seq, sum);
      Mark(seq, "discount");
    } else if (it->second.Counted && shown_ && std::fabs(it->second.Sum - sum) >= 0.005) {
      // The same discount on a changed order: its figures follow the new sum.
      const double delta = sum - it->second.Sum;
      s_->All.Discounts.Sum += delta;
      s_->Waiters[it->second.Waiter].Discounts.Sum += delta;
      if (!it->second.Manager.empty()) s_->Managers[it->second.Manager].Discounts.Sum += delta;
      it->second.Sum = sum;
    }
  }
}

// A drawer opened with no receipt in the minute before it.
void TSummariser::Drawer(unsigned seq, const TTillUpdate& till) {
  if (!shown_) return;
  Count(&TPersonFigures::DrawerOpenings, seq, 0, false);
  const long long now = SecondsOf(till.Time);
  if (lastReceipt_ < 0 || now < 0 || now - lastReceipt_ > 60 || now < lastReceipt_) Mark(seq, "drawer-no-sale");
}

void TSummariser::Take(const TOutcome& o, xmlNodePtr root, const TTillUpdate& till) {
  const unsigned seq = o.Seq;
  shown_ = o.Shown;
  xmlNodePtr waiter = FindElement(root, "Waiter");
  waiter_ = PersonName(waiter ? waiter : FindElement(root, "LoginPerson"));
  if (!root) {  // an empty situation document: the people of the update itself
    xmlNodePtr orderWaiter = FindElement(FindElement(till.Root, "Order"), "Waiter");
    waiter_ = AttrOf(orderWaiter ? orderWaiter : FindElement(till.Root, "Waiter"), "name");
  }
  if (waiter_.empty()) waiter_ = "(nobody logged in)";
  manager_ = PersonName(FindElement(root, "Superlogin"));
  const std::string r = NameOf(root);
  if (shown_ && r == "Precheck") Count(&TPersonFigures::Bills, seq, Number(root, "Sum"));
  if (r == "CloseCheck") Receipt(seq, root, till);
  if (r == "DeleteCheck") ReceiptDeleted(seq, root, till);
  if (shown_ && r == "DeletePrecheck") Count(&TPersonFigures::CancelledBills, seq, Number(root, "Sum"));
  if (shown_ && r == "OrderTransfer") Count(&TPersonFigures::Transfers, seq, 0, false);
  if (r == "Drawer") Drawer(seq, till);
  Voids(seq, till);
  Discounts(seq, till);
}

std::string FigureText(const TFigure& f) {
  return f.HasSum ? zqn::Format("%4u  %9s", static_cast<unsigned>(f.Count), Money(f.Sum))
                  : zqn::Format("%4u", static_cast<unsigned>(f.Count));
}

std::string PersonText(const std::string& heading, const TPersonFigures& p) {
  std::string t = heading + "\n";
  for (const TFigureRow& row : kFigureRows) {
    const TFigure& f = p.*row.Member;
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
    if (o.State == TState::NotFed) continue;
    if (o.Shown) {
      ++s.Updates;
      s.Undelivered += o.Command() == nullptr;
      s.BySituation[o.Update->Situation].Add(o.Seq, 0, false);
      if (!o.Update->Time.empty()) {
        if (s.From.empty() || o.Update->Time < s.From) s.From = o.Update->Time;
        if (o.Update->Time > s.To) s.To = o.Update->Time;
      }
    }
    const TTitleCommand* c = o.Command();
    TDoc d(c && !c->SendTitle.empty() ? ParseXml(c->SendTitle) : nullptr);
    xmlNodePtr root = d ? xmlDocGetRootElement(d.get()) : nullptr;
    if (!c) continue;
    TDoc u(ParseXml(o.Update->Text, 0, "UTF-8"));
    TTillUpdate till;
    till.Root = u ? xmlDocGetRootElement(u.get()) : nullptr;
    till.Session = ChildElements(till.Root, "Session").empty() ? nullptr : ChildElements(till.Root, "Session").front();
    till.Time = o.Update->Time;
    sum.Take(o, root, till);
  }
  return s;
}

std::string SummaryText(const TSummary& s) {
  std::string t = "summary: " + Counted(s.Updates, "update");
  if (s.Undelivered) t += " (" + std::to_string(s.Undelivered) + " not delivered)";
  if (!s.From.empty()) t += ", the till's time " + TillTime(s.From) + " to " + TillTime(s.To);
  t += "\nupdates by situation:";
  for (const auto& [situation, f] : s.BySituation) t += zqn::Format(" %d: %u,", situation, static_cast<unsigned>(f.Count));
  if (t.back() == ',') t.pop_back();
  t += "\n";
  for (const auto& [name, p] : s.Waiters) t += PersonText("waiter " + name, p);
  for (const auto& [name, p] : s.Managers) t += PersonText("manager " + name + " (what the manager authorised)", p);
  return t + PersonText("all", s.All);
}

}  // namespace qx5host
