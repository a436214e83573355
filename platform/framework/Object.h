// Root of the framework's classes and the run-time class record that lets a document
// template create documents, frames and views it only knows by their class record.
#pragma once

class CObject;

struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();  // null: the class cannot be created dynamically
  const CRuntimeClass* m_pBaseClass;

  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  bool IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
      if (c == base) {
        return true;
      }
    }
    return false;
  }
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
  bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }

  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)

// A class known by its record only; it cannot be created from it.
#define DECLARE_DYNAMIC(cls)                                                     \
 public:                                                                         \
  static const CRuntimeClass class##cls;                                         \
  const CRuntimeClass* GetRuntimeClass() const override { return &class##cls; }

#define IMPLEMENT_DYNAMIC(cls, base) \
  const CRuntimeClass cls::class##cls = {#cls, nullptr, RUNTIME_CLASS(base)};

// A class that a template can create from its record (it needs a default constructor).
#define DECLARE_DYNCREATE(cls)                                                   \
 public:                                                                         \
  static const CRuntimeClass class##cls;                                         \
  const CRuntimeClass* GetRuntimeClass() const override { return &class##cls; }  \
  static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(cls, base)                                       \
  CObject* cls::CreateObject() { return new cls; }                           \
  const CRuntimeClass cls::class##cls = {#cls, &cls::CreateObject, RUNTIME_CLASS(base)};
