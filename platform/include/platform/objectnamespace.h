// The name space of the named objects (sections, mutexes, events) a process creates and opens.
// Our native stand-in puts every object name into the one DRAVENHOLT_NAMESPACE names, so that
// programs of two name spaces never meet; on Windows the system's own name spaces apply, and
// the variable means nothing.
#pragma once

#define OBJECT_NAMESPACE_VARIABLE "DRAVENHOLT_NAMESPACE"
// What the stand-in takes as a name space: anything else names no object at all.
#define OBJECT_NAMESPACE_RULE "letters, digits and _ only, at most 32 of them"

#ifdef _WIN32
inline const char* UnusableObjectNamespace() {
    return nullptr;
}
#else
// The variable's value when it is set to a name space no object can be named in (every
// creation and opening of a named object then fails with ERROR_INVALID_NAME), else NULL.
const char* UnusableObjectNamespace();
#endif
