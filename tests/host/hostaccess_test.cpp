// The object's access to the host: parameters, buffer-and-length reads, dotted property
// paths, reference items and classifiers, the receipt walks and host strings.
#include <algorithm>
#include <cstring>
#include <optional>

#include "FrameFixture.h"

namespace frametest {
namespace {

using testhost::TTestHost;
using testhost::TTestRefItem;

// Each test starts with object 1 open and an empty call record, so the calls it checks are its own
// and not those of the opening request.
class HostAccess : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    Open();
    // Looked up after Open, which creates the object. The pointer takes no reference of its own.
    obj = ObjectOf(1);
    host.ClearCalls();
  }
  // The calls of one operation, as the host recorded them.
  std::vector<std::string> CallsOf(const std::string& op) const {
    std::vector<std::string> r;
    for (const std::string& c : host.Calls())
      if (c.compare(0, op.size() + 1, op + " ") == 0) r.push_back(c.substr(op.size() + 1));
    // The name is matched together with the blank after it, so an operation whose name merely
    // begins the same does not count. "GetIntSysParameter 3,#SYS#TestMode" gives
    // "3,#SYS#TestMode".
    return r;
  }
  tInterfaceCommon* obj = nullptr;
};

TEST_F(HostAccess, IntegerParameters) {
  host.IntSysParams["#SYS#TestMode"] = 1;
  host.IntOwnParams[1] = 42;
  EXPECT_EQ(tInterfaceCommon::GetIntSysParameter(3, "#SYS#TestMode", -1), 1);
  EXPECT_EQ(host.LastAsker(), nullptr) << "system parameters are asked without an object";
  EXPECT_EQ(CallsOf("GetIntSysParameter"), std::vector<std::string>{"3,#SYS#TestMode"});
  // The host does not know this name, so the caller's default comes back.
  EXPECT_EQ(tInterfaceCommon::GetIntSysParameter(0, "#SYS#Unknown", -1), -1);
  EXPECT_EQ(obj->GetIntOwnParameter(1, -1), 42);
  EXPECT_EQ(host.LastAsker(), obj->Asker()) << "own parameters name the asking object";
  EXPECT_EQ(obj->GetIntOwnParameter(2, -7), -7);
}

// The buffer-and-length read of each text operation: a value that fits the first buffer
// is asked for once, a longer one a second time with a buffer of its length.
TEST_F(HostAccess, BufferAndLengthReads) {
  void* item = host.NewObject();
  // One text operation under test: set stores a value in the host where read will look for it, and
  // name is how the host records the call.
  struct TOp {
    const char* name;
    int32_t first;  // the first buffer's size
    std::function<void(const std::string&)> set;
    std::function<AnsiString()> read;
  } ops[] = {
      {"GetStrOwnParameter", 256, [&](const std::string& v) { host.StrOwnParams[0] = v; },
       [&] { return obj->GetStrOwnParameter(0, "default"); }},
      {"GetStrSysParameter", 256, [&](const std::string& v) { host.StrSysParams["#SYS#Name"] = v; },
       [&] { return tInterfaceCommon::GetStrSysParameter(0, "#SYS#Name", "default"); }},
      {"GetStrObjectProperty", 1024, [&](const std::string& v) { host.SetStr(item, "Name", v); },
       [&] { return obj->GetStringAttribute(item, "Name", "default"); }},
  };
  for (const TOp& op : ops) {
    // The sizes lie on both sides of the two first buffers, 256 and 1024. A value of exactly the
    // buffer's size still fits, as no room is kept for a NUL.
    for (int32_t size : {0, 255, 256, 300, 1023, 1024, 1025, 5000}) {
      std::string value(static_cast<size_t>(size), 'v');
      // A running alphabet instead of one repeated letter, so that a shifted or doubled piece
      // would show.
      for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
      if (size > 10) value[5] = '\0';  // a NUL is part of the text
      op.set(value);
      host.ClearCalls();
      EXPECT_EQ(op.read(), value) << op.name << ' ' << size;
      std::vector<std::string> calls = CallsOf(op.name);
      // With 300 characters the parameter reads ask twice, for 256 and then 300, while the
      // property read with its 1024 asks once.
      const size_t asked = size > op.first ? 2 : 1;
      ASSERT_EQ(calls.size(), asked) << op.name << ' ' << size;
      EXPECT_NE(calls[0].find("," + std::to_string(op.first)), std::string::npos) << calls[0];
      if (asked == 2) {
        EXPECT_NE(calls[1].find("," + std::to_string(size)), std::string::npos) << calls[1];
      }
    }
  }
  // What the host does not know reads as the default.
  host.StrOwnParams.clear();
  EXPECT_EQ(obj->GetStrOwnParameter(0, "default"), "default");
  EXPECT_EQ(obj->GetStringAttribute(item, "Missing", "default"), "default");
  EXPECT_EQ(obj->GetStringAttribute(nullptr, "Name", "default"), "default");
}

// A host whose text answers follow a script: per call, the answer and the length it reports.
class TScriptedHost : public TTestHost {
 public:
  std::string Value = std::string(300, 'x');
  std::vector<std::pair<bool, int32_t>> Script;
  std::vector<int32_t> Capacities;
  // Len carries the capacity in and the reported length out. The buffer is filled up to the
  // capacity whatever the script answers, so a refused answer leaves real text behind that the
  // reader must not return.
  TBoolean ZQN_STDCALL GetStrOwnParameter(iQX5CommonInterface*, int32_t, char* Buffer, int32_t* Len) override {
    size_t call = Capacities.size();
    Capacities.push_back(*Len);
    if (*Len > 0) std::memcpy(Buffer, Value.data(), std::min(Value.size(), static_cast<size_t>(*Len)));
    // Past the end of the script the answer is false with length 0; such an extra call would also
    // show up in Capacities.
    auto step = call < Script.size() ? Script[call] : std::make_pair(false, 0);
    *Len = step.second;
    return step.first;
  }
};

TEST_F(HostAccess, BufferAndLengthReadRefusesWhatTheHostCannotHaveMeant) {
  // At most two calls are made. A negative length or a false on either call gives the default. If
  // the second call reports 900 for a buffer of 300, the result stops at 300, since nothing beyond
  // the buffer was written; if it reports 10, the first 10 characters count.
  struct {
    const char* what;
    std::vector<std::pair<bool, int32_t>> script;
    std::string expected;
    std::vector<int32_t> capacities;
  } cases[] = {
      {"negative length", {{true, -1}}, "default", {256}},
      {"negative length on the second call", {{true, 300}, {true, -5}}, "default", {256, 300}},
      {"false on the second call", {{true, 300}, {false, 300}}, "default", {256, 300}},
      {"longer length on the second call", {{true, 300}, {true, 900}}, std::string(300, 'x'), {256, 300}},
      {"shorter length on the second call", {{true, 300}, {true, 10}}, std::string(10, 'x'), {256, 300}},
      {"length 0", {{true, 0}}, "", {256}},
  };
  for (const auto& c : cases) {
    TScriptedHost scripted;
    scripted.Script = c.script;
    iQX5ClientInterface* intf = nullptr;
    // The request makes scripted the current callback in place of the fixture's host, so the read
    // below goes to the script.
    ASSERT_EQ(Client(2, &intf, &scripted), ierNoError);
    EXPECT_EQ(ObjectOf(2)->GetStrOwnParameter(0, "default"), c.expected) << c.what;
    EXPECT_EQ(scripted.Capacities, c.capacities) << c.what;
    intf->_Release();
    // scripted lives for one round of the loop, so cb has to drop it before it is destroyed.
    SetCallBack(nullptr);
  }
}

TEST_F(HostAccess, DottedPropertyPaths) {
  void* check = host.NewObject();
  void* order = host.NewObject();
  void* table = host.NewObject();
  host.SetObj(check, "Order", order);
  host.SetObj(order, "Table", table);
  host.SetStr(table, "Name", "Terrace 4");
  host.SetOrd(table, "Seats", 6);
  // 2 to the power of 40 does not fit into 32 bits, so a read that narrowed the value would fail.
  host.SetInt64(table, "Ident", int64_t(1) << 40);
  host.SetObj(table, "Waiter", check);

  AnsiString path = "Order.Table.Name";
  // Every name but the last is followed as an object, and each is cut from path on the way. The
  // caller gets the object and the one name left to ask it for.
  EXPECT_EQ(obj->FindObjectForProp(check, path), table);
  EXPECT_EQ(path, "Name");
  const std::string c = std::to_string(TTestHost::Num(check)), o = std::to_string(TTestHost::Num(order)),
                    t = std::to_string(TTestHost::Num(table));
  // Three names cost two questions: check is asked for Order, and the order for Table.
  EXPECT_EQ(CallsOf("GetOrdObjectProperty"), (std::vector<std::string>{c + ",Order", o + ",Table"}));

  EXPECT_EQ(obj->GetStringProperty(check, "Order.Table.Name", "?"), "Terrace 4");
  EXPECT_EQ(obj->GetIntProperty(check, "Order.Table.Seats", -1), 6);
  EXPECT_EQ(obj->GetInt64Property(check, "Order.Table.Ident", -1), int64_t(1) << 40);
  EXPECT_EQ(obj->GetObjProperty(check, "Order.Table.Waiter", nullptr), check);
  EXPECT_EQ(obj->GetIntProperty(table, "Seats", -1), 6) << "a name without a dot asks the object itself";

  // A step the host does not know ends the path: the rest is left, the result is the default.
  path = "Order.Chair.Name";
  EXPECT_EQ(obj->FindObjectForProp(check, path), nullptr);
  // Order was found and Chair was not, but both were taken off the path before the result was
  // known.
  EXPECT_EQ(path, "Name");
  host.ClearCalls();
  path = "Bill.Table.Name";
  EXPECT_EQ(obj->FindObjectForProp(check, path), nullptr);
  EXPECT_EQ(path, "Table.Name") << "nothing is asked after the first nil";
  EXPECT_EQ(CallsOf("GetOrdObjectProperty").size(), 1u);
  EXPECT_EQ(obj->GetStringProperty(check, "Order.Chair.Name", "?"), "?");
  EXPECT_EQ(obj->GetIntProperty(check, "Order.Table.Missing", -1), -1);

  // A nil object is never asked about.
  host.ClearCalls();
  // The cast picks the overload for host objects; GetIntProperty also takes an IReferentItem, as
  // the test of referent items shows.
  EXPECT_EQ(obj->GetIntProperty(static_cast<void*>(nullptr), "Order.Table.Seats", -2), -2);
  EXPECT_EQ(obj->GetInt64Property(nullptr, "Seats", -2), -2);
  // A default that is not nil tells "the default was returned" from "nil was returned".
  EXPECT_EQ(obj->GetObjProperty(nullptr, "Seats", table), table);
  EXPECT_EQ(obj->GetStringProperty(nullptr, "Name", "?"), "?");
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(HostAccess, WithoutACallbackEveryReadGivesItsDefault) {
  void* item = host.NewObject();
  host.SetOrd(item, "Seats", 6);
  host.IntOwnParams[1] = 42;
  host.StrOwnParams[0] = "log.txt";
  // The host still holds every value set above, so the defaults below can come only from the
  // missing callback.
  DONEDLL();
  EXPECT_EQ(obj->GetIntOwnParameter(1, -1), -1);
  EXPECT_EQ(obj->GetStrOwnParameter(0, "d"), "d");
  EXPECT_EQ(tInterfaceCommon::GetIntSysParameter(0, "#SYS#TestMode", -1), -1);
  EXPECT_EQ(obj->GetIntProperty(item, "Seats", -1), -1);
  EXPECT_FALSE(obj->FindReferentItem(94, 1));
  void* var = nullptr;
  obj->SetHostString(&var, "text");
  EXPECT_EQ(var, nullptr);
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(HostAccess, ReferentItemsByIdAndTheirNames) {
  TTestRefItem* dish = host.NewRefItem(501, "Borscht", "Борщ");
  host.AddToCollection(10, 7, dish);
  {
    // The inner scope ends this reference before the count is checked below.
    TIntf<IReferentItem> found = obj->FindReferentItem(10, 7);
    ASSERT_EQ(found.get(), dish->AsReferent());
    EXPECT_EQ(tInterfaceCommon::RefItemName(found.get()), "Borscht");
    EXPECT_EQ(tInterfaceCommon::RefItemAltName(found.get()), "Борщ");
    EXPECT_EQ(tInterfaceCommon::RefItemCode(found.get()), 501);
    // Set after the item was found, and still read: a property is fetched from the item at the
    // time of the question.
    dish->Props["Price"] = 350;
    EXPECT_EQ(obj->GetIntProperty(found.get(), "Price", -1), 350);
    EXPECT_EQ(obj->GetIntProperty(found.get(), "Weight", -1), -1);
  }
  EXPECT_EQ(dish->Refs.load(), 0) << "every reference taken was released";
  EXPECT_FALSE(obj->FindReferentItem(10, 8));
  EXPECT_FALSE(obj->FindReferentItem(11, 7));
  EXPECT_EQ(tInterfaceCommon::RefItemName(nullptr), "");
  EXPECT_EQ(tInterfaceCommon::RefItemCode(nullptr), 0);
  EXPECT_EQ(obj->GetIntProperty(static_cast<IReferentItem*>(nullptr), "Price", -1), -1);

  // Names are read into 256 bytes: a longer one is cut, one of exactly 256 has no NUL.
  TTestRefItem* longName = host.NewRefItem(1, std::string(300, 'n'), std::string(256, 'a'));
  EXPECT_EQ(tInterfaceCommon::RefItemName(longName->AsReferent()), std::string(256, 'n'));
  // With all 256 bytes used there is no terminator, so the end of the text must come from the size
  // of the buffer; a plain search for a NUL would run past it.
  EXPECT_EQ(tInterfaceCommon::RefItemAltName(longName->AsReferent()), std::string(256, 'a'));
}

TEST_F(HostAccess, FindReferentItemByCodeSkipsItemsWithoutPositiveStatus) {
  const int32_t menu = 21;
  int32_t nextId = 1;
  // An empty status leaves the property out altogether, which the search treats differently from a
  // Status of 0.
  auto add = [&](int32_t code, std::optional<int32_t> status) {
    TTestRefItem* it = host.NewRefItem(code);
    if (status) it->Props["Status"] = *status;
    host.AddToCollection(menu, nextId++, it);
    return it;
  };
  // The collection begins with a nil entry, which the search must step over instead of stopping
  // there.
  host.AddNilToCollection(menu);
  add(5, 0);
  TTestRefItem* seven = add(7, 1);
  add(5, -1);
  TTestRefItem* active = add(5, 1);
  add(5, std::nullopt);
  // Of the four items with code 5, those with Status 0 and -1 are passed over and the one with 1
  // is taken. The one without Status would do as well but comes later.
  EXPECT_EQ(obj->FindReferentItemByCode(menu, 5).get(), active->AsReferent()) << "the first acceptable item wins";
  EXPECT_EQ(obj->FindReferentItemByCode(menu, 7).get(), seven->AsReferent());
  EXPECT_FALSE(obj->FindReferentItemByCode(menu, 9));
  // Nothing was put into this collection, so the search ends without a result.
  EXPECT_FALSE(obj->FindReferentItemByCode(menu + 1, 5));

  TTestRefItem* noStatus = host.NewRefItem(8);
  host.AddToCollection(menu, nextId++, noStatus);
  EXPECT_EQ(obj->FindReferentItemByCode(menu, 8).get(), noStatus->AsReferent()) << "an item without Status is taken";
  EXPECT_EQ(active->Refs.load(), 0);
}

TEST_F(HostAccess, ThisServerAndItsRestaurant) {
  TTestRefItem* server = host.NewRefItem(1, "Till server");
  // The link between the two items: the server's MainParentIdent 12 is the id under which the
  // restaurant is stored in collection 137.
  server->Props["MainParentIdent"] = 12;
  TTestRefItem* restaurant = host.NewClassifier(2, "Riverside");
  host.AddToCollection(94, 3, server);
  host.AddToCollection(137, 12, restaurant);
  // The way starts here: the system parameter gives 3, item 3 of collection 94 is the server, and
  // its parent ident leads to the restaurant.
  host.IntSysParams["#SYS#ThisServerIdent"] = 3;
  EXPECT_EQ(obj->ThisServerItem().get(), server->AsReferent());
  EXPECT_EQ(obj->ThisRestaurantItem().get(), restaurant->AsClassifier());
  // The first lookup belongs to ThisServerItem. ThisRestaurantItem makes the other two, because it
  // looks the server up again and does not keep it.
  EXPECT_EQ(CallsOf("FindRefItem"), (std::vector<std::string>{"94,3", "94,3", "137,12"}));

  // A parent that is not a classifier item is a failure of the caller's, not a nil.
  TTestRefItem* plain = host.NewRefItem(3);
  host.AddToCollection(137, 13, plain);
  server->Props["MainParentIdent"] = 13;
  EXPECT_THROW(obj->ThisRestaurantItem(), EIntfCastError);
  server->Props.erase("MainParentIdent");
  // Without a parent ident the answer is nil, not an exception; that is kept for a parent of the
  // wrong kind.
  EXPECT_FALSE(obj->ThisRestaurantItem());
  EXPECT_FALSE(obj->RefItemMainParent(nullptr, 137));
  EXPECT_EQ(restaurant->Refs.load(), 0);
  // The count is back at 0 even though one of the calls ended in an exception, so the server's
  // reference is released on that path too.
  EXPECT_EQ(server->Refs.load(), 0);
}

TEST_F(HostAccess, FindCategoryForSearchesOneLevelDeep) {
  TTestRefItem* soup = host.NewRefItem(1, "Soup");
  TTestRefItem* tea = host.NewRefItem(2, "Tea");
  TTestRefItem* cake = host.NewRefItem(3, "Cake");
  TTestRefItem* water = host.NewRefItem(4, "Water");
  TTestRefItem* menu = host.NewClassifier(10, "Menu");
  TTestRefItem* plainChild = host.NewRefItem(11, "not a classifier");
  TTestRefItem* drinks = host.NewClassifier(12, "Drinks");
  TTestRefItem* hot = host.NewClassifier(13, "Hot drinks");
  menu->Members = {soup};
  // The child that is no classifier stands first, so a search that gave up on it would never reach
  // drinks.
  menu->Children = {plainChild, drinks};
  drinks->Members = {water};
  drinks->Children = {hot};
  hot->Members = {tea};
  // Soup is a direct member of the starting classifier and water a member of its child. Tea lies
  // two levels down in hot, which is not searched, and cake is in no classifier at all.
  struct {
    TTestRefItem* item;
    TTestRefItem* category;
  } cases[] = {{soup, menu}, {water, drinks}, {tea, nullptr}, {cake, nullptr}};
  for (const auto& c : cases) {
    TIntf<IClassifierItem> found = tInterfaceCommon::FindCategoryFor(menu->AsClassifier(), c.item->AsReferent());
    EXPECT_EQ(found.get(), c.category ? c.category->AsClassifier() : nullptr) << c.item->Name;
  }
  for (TTestRefItem* it : {menu, plainChild, drinks, hot}) EXPECT_EQ(it->Refs.load(), 0) << it->Name;
}

TEST_F(HostAccess, EnumCheckItemsVisitsTheLinesOfEverySession) {
  void* sessions = host.NewList();
  void* s1 = host.AddSession(sessions);
  void* l1 = host.AddLine(s1, 3);
  void* l2 = host.AddLine(s1, 4);
  void* bare = host.NewObject();  // a session without lines
  host.Append(sessions, bare);
  void* s2 = host.AddSession(sessions);
  void* l3 = host.AddLine(s2, 3);
  // Its address serves as a recognisable pointer, to show that the caller's parameter reaches the
  // callback unchanged.
  int param = 0;
  struct TVisit {
    void *item, *session;
    bool operator==(const TVisit& o) const { return item == o.item && session == o.session; }
  };
  // Filter 0 lets every line through. 3 picks l1 and l3 from different sessions, each reported
  // with its own session, and 9 matches no line.
  struct {
    int32_t filter;
    std::vector<TVisit> expected;
  } cases[] = {{0, {{l1, s1}, {l2, s1}, {l3, s2}}}, {3, {{l1, s1}, {l3, s2}}}, {4, {{l2, s1}}}, {9, {}}};
  for (const auto& c : cases) {
    std::vector<TVisit> seen;
    obj->EnumCheckItems(sessions, c.filter, [&](void* item, void* p, void* session) {
      EXPECT_EQ(p, &param);
      seen.push_back({item, session});
    }, &param);
    EXPECT_TRUE(seen == c.expected) << "filter " << c.filter << ": " << seen.size() << " visits";
  }
}

TEST_F(HostAccess, EnumPayBindingsVisitsEveryBindingOfEveryLine) {
  // Three lines with two, no and one binding; the empty one in the middle must not end the walk.
  testhost::TTestPrintCheck* check = host.NewPrintCheck({{1, 2}, {}, {3}});
  std::vector<std::pair<int32_t, int32_t>> seen;  // binding id, line index
  int param = 0;
  tInterfaceCommon::EnumPayBindings(check->AsIntf(), [&](iPayBinding* b, iCheckCurrLine* line, void* p) {
    EXPECT_EQ(p, &param);
    // The casts hold because both interfaces belong to the test host's own objects, made by
    // NewPrintCheck.
    seen.emplace_back(reinterpret_cast<testhost::TTestPayBinding*>(b)->Id,
                      reinterpret_cast<testhost::TTestCurrLine*>(line)->Index);
  }, &param);
  // The third binding is reported with line index 2: the line without bindings causes no visit but
  // still counts as a line.
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 0}, {3, 2}}));
  // The walk must give back each line and each binding it took, so every count ends at 0.
  for (testhost::TTestCurrLine* line : check->Lines) {
    EXPECT_EQ(line->Refs.load(), 0);
    for (testhost::TTestPayBinding* b : line->Bindings) EXPECT_EQ(b->Refs.load(), 0);
  }
}

TEST_F(HostAccess, HostStrings) {
  // Eleven Cyrillic letters of two bytes and two blanks of one make the 24 bytes, which is the
  // length SetHostString has to ask for below.
  const std::string text = "Солянка и чай";  // 13 characters, 24 bytes
  void* str = host.MakeHostString(text);
  EXPECT_EQ(obj->GetHostString(str), text);
  EXPECT_EQ(obj->GetHostString(nullptr), "");
  host.StringLengthOverride = -4;
  EXPECT_EQ(obj->GetHostString(str), "") << "a negative length reads as 0";
  // Cleared before the string is freed and others are made, so the false length does not reach the
  // later checks.
  host.StringLengthOverride.reset();
  host.FreeHostString(str);

  void* var = nullptr;
  obj->SetHostString(&var, text);
  EXPECT_EQ(host.AllocateLengths(), std::vector<int32_t>{24});
  EXPECT_EQ(host.HostStringValue(var), text);
  host.ClearCalls();
  obj->SetHostString(&var, "");
  EXPECT_TRUE(host.AllocateLengths().empty()) << "an empty text writes nothing";
  EXPECT_EQ(host.HostStringValue(var), text);
  // The length is given explicitly. 0xC0 followed by 0x01 is not valid UTF-8, so any conversion on
  // the way would change these bytes.
  const AnsiString bytes("\xC0\x01\xFF", 3);
  obj->SetHostStringFromAnsiString(&var, bytes);
  EXPECT_EQ(host.HostStringValue(var), bytes) << "8-bit text goes over unchanged";
  host.FreeHostString(var);
  // One string is freed by hand above, while var held two in turn. The count of 0 shows that the
  // first was released when the second replaced it.
  EXPECT_EQ(host.LiveHostStrings(), 0);
}

}  // namespace
}  // namespace frametest
