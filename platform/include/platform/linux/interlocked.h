// Atomic operations on 32- and 64-bit integers and pointers, sequentially consistent like the
// Win32 ones (full barriers).
#pragma once

#include "platform/linux/types.h"

#include <atomic>
#include <type_traits>

namespace dv_platform_detail {
// The Win32 operands are plain integers; they are operated on as the atomics of the same size
// and alignment, which is what the Windows compiler intrinsics do as well.
// The new value after adding to the old one, wrapping like the atomic operation itself did.
template <class T> T WrappedSum(T old, int delta) {
    using Unsigned = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<Unsigned>(old) + static_cast<Unsigned>(delta));
}

template <class T> std::atomic<T>& AsAtomic(T volatile* target) {
    static_assert(sizeof(std::atomic<T>) == sizeof(T) && std::atomic<T>::is_always_lock_free,
                  "interlocked operands must be lock-free atomics of their own size");
    return *reinterpret_cast<std::atomic<T>*>(const_cast<T*>(target));
}
} // namespace dv_platform_detail

inline LONG InterlockedIncrement(LONG volatile* addend) {
    return dv_platform_detail::WrappedSum(dv_platform_detail::AsAtomic(addend).fetch_add(1), 1);
}
inline LONG InterlockedDecrement(LONG volatile* addend) {
    return dv_platform_detail::WrappedSum(dv_platform_detail::AsAtomic(addend).fetch_sub(1), -1);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return dv_platform_detail::AsAtomic(target).exchange(value);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
    return dv_platform_detail::AsAtomic(addend).fetch_add(value);
}
// Both return the value before the change.
inline LONG InterlockedAnd(LONG volatile* target, LONG value) {
    return dv_platform_detail::AsAtomic(target).fetch_and(value);
}
inline LONG InterlockedOr(LONG volatile* target, LONG value) {
    return dv_platform_detail::AsAtomic(target).fetch_or(value);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    dv_platform_detail::AsAtomic(destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* addend) {
    return dv_platform_detail::WrappedSum(dv_platform_detail::AsAtomic(addend).fetch_add(1), 1);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* addend) {
    return dv_platform_detail::WrappedSum(dv_platform_detail::AsAtomic(addend).fetch_sub(1), -1);
}
inline LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value) {
    return dv_platform_detail::AsAtomic(target).exchange(value);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* addend, LONGLONG value) {
    return dv_platform_detail::AsAtomic(addend).fetch_add(value);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* destination, LONGLONG exchange,
                                             LONGLONG comparand) {
    dv_platform_detail::AsAtomic(destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return dv_platform_detail::AsAtomic(target).exchange(value);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange,
                                               PVOID comparand) {
    dv_platform_detail::AsAtomic(destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}
