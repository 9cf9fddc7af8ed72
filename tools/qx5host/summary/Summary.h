// One screen on a session for loss prevention: what the situation documents say,
// added up per waiter and per manager. Every figure keeps the updates it counts, so
// that the page can link each to its cards.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "replay/Outcome.h"

namespace qx5host {

struct TFigure {
  size_t Count = 0;
  double Sum = 0;
  bool HasSum = false;
  std::vector<unsigned> Seqs;  // the updates counted, in order
  void Add(unsigned seq, double sum, bool hasSum = true);
};

// The figures of one person, or of everybody.
struct TPersonFigures {
  TFigure Bills, Receipts, Voids, Discounts, CancelledBills, DeletedReceipts, Transfers, DrawerOpenings;
  std::map<std::string, TFigure> Payments;  // by kind: "Visa", "Cash (prepayment)"
};

struct TSummary {
  size_t Updates = 0;
  size_t Undelivered = 0;          // of those, the ones that brought no command
  std::string From, To;            // the till's first and last time shown
  std::map<int, TFigure> BySituation;
  std::map<std::string, TPersonFigures> Waiters, Managers;
  TPersonFigures All;
  // The events a reader looks for, by the update where each happened: "void", "discount",
  // "prepayment", "paid-short", "drawer-no-sale".
  std::map<unsigned, std::vector<std::string>> Marks;
};

// The summary of the outcomes the filters show. Every fed outcome is read, so that an
// event belongs to the update where it happened, whatever the filters show.
TSummary Summarise(const std::vector<TOutcome>& outcomes);

// The figure names in the order they are shown, with their members.
struct TFigureRow {
  const char* Label;
  TFigure TPersonFigures::*Member;
};
extern const TFigureRow kFigureRows[8];

std::string SummaryText(const TSummary& s);

// "2026-12-22 13:05:40" for the DateTime 2026-12-22T13:05:40.
std::string TillTime(std::string stamp);

// "12.90" for money.
std::string Money(double v);

}  // namespace qx5host
