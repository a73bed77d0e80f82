// Handle values and the objects they name. Values are never reused, so a closed handle stays
// invalid instead of silently naming a newer object.
#pragma once

#include "KernelObject.h"

#include <memory>

namespace dv_kernel {

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// Null with ERROR_INVALID_HANDLE when the handle names nothing.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// Null with ERROR_INVALID_HANDLE when the handle names nothing or an object of another kind.
template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace dv_kernel
