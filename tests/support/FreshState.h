#pragma once
// The program-wide state of a fresh start in English: no flags left from the case before and
// no loader prepared. Cases that touch it start and end with it.

#include <gtest/gtest.h>

void StartFresh();
void ForgetState();

class FreshStateTest : public ::testing::Test {
protected:
  void SetUp() override { StartFresh(); }
  void TearDown() override { ForgetState(); }
};
