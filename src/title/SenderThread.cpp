// The sender thread (see SenderThread.h).
#include "title/SenderThread.h"

#include <cstring>
#include <vector>

#include "host/intfcom.h"
#include "standart/Format.h"
#include "standart/errors.h"
#include "title/Main.h"
#include "title/TitleLog.h"
#include "title/TitleStylesheets.h"
#include "xml/XmlEngine.h"

namespace zqn {

const char kTransportCommand[] =
    "<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE/><ZQNVIDEO_ITV_TITLE/></QX5CMD>";

namespace {

std::vector<std::string> SplitLines(const std::string& s) {
  // A line ends at CR LF, CR or LF; a break at the very end starts no further line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      lines.push_back(s.substr(start, i - start));
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

bool SameIgnoringCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string InsertPrevXml(const std::string& xml, const std::string& prev) {
  std::vector<std::string> lines = SplitLines(xml);
  if (lines.size() < 2)
    throw Exception("List index out of bounds (2): the update has fewer than two lines, so the previous "
                    "update cannot be inserted; the host has to write the XML declaration and the root "
                    "element's start tag on lines of their own");
  lines.insert(lines.begin() + 2, "<PrevXML>" + prev + "</PrevXML>");
  std::string r;
  r.reserve(xml.size() + prev.size() + 32 + 2 * lines.size());
  for (const std::string& l : lines) {
    r += l;
    r += "\r\n";
  }
  return r;
}

std::string RemoveUtf8Declaration(const std::string& xml) {
  const size_t n = std::strlen(xml::kUtf8Declaration);
  for (size_t i = 0; i + n <= xml.size(); ++i)
    if (xml[i] == '<' && SameIgnoringCase(xml.data() + i, xml::kUtf8Declaration, n))
      return xml.substr(0, i) + xml.substr(i + n);
  return xml;
}

TSenderThread::TSenderThread(TZQNVideoTitleInterface* aIntf) : Intf(aIntf) {
  xml::InitXmlEngine();
  FThread.reset(new platform::TThread("sender", [this](const platform::TStopToken&) { Execute(); }));
}

TSenderThread::~TSenderThread() {
  FThread->RequestStop();
  ShowEvent.SetEvent();
  FThread->WaitFor();
  std::lock_guard<platform::TCriticalSection> g(cs);
  XMLs.clear();
}

bool TSenderThread::StopRequested() const { return Terminated() || Intf->InDestroy.load(); }

const TXmlEntry* TSenderThread::Head() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.empty() ? nullptr : &XMLs.front();
}

void TSenderThread::RemoveHead() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  if (!XMLs.empty()) XMLs.pop_front();
}

void TSenderThread::Log(int32_t level, const std::string& text) {
  if (TTitleLogThread* l = Intf->LogThread.get()) l->Log(level, text);
}

void TSenderThread::ReportFailure(const std::string& message) {
  try {
    // The message's UTF-8 bytes are the 8-bit text the error processor keeps.
    ProcessError(101, AnsiString(message));
  } catch (const std::exception& e) {
    Log(0, LogTimeStamp() + " Error report failed: " + e.what());
  } catch (...) {
    Log(0, LogTimeStamp() + " Error report failed: Unknown exception");
  }
}

void TSenderThread::PauseBeforeRetry(uint32_t ms) {
  const uint32_t start = platform::GetTickCount();
  while (!StopRequested()) {
    uint32_t elapsed = platform::GetTickCount() - start;
    if (elapsed >= ms) break;
    // Wake-ups for new updates do not end the pause; destruction does.
    ShowEvent.WaitFor(ms - elapsed);
  }
}

void TSenderThread::Execute() {
  struct TLastStep {
    std::atomic<bool>& flag;
    ~TLastStep() { flag.store(true); }
  } last{WasTerminated};
  int failures = 0;
  try {
    while (!StopRequested()) {
      bool empty;
      {
        std::lock_guard<platform::TCriticalSection> g(cs);
        empty = XMLs.empty();
      }
      if (empty) ShowEvent.WaitFor(kIdleWaitMs);
      const TXmlEntry* head = Head();
      if (!head) continue;
      const int32_t mode = head->Mode;
      std::string message;
      try {
        DoPrepareAndSendXML(head->Xml, mode);
        RemoveHead();
        failures = 0;
        continue;
      } catch (const std::exception& e) {
        message = e.what();
        ReportFailure(message);
      } catch (...) {
        message = "Unknown exception";
        ReportFailure(message);
      }
      if (++failures >= kMaxAttempts) {
        failures = 0;
        RemoveHead();
        // The previous update may be what breaks the combined text (a declaration in
        // other wording stays in it); the next update starts afresh, as after start-up,
        // so that one odd update never holds up every later one.
        PrevXML.clear();
        Log(0, LogTimeStamp() +
                   Format(" Update dropped after %d attempts, Situation %d: %s", kMaxAttempts, mode, message));
      } else {
        PauseBeforeRetry(kFirstRetryPauseMs << (failures - 1));
      }
    }
  } catch (...) {
    // Only the loop's own bookkeeping can get here (out of memory); the thread ends and
    // reports so through WasTerminated.
  }
}

void TSenderThread::DoPrepareAndSendXML(const std::string& xml, int32_t Mode) {
  std::string text = PrevXML.empty() ? xml : InsertPrevXml(xml, PrevXML);
  Log(2, text);
  std::string xml1 = GetXml("Mode_" + std::to_string(Mode), text);
  std::string xml2 = GetXml("ITV_QM", text);
  SendXml(xml1, xml2);
  PrevXML = RemoveUtf8Declaration(xml);
}

std::string TSenderThread::GetXml(const std::string& ResName, const std::string& xml) {
  if (!HasStylesheetResource(ResName)) return std::string();
  // The engine marks its input, so every transformation parses the update anew.
  xml::TXmlDocument input;
  try {
    input = xml::TXmlDocument::ParseUntrusted(xml, "The update XML");
  } catch (const xml::EXmlError& e) {
    throw xml::EXmlError(std::string(e.what()) +
                         ". Check the customer-display XML the host sends: it has to be well-formed, "
                         "without a document type that declares entities");
  }
  LoadCommonXSL();
  xml::TXmlDocument output;
  try {
    output = TitleStylesheet(ResName)->Apply(input);
  } catch (const std::exception& e) {
    Log(0, e.what());
    return std::string();
  }
  if (output.Empty()) return std::string();
  TTitleLogThread* log = Intf->LogThread.get();
  if (!(log && log->TestMode()))
    output.Root().SetAttributeLast("title_dll_version", std::to_string(TZQNVideoTitleInterface::DLLVersion));
  return output.SaveTitleText();
}

void TSenderThread::SendXml(const std::string& xml1, const std::string& xml2) {
  xml::TXmlDocument cmd = xml::TXmlDocument::ParseUntrusted(kTransportCommand, "The transport command");
  cmd.Root().ChildElement(0).AppendCData(xml1);
  cmd.Root().ChildElement(1).AppendCData(xml2);
  Log(1, LogTimeStamp());
  if (!xml1.empty()) {
    TTitleLogThread* log = Intf->LogThread.get();
    if (log && log->TestMode()) {
      Log(256, xml1);
    } else {
      Log(1, xml1);
      Log(1, xml2);
    }
    Log(256, "<Printing is complete>\r\n");
  }
  ExecuteXML(Trim(cmd.SaveWithoutDeclaration()));
}

}  // namespace zqn
