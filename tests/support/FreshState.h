#pragma once
// The program-wide state of a fresh start in English: no flags, no loader, no link state and
// the system's time format left from the case before. Every fixture starts from it.

#include <gtest/gtest.h>

void StartFresh();

class FreshStateTest : public ::testing::Test {
protected:
  void SetUp() override { StartFresh(); }
  void TearDown() override { StartFresh(); }
};
