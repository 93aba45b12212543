#pragma once
// A fixture owning one file named after the running test ("<test>.cfg"): the
// tests of one executable run at once in one working folder, so each needs a
// file of its own. The file is gone before and after each test. Header only.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

class TestFileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_File = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".cfg";
        kFile = m_File.c_str();
        std::remove(kFile);
    }
    void TearDown() override { std::remove(kFile); }
    // Replaces the file's bytes with `text`.
    void Write(const char* text)
    {
        std::ofstream o(kFile, std::ios::binary);
        o << text;
    }
    std::string m_File;
    const char* kFile = nullptr;
};
