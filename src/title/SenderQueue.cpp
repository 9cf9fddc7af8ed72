// The sender queue (see SenderQueue.h).
#include "title/SenderQueue.h"

#include <mutex>

#include "platform/platform.h"

namespace zqn {

size_t TSenderQueue::Enqueue(int32_t Mode, const char16_t* xml) {
  std::lock_guard<platform::TCriticalSection> g(cs);
  const size_t before = XMLs.size();
  std::string text;
  if (!FSpare.empty()) {
    text = std::move(FSpare.back());
    FSpare.pop_back();
  }
  platform::Utf16ToUtf8(xml, text);
  XMLs.push_back(TXmlEntry{std::move(text), Mode});
  return before;
}

size_t TSenderQueue::Length() const {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.size();
}

bool TSenderQueue::Empty() const {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.empty();
}

const TXmlEntry* TSenderQueue::Head() const {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.empty() ? nullptr : &XMLs.front();
}

void TSenderQueue::RemoveHead() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  if (XMLs.empty()) return;
  if (FSpare.size() < kSpareTexts) FSpare.push_back(std::move(XMLs.front().Xml));
  XMLs.pop_front();
}

void TSenderQueue::Clear() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  XMLs.clear();
}

}  // namespace zqn
