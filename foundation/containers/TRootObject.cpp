/*
 * Default behaviours of the root object, which subclasses override: it orders itself below
 * everything, clones, queries, saves and loads nothing, hashes to 0 and destroys itself with
 * delete.
 */
#include "foundation/containers/TRootObject.h"

int TRootObject::Compare(const TRootObject*, TCompareArgument) const { return -1; }

bool TRootObject::IsEqual(const TRootObject* other, TCompareArgument argument) const {
  // Since the root's Compare always gives -1, no root object is equal to another, or even to
  // itself.
  return Compare(other, argument) == 0;
}

TRootObject* TRootObject::Clone(TCompareArgument) const { return nullptr; }

DWORD TRootObject::Hash() const { return 0; }

void TRootObject::Destroy() { delete this; }

bool TRootObject::Query(TCompareArgument) const { return false; }

void TRootObject::Save(TArchive&, const char*, TCompareArgument) const {}

bool TRootObject::Load(TArchive&, const char*, TCompareArgument) { return false; }
