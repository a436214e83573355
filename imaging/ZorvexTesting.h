// Hooks for the library's own tests. Not part of the library's interface: the application
// and the tools never include this header.
#pragma once

#include "imaging/Context.h"

// Installs a progress hook and its user value in the calling thread's context.
void ZorvexTestSetProgressHook(ZorvexProgressHook hook, std::uint32_t user);

// The calling thread's nesting counter (-1 without a context).
std::int32_t ZorvexTestNesting();

// Makes `registry` the process registry until the returned previous one is put back with
// another call. Lets a test run the entry points against a registry built while thread-local
// indices were exhausted.
zorvex::ContextRegistry* ZorvexTestUseRegistry(zorvex::ContextRegistry* registry);

// Makes the calling thread's allocation sites that check for it fail once: the next one after
// `skipped` others succeeded. -1 cancels.
void ZorvexTestRefuseAllocation(std::int32_t skipped);
