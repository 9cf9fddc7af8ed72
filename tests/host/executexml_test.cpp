// ExecuteXML against the test host's XML executor: the request bytes, the answer, the
// hand-back of the answer string, and a callback replaced while a call runs.
#include <atomic>
#include <thread>

#include "FrameFixture.h"

namespace frametest {
namespace {

using testhost::TTestHost;

// The declaration has 38 characters, the opening tag 10 and the closing tag 11. That makes the 59
// characters expected for an empty command.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query>";
const std::string kTail = "</QX5Query>";

// Adds a way to give the library a callback without keeping an object, so that the tests can count
// references and calls of ExecuteXML alone.
class ExecuteXMLTest : public FrameTest {
 protected:
  // Hands the host's callback to the library as an interface request does.
  void Connect(TTestHost* h) {
    // The object is a by-product: the request is made because it stores h in cb. Releasing the
    // object afterwards leaves cb's reference in place.
    iQX5ClientInterface* intf = nullptr;
    ASSERT_EQ(Client(1, &intf, h), ierNoError);
    intf->_Release();
  }
};

TEST_F(ExecuteXMLTest, RequestIsTheEnvelopeInUtf8WithItsByteLength) {
  Connect(&host);
  // The per-cent case would come out changed if the command were ever used as a format string. In
  // the last case 10 of the 22 characters are Cyrillic and take two bytes each, so the request has
  // 91 bytes but 81 characters.
  struct {
    const char* what;
    std::string cmd;
    size_t chars;  // the request's length in characters
  } cases[] = {
      {"empty command", "", 59},
      {"per-cent sign", "<a v=\"100%\"/><b>%s %d</b>", 59 + 25},
      {"non-ASCII letters", "<d n=\"Щи\">Пельмени</d>", 59 + 22},
  };
  for (const auto& c : cases) {
    host.ClearCalls();
    EXPECT_EQ(ExecuteXML(c.cmd), "") << c.what;
    std::vector<testhost::TXMLRequest> requests = host.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.what;
    const testhost::TXMLRequest& r = requests[0];
    EXPECT_EQ(r.Bytes, kHead + c.cmd + kTail) << c.what;
    EXPECT_EQ(r.Len, static_cast<int32_t>(r.Bytes.size())) << c.what << ": the length counts bytes";
    // The first NUL sits right after the last byte, so none cuts the request short.
    EXPECT_EQ(r.NulAt, r.Bytes.size()) << c.what << ": the request ends in a NUL";
    EXPECT_EQ(platform::Utf8ToUtf16(r.Bytes).size(), c.chars) << c.what;
    EXPECT_TRUE(r.AskerNil) << c.what;
    EXPECT_TRUE(r.AnswerVarWasNil) << c.what;
    if (c.cmd.empty()) {
      EXPECT_EQ(r.Bytes, "<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query></QX5Query>");
    }
  }
}

TEST_F(ExecuteXMLTest, AnswerIsReadAsUtf8AndHandedBack) {
  Connect(&host);
  host.Answer = "<r>Готово ✓</r>";
  host.ClearCalls();
  EXPECT_EQ(ExecuteXML("<QX5CMD CMD=\"XmlTransport\"/>"), "<r>Готово ✓</r>");
  // A string is handed back by an allocation call of length 0, so the one entry {0} is the
  // release.
  EXPECT_EQ(host.AllocateLengths(), std::vector<int32_t>{0}) << "one release of the answer, nothing allocated";
  EXPECT_EQ(host.LiveHostStrings(), 0);
  EXPECT_EQ(host.XMLRPC.Refs.load(), 0) << "the executor is released";
  EXPECT_EQ(host.Refs.load(), 1) << "only cb holds the callback after the call";
}

TEST_F(ExecuteXMLTest, NilOrNegativeAnswerGivesEmptyAndIsStillHandedBack) {
  Connect(&host);
  for (bool nilAnswer : {true, false}) {
    host.ClearCalls();
    host.Answer = "ignored";
    host.AnswerNil = nilAnswer;
    // In this round the host does give a string but reports its length as -1. The text must be
    // dropped and the string still released.
    if (!nilAnswer) host.StringLengthOverride = -1;
    bool executed = false;
    EXPECT_EQ(ExecuteXML("<a/>", &executed), "") << nilAnswer;
    EXPECT_TRUE(executed) << nilAnswer << ": an empty answer is told from no executor";
    EXPECT_EQ(host.AllocateLengths(), std::vector<int32_t>{0}) << nilAnswer;
    EXPECT_EQ(host.LiveHostStrings(), 0) << nilAnswer;
  }
}

TEST_F(ExecuteXMLTest, WithoutExecutorOrCallbackNothingIsSent) {
  // Starts as true, so the false below shows that the flag is written even on the path that sends
  // nothing.
  bool executed = true;
  EXPECT_EQ(ExecuteXML("<a/>", &executed), "") << "no callback yet";
  EXPECT_FALSE(executed);
  Connect(&host);
  host.OfferXMLRPC = false;
  host.ClearCalls();
  executed = true;
  EXPECT_EQ(ExecuteXML("<a/>", &executed), "");
  EXPECT_FALSE(executed) << "no executor";
  EXPECT_TRUE(host.Calls().empty()) << "no request, no host string allocated, measured or released";
  // The executor is asked for on every call: offering it again takes effect at once.
  host.OfferXMLRPC = true;
  host.Answer = "ok";
  EXPECT_EQ(ExecuteXML("<a/>", &executed), "ok");
  EXPECT_TRUE(executed);
  host.OfferXMLRPC = false;
  EXPECT_EQ(ExecuteXML("<a/>"), "");
  // The one request is from the call that returned "ok"; the call after the executor was withdrawn
  // added none.
  EXPECT_EQ(host.Requests().size(), 1u);
  DONEDLL();
  host.OfferXMLRPC = true;
  EXPECT_EQ(ExecuteXML("<a/>"), "") << "no callback after DONEDLL";
  EXPECT_EQ(host.Requests().size(), 1u);
}

// A host callback that frees itself with its last reference, as the real host's may.
class TDisposableHost final : public TTestHost {
 public:
  explicit TDisposableHost(std::function<void(TDisposableHost&)> onFree) : FOnFree(std::move(onFree)) {}
  // The destructor body runs before the members and the TTestHost part are destroyed, so FOnFree
  // can still read the host's records.
  ~TDisposableHost() { FOnFree(*this); }
  int32_t ZQN_STDCALL _Release() override {
    // The count is kept in a local because Refs no longer exists after the delete. An instance
    // therefore has to come from new.
    int32_t r = --Refs;
    if (r == 0) delete this;
    return r;
  }

 private:
  std::function<void(TDisposableHost&)> FOnFree;
};

TEST_F(ExecuteXMLTest, CallbackReplacedDuringACallStaysAliveUntilTheCallEnds) {
  std::atomic<bool> freed{false};
  // The results are copied into locals at the moment of freeing, because old is a dead pointer by
  // the time they are checked. -1 would mean the host was never freed.
  int releasesOnOld = -1, liveOnOld = -1;
  auto* old = new TDisposableHost([&](TDisposableHost& h) {
    releasesOnOld = h.AllocateCalls(true);
    liveOnOld = h.LiveHostStrings();
    freed = true;
  });
  // The test's own reference holds the host while it is handed over, until cb has taken one.
  old->_AddRef();
  Connect(old);
  old->_Release();  // from here only cb holds it
  old->Answer = "from the old host";
  // Runs inside ExecuteXML, while the old host is handling the request. The join makes the
  // replacement finish first, so a call that held a lock needed for replacing cb would hang here.
  old->OnRequest = [&] {
    // The host hands a new callback to the library on another thread meanwhile.
    std::thread([&] { Connect(&host); }).join();
    EXPECT_EQ(cb().get(), &host);
    EXPECT_FALSE(freed) << "the running call keeps its own reference";
  };
  EXPECT_EQ(ExecuteXML("<a/>"), "from the old host");
  EXPECT_TRUE(freed) << "the call's reference was the last one";
  EXPECT_EQ(releasesOnOld, 1) << "the answer went back to the host that gave it";
  EXPECT_EQ(liveOnOld, 0);
  EXPECT_EQ(host.AllocateCalls(true), 0);
  EXPECT_TRUE(host.Requests().empty());
}

TEST_F(ExecuteXMLTest, CallsRacingWithReplacementsOfTheCallback) {
  TTestHost other;
  host.Answer = "A";
  other.Answer = "B";
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    for (int i = 0; i < 900; ++i) {
      // Set anew in each round, because the entry point may write to it.
      int32_t version = CurrentInterfaceProtocolVersion;
      iQX5ClientInterface* intf = nullptr;
      // The callback goes in turn from host to other to none, which is why a racing call may
      // return "A", "B" or an empty text.
      switch (i % 3) {
        case 0: GetQX5ClientInterface(&version, &host, 1, &intf); break;
        case 1: GetQX5ClientInterface(&version, &other, 1, &intf); break;
        default: DONEDLL(); break;
      }
      if (intf) intf->_Release();
    }
    done = true;
  });
  // Calls go on for as long as the replacements do.
  for (int calls = 0; !done || calls < 200; ++calls) {
    // At least 200 calls are made even if the replacing thread finishes early.
    std::string r = ExecuteXML("<a/>");
    EXPECT_TRUE(r.empty() || r == "A" || r == "B") << r;
  }
  // Joined before DONEDLL, so no late request can put a callback back into cb and upset the counts
  // below.
  replacer.join();
  DONEDLL();
  EXPECT_EQ(host.LiveHostStrings() + other.LiveHostStrings(), 0) << "every answer went back to the host that gave it";
  EXPECT_EQ(other.Refs.load(), 0);
  EXPECT_EQ(host.XMLRPC.Refs.load() + other.XMLRPC.Refs.load(), 0);
}

}  // namespace
}  // namespace frametest
