/*
 * Off Windows, registers a TemporaryRegistry with GoogleTest, which then owns it.
 */
#include "tests/support/TemporaryRegistry.h"

#ifndef _WIN32
namespace {
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TemporaryRegistry);
} // namespace
#endif
