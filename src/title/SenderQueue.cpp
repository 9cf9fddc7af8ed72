// The sender queue (see SenderQueue.h).
#include "title/SenderQueue.h"

#include <mutex>

#include "platform/platform.h"
#include "standart/Format.h"

namespace zqn {

std::string TillTimeOf(const std::string& text) {
  // The root's start tag only: after the declaration, up to its first '>', within the
  // text's first 2 KB. The text may be anything (it is what the till sent), so nothing is
  // parsed.
  const std::string xml = text.substr(0, 2048);
  // Skipping past "?>" keeps the search for '<' from stopping at the XML declaration; without a
  // declaration it starts at 0.
  size_t p = xml.find("?>");
  p = xml.find('<', p == std::string::npos ? 0 : p + 2);
  if (p == std::string::npos) return std::string();
  const size_t end = xml.find('>', p);
  // The leading space keeps a longer attribute name that merely ends in DateTime from matching.
  static const char kAttr[] = " DateTime=\"";
  size_t a = xml.find(kAttr, p);
  if (a == std::string::npos || a > end) return std::string();
  a += sizeof kAttr - 1;
  const size_t close = xml.find('"', a);
  // A missing closing quote, one beyond the start tag, or a value over 40 characters counts as no
  // time stamp.
  if (close == std::string::npos || close > end || close - a > 40) return std::string();
  return xml.substr(a, close - a);
}

void TTitlesLost::Add(const TTitleMark& m) {
  if (Count++ == 0) First = m;
  Last = m;
}

void TTitlesLost::Add(const TTitlesLost& more) {
  if (more.Count == 0) return;
  // First is settled before Count grows, because a zero Count is what marks this run as still
  // empty.
  if (Count == 0) First = more.First;
  Count += more.Count;
  Last = more.Last;
}

std::string TTitlesLost::Text() const {
  auto mark = [](const TTitleMark& m) {
    return Format("situation %d of %s", m.Mode, m.TillTime.empty() ? std::string("unknown till time") : m.TillTime);
  };
  if (Count == 0) return "0";
  if (Count == 1) return "1 (" + mark(First) + ")";
  return Format("%d (the first %s, the last %s)", static_cast<long long>(Count), mark(First), mark(Last));
}

TSenderQueue::TEnqueued TSenderQueue::Enqueue(int32_t Mode, const char16_t* xml) {
  std::lock_guard<platform::TCriticalSection> g(cs);
  const size_t before = XMLs.size();
  std::string text;
  if (!FSpare.empty()) {
    text = std::move(FSpare.back());
    FSpare.pop_back();
  }
  platform::Utf16ToUtf8(xml, text);
  // Cost counts capacity, not length, so a short text in a large recycled buffer is charged for
  // the whole buffer.
  const size_t cost = Cost(text);
  // Reaching the bound exactly still fits: with a bound of 1000 and 900 bytes waiting, a cost of
  // 100 is queued and 101 gives way.
  if (before != 0 && FBytes + cost > FBoundBytes) {
    FGaveWay.Add(TTitleMark{Mode, TillTimeOf(text)});
    // Stays set through a run of refusals, so only the next accepted entry carries the mark.
    FGapPending = true;
    if (FSpare.size() < kSpareTexts) FSpare.push_back(std::move(text));
    return TEnqueued{before, true};
  }
  XMLs.push_back(TXmlEntry{std::move(text), Mode, FGapPending});
  FGapPending = false;
  FBytes += cost;
  return TEnqueued{before, false};
}

size_t TSenderQueue::Length() const {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.size();
}

bool TSenderQueue::Empty() const {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.empty();
}

size_t TSenderQueue::Bytes() const {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return FBytes;
}

const TXmlEntry* TSenderQueue::Head() const {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.empty() ? nullptr : &XMLs.front();
}

void TSenderQueue::RemoveHead() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  if (XMLs.empty()) return;
  // The cost is taken off before the text is moved out, since the move may change the capacity it
  // is computed from.
  FBytes -= Cost(XMLs.front().Xml);
  if (FSpare.size() < kSpareTexts) FSpare.push_back(std::move(XMLs.front().Xml));
  XMLs.pop_front();
}

TTitlesLost TSenderQueue::Clear() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  TTitlesLost lost;
  // With a single entry, First and Last describe the same update. Updates counted in FGaveWay are
  // not included; they stay there for TakeGaveWay.
  if (!XMLs.empty()) {
    lost.Count = XMLs.size();
    lost.First = TTitleMark{XMLs.front().Mode, TillTimeOf(XMLs.front().Xml)};
    lost.Last = TTitleMark{XMLs.back().Mode, TillTimeOf(XMLs.back().Xml)};
  }
  XMLs.clear();
  FBytes = 0;
  return lost;
}

TTitlesLost TSenderQueue::TakeGaveWay() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  // Copy and reset share one lock, so an update giving way meanwhile is counted in this result or
  // the next, never lost or told twice.
  TTitlesLost r = FGaveWay;
  FGaveWay = TTitlesLost();
  return r;
}

}  // namespace zqn
