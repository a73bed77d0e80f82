// Natively, gives a test run a registry file of its own in a fresh temporary directory; the
// helper processes it starts inherit it through the environment. Under Wine the tests use the
// prefix's registry, and this environment is not installed.
#pragma once

#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

class TemporaryRegistry : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/dv-registry-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_strDirectory = pattern;
        setenv("DRAVENHOLT_REGISTRY", (m_strDirectory + "/registry").c_str(), 1);
    }

    void TearDown() override {
        for (const char* name : {"/registry", "/registry.lock", "/registry.new"}) {
            unlink((m_strDirectory + name).c_str());
        }
        rmdir(m_strDirectory.c_str());
    }

private:
    std::string m_strDirectory;
};
#endif
