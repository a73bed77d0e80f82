// Per-thread COM initialisation state, shared by the initialisation calls and object creation.
#pragma once

// Whether the calling thread may create objects: it initialised COM itself, or some thread of
// the process holds the multithreaded apartment, which then serves every thread (as on Windows).
bool IsComUsableOnThisThread();
