// The common interface object's access to the host: system and own parameters, properties
// of host objects along dotted paths, reference items and classifiers, and the walks over
// a receipt's lines and pay bindings. Every operation takes its own reference to cb for
// the call and answers its default where the host answers false or there is no host. Each
// call of the callback goes out through CallHost (HostCall.h).
#include <cstring>
#include <vector>

#include "host/intfcom.h"
#include "standart/Format.h"

namespace zqn {

namespace {

// The buffer-and-length read: the host fills buf and reports the value's length; a value
// longer than the first buffer is asked for again with a buffer of its length.
template <class Ask>
AnsiString BufferAndLengthRead(int32_t firstSize, const AnsiString& DefValue, Ask ask) {
  std::vector<char> buf(static_cast<size_t>(firstSize), '\0');
  int32_t len = firstSize;
  // len goes in as the buffer's capacity and comes back as the value's length. A false answer or a
  // negative length gives DefValue, but a length of 0 is a real empty value and is returned as
  // such.
  if (!ask(buf.data(), &len)) return DefValue;
  if (len < 0) return DefValue;
  // The string is cut by the reported length, not by a terminating zero, so a value that fills the
  // buffer exactly needs no second call.
  if (len <= firstSize) return AnsiString(buf.data(), static_cast<size_t>(len));
  const int32_t size = len;
  std::vector<char> big(static_cast<size_t>(size), '\0');
  // With firstSize 256 and a reported 300, the second call gets 300 bytes and len still 300. If
  // the value has grown to 320 in between, len is cut back to 300 below and the value comes back
  // truncated.
  if (!ask(big.data(), &len)) return DefValue;
  if (len < 0) return DefValue;
  if (len > size) len = size;  // the host cannot have written more than the buffer holds
  return AnsiString(big.data(), static_cast<size_t>(len));
}

// A 32-bit property value that holds a host object's address.
void* HostObjectFrom(int32_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }

// The road of the typed property reads: a nil object, a path that does not resolve or a
// false answer of the host's Ask (one of its Get...ObjectProperty) is false; else v holds
// the value of the path's last name.
template <class Ask, class T>
bool AskObjectProperty(tInterfaceCommon& self, Ask ask, void* Obj, const AnsiString& PropName, T& v) {
  if (!Obj) return false;
  // FindObjectForProp cuts the path down to its last name, so it works on a copy and the caller's
  // PropName stays whole.
  AnsiString name = PropName;
  void* o = self.FindObjectForProp(Obj, name);
  TIntf<iQX5InterfaceCallBack> c = cb();
  // The result of the host's call alone decides whether v counts; callers drop v on false, even if
  // the host has written to it.
  return o && c && CallHost([&] { return (c.get()->*ask)(self.Asker(), o, name.c_str(), &v); });
}

}  // namespace

int32_t tInterfaceCommon::GetIntSysParameter(int32_t CashID, const AnsiString& ParamName, int32_t DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  int32_t v = 0;
  // A true answer with the value 0 returns 0; DefValue stands in only for a false answer or a
  // missing host. System parameters are asked with a null asker, own parameters with Asker().
  if (c && CallHost([&] { return c->GetIntSysParameter(nullptr, CashID, ParamName.c_str(), &v); })) return v;
  return DefValue;
}

AnsiString tInterfaceCommon::GetStrSysParameter(int32_t CashID, const AnsiString& ParamName, const AnsiString& DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return DefValue;
  return BufferAndLengthRead(256, DefValue, [&](char* b, int32_t* l) {
    return CallHost([&] { return c->GetStrSysParameter(nullptr, CashID, ParamName.c_str(), b, l); });
  });
}

int32_t tInterfaceCommon::GetIntOwnParameter(int32_t ParamNo, int32_t DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  int32_t v = 0;
  if (c && CallHost([&] { return c->GetIntOwnParameter(Asker(), ParamNo, &v); })) return v;
  return DefValue;
}

AnsiString tInterfaceCommon::GetStrOwnParameter(int32_t ParamNo, const AnsiString& DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return DefValue;
  return BufferAndLengthRead(256, DefValue, [&](char* b, int32_t* l) {
    return CallHost([&] { return c->GetStrOwnParameter(Asker(), ParamNo, b, l); });
  });
}

// Walks every name of a dotted path but the last, reading each as an object property of the object
// before it. For "A.B.C" it reads A from Obj, then B from that, returns B's object and leaves "C"
// in PropName. Without a dot, Obj comes back unchanged. A step that fails or reads 0 ends the walk
// with null, and PropName then keeps the names not yet walked.
void* tInterfaceCommon::FindObjectForProp(void* Obj, AnsiString& PropName) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  void* current = Obj;
  size_t dot;
  while ((dot = PropName.find('.')) != AnsiString::npos && current) {
    AnsiString head = PropName.substr(0, dot);
    int32_t v = 0;
    if (c && CallHost([&] { return c->GetOrdObjectProperty(Asker(), current, head.c_str(), &v); }))
      current = HostObjectFrom(v);
    else
      current = nullptr;
    PropName.erase(0, dot + 1);
  }
  return current;
}

int32_t tInterfaceCommon::GetIntProperty(void* Obj, const AnsiString& PropName, int32_t defvalue) {
  int32_t v = 0;
  return AskObjectProperty(*this, &iQX5InterfaceCallBack::GetOrdObjectProperty, Obj, PropName, v) ? v : defvalue;
}

// Asks the item itself, so PropName goes out as it is: dotted paths are not walked here, unlike in
// the overload for host objects.
int32_t tInterfaceCommon::GetIntProperty(IReferentItem* R, const AnsiString& PropName, int32_t defvalue) {
  int32_t v = 0;
  if (R && R->iGetOrdProperty(PropName.c_str(), &v)) return v;
  return defvalue;
}

// Only the last name is read as 64 bits; the objects on the way to it are still found through the
// 32-bit read.
int64_t tInterfaceCommon::GetInt64Property(void* Obj, const AnsiString& PropName, int64_t defvalue) {
  int64_t v = 0;
  return AskObjectProperty(*this, &iQX5InterfaceCallBack::GetInt64ObjectProperty, Obj, PropName, v) ? v : defvalue;
}

void* tInterfaceCommon::GetObjProperty(void* Obj, const AnsiString& PropName, void* defvalue) {
  int32_t v = 0;
  // A property the host reports as 0 gives a null pointer, not defvalue, so callers have to check
  // for null whatever default they pass.
  return AskObjectProperty(*this, &iQX5InterfaceCallBack::GetOrdObjectProperty, Obj, PropName, v) ? HostObjectFrom(v)
                                                                                                   : defvalue;
}

AnsiString tInterfaceCommon::GetStringProperty(void* Obj, const AnsiString& PropName, const AnsiString& defvalue) {
  if (!Obj) return defvalue;
  AnsiString name = PropName;
  void* o = FindObjectForProp(Obj, name);
  // A path that did not resolve leaves o null, which GetStringAttribute answers with defvalue.
  return GetStringAttribute(o, name, defvalue);
}

// Reads from Obj itself and passes PropName on whole; for a dotted path GetStringProperty has to
// find the object first.
AnsiString tInterfaceCommon::GetStringAttribute(void* Obj, const AnsiString& PropName, const AnsiString& defvalue) {
  if (!Obj) return defvalue;
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return defvalue;
  return BufferAndLengthRead(1024, defvalue, [&](char* b, int32_t* l) {
    return CallHost([&] { return c->GetStrObjectProperty(Asker(), Obj, PropName.c_str(), b, l); });
  });
}

TBoolean tInterfaceCommon::GetObjInterface(void* Obj, const TGUID& IID, void** Intf) {
  if (!Obj || !Intf) return false;
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return false;
  void* p = nullptr;
  // Success needs both a true answer and a pointer. *Intf is written only then, so on failure the
  // caller's variable keeps its value.
  if (!CallHost([&] { return c->GetObjInterface(Asker(), Obj, &IID, &p); }) || !p) return false;
  *Intf = p;
  return true;
}

TIntf<IReferentItem> tInterfaceCommon::FindReferentItem(int32_t RefNum, int32_t Id) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return nullptr;
  void* obj = CallHost([&] { return c->FindRefItem(Asker(), RefNum, Id); });
  void* p = nullptr;
  if (!obj || !GetObjInterface(obj, IID_IReferentItem, &p)) return nullptr;
  // The interface pointer arrives with a reference that is the caller's to release; Adopt takes it
  // over without adding another.
  return TIntf<IReferentItem>::Adopt(static_cast<IReferentItem*>(p));
}

// A linear search that calls the host several times for each item, so its cost grows with the
// collection. Entries that are null or do not offer IReferentItem are passed over.
TIntf<IReferentItem> tInterfaceCommon::FindReferentItemByCode(int32_t RefNum, int32_t Code) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return nullptr;
  int32_t n = CallHost([&] { return c->RefItemCount(Asker(), RefNum); });
  for (int32_t i = 0; i < n; ++i) {
    void* obj = CallHost([&] { return c->RefItemByNumber(Asker(), RefNum, i); });
    void* p = nullptr;
    if (!obj || !GetObjInterface(obj, IID_IReferentItem, &p)) continue;
    TIntf<IReferentItem> item = TIntf<IReferentItem>::Adopt(static_cast<IReferentItem*>(p));
    if (item->GetUserCode() != Code) continue;
    int32_t status = 0;
    // An item whose Status cannot be read is accepted; one with a Status above 0 is skipped and
    // the search goes on. If items 0 and 4 both have the wanted code, with Status 3 and 0, item 4
    // is returned.
    if (!item->iGetOrdProperty("Status", &status) || status > 0) return item;
  }
  return nullptr;
}

namespace {
using TNameGetter = int32_t (IReferentItem::*)(char*, int32_t);
AnsiString ReadItemName(IReferentItem* Item, TNameGetter get) {
  if (!Item) return AnsiString();
  // The getter is told 256 bytes and the array has one more, zeroed, so a name that fills all 256
  // is returned whole, and a shorter one ends at its first zero.
  char buf[257] = {};
  (Item->*get)(buf, 256);
  return AnsiString(buf, strnlen(buf, 256));
}
}  // namespace

AnsiString tInterfaceCommon::RefItemName(IReferentItem* Item) { return ReadItemName(Item, &IReferentItem::iGetName); }
AnsiString tInterfaceCommon::RefItemAltName(IReferentItem* Item) { return ReadItemName(Item, &IReferentItem::iGetAltName); }
int32_t tInterfaceCommon::RefItemCode(IReferentItem* Item) { return Item ? Item->GetUserCode() : 0; }

TIntf<IClassifierItem> tInterfaceCommon::RefItemMainParent(IReferentItem* Item, int32_t ParentColID) {
  if (!Item) return nullptr;
  int32_t v = 0;
  // A missing item, an unreadable property or a parent that is not found gives null. Only a parent
  // that is found but is no classifier item raises, since that points to the wrong collection or
  // ident.
  if (!Item->iGetOrdProperty("MainParentIdent", &v)) return nullptr;
  TIntf<IReferentItem> parent = FindReferentItem(ParentColID, v);
  if (!parent) return nullptr;
  void* p = nullptr;
  if (parent->QueryInterface(&IID_IClassifierItem, &p) != S_OK_ || !p)
    throw EIntfCastError(Format("Interface not supported: the main parent %d of the host's item in collection %d is not "
                                "a classifier item; check the item's MainParentIdent and the collection it is looked up in",
                                v, ParentColID));
  return TIntf<IClassifierItem>::Adopt(static_cast<IClassifierItem*>(p));
}

TIntf<IReferentItem> tInterfaceCommon::ThisServerItem() {
  // When the parameter cannot be read, the lookup is still made, with ident 0.
  return FindReferentItem(RefNumServers, GetIntSysParameter(0, SysThisServerIdent, 0));
}

TIntf<IClassifierItem> tInterfaceCommon::ThisRestaurantItem() {
  // The temporary that holds the server item lives until the whole expression is done, so the raw
  // pointer stays valid during the call.
  return RefItemMainParent(ThisServerItem().get(), RefNumRestaurants);
}

TIntf<IClassifierItem> tInterfaceCommon::FindCategoryFor(IClassifierItem* Classification, IReferentItem* MenuItem) {
  if (!Classification) return nullptr;
  // The classification itself is asked first and wins over its children. It is the caller's
  // pointer, so it is wrapped by the constructor rather than adopted.
  if (Classification->iIsChild(MenuItem)) return TIntf<IClassifierItem>(Classification);
  int32_t n = Classification->ChildCount();
  // Goes one level down, without recursion, and returns the first child classifier that claims the
  // item; children that are not classifiers are skipped.
  for (int32_t i = 0; i < n; ++i) {
    TIntf<IReferentItem> child = TIntf<IReferentItem>::Adopt(Classification->iChildItem(i));
    if (!child) continue;
    void* p = nullptr;
    if (child->QueryInterface(&IID_IClassifierItem, &p) != S_OK_ || !p) continue;
    TIntf<IClassifierItem> cls = TIntf<IClassifierItem>::Adopt(static_cast<IClassifierItem*>(p));
    if (cls->iIsChild(MenuItem)) return cls;
  }
  return nullptr;
}

void tInterfaceCommon::EnumCheckItems(void* Sessions, int32_t CheckItemRefColNum, const tEnumCheckItemCallbackEx& Callback,
                                      void* Param) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c || !Sessions) return;
  int32_t ns = CallHost([&] { return c->CheckItemCount(Asker(), Sessions); });
  for (int32_t s = 0; s < ns; ++s) {
    void* session = CallHost([&] { return c->CheckItemByNumber(Asker(), Sessions, s); });
    // The same count and by-number calls serve both levels: first the sessions, then the
    // collection in each session's "Lines" property. A session without one is skipped.
    void* lines = GetObjProperty(session, "Lines", nullptr);
    if (!lines) continue;
    int32_t nl = CallHost([&] { return c->CheckItemCount(Asker(), lines); });
    for (int32_t l = 0; l < nl; ++l) {
      void* item = CallHost([&] { return c->CheckItemByNumber(Asker(), lines, l); });
      // A CheckItemRefColNum of 0 lets every line through. Otherwise a line whose RefColNum cannot
      // be read counts as 0 and is left out.
      if (CheckItemRefColNum == 0 || GetIntProperty(item, "RefColNum", 0) == CheckItemRefColNum)
        Callback(item, Param, session);
    }
  }
}

void tInterfaceCommon::EnumPayBindings(iPrintCheckItem* PrintCheck, const tEnumPayBindingCallback& Callback, void* Param) {
  if (!PrintCheck) return;
  int32_t nl = PrintCheck->iCurrLinesCount();
  for (int32_t i = 0; i < nl; ++i) {
    TIntf<iCheckCurrLine> line = TIntf<iCheckCurrLine>::Adopt(PrintCheck->iGetCheckCurrLine(i));
    if (!line) continue;
    int32_t nb = line->GetPayBindingCount();
    for (int32_t j = 0; j < nb; ++j) {
      // The binding is held only until the callback returns, and the line until its bindings are
      // done, so a callback that keeps either pointer needs a reference of its own.
      TIntf<iPayBinding> binding = TIntf<iPayBinding>::Adopt(line->iGetPayBinding(j));
      Callback(binding.get(), line.get(), Param);
    }
  }
}

}  // namespace zqn
