// TRootObject: the base of the foundation's collection objects. It carries the two links of
// the intrusive list (TItemList) and the virtual operations the containers rely on.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>

class TArchive;
class TItemList;

// The argument a list passes to every Compare and IsEqual it makes: a sort key or a case flag.
using TCompareArgument = std::intptr_t;

class TRootObject {
 public:
  TRootObject() = default;
  // A copy is a new object: it is in no list.
  TRootObject(const TRootObject&) : m_next(nullptr), m_previous(nullptr) {}
  TRootObject& operator=(const TRootObject&) { return *this; }
  virtual ~TRootObject() = default;

  // Negative, 0 or positive. The root object is below everything, itself included.
  virtual int Compare(const TRootObject* other, TCompareArgument argument) const;
  virtual bool IsEqual(const TRootObject* other, TCompareArgument argument) const;
  // A new object like this one, or null when the class cannot be cloned.
  virtual TRootObject* Clone(TCompareArgument argument) const;
  virtual DWORD Hash() const;
  // Destroys the object and returns its memory to wherever it came from. Only for objects
  // made with new (of their own class); see the static form for a possibly null object.
  virtual void Destroy();
  // A yes/no question a class may answer about itself; the root answers no.
  virtual bool Query(TCompareArgument argument) const;
  virtual void Save(TArchive& archive, const char* name, TCompareArgument argument) const;
  virtual bool Load(TArchive& archive, const char* name, TCompareArgument argument);

  // Destroys `object` through its own Destroy; nothing for null.
  static void Destroy(TRootObject* object) {
    if (object != nullptr) object->Destroy();
  }

  TRootObject* Next() const { return m_next; }
  TRootObject* Previous() const { return m_previous; }

 private:
  friend class TItemList;
  TRootObject* m_next = nullptr;
  TRootObject* m_previous = nullptr;
};
