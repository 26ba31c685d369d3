#pragma once
// The box link's UDP port 19286 for a test that binds it on loopback. Another program holding
// the port (a running kelvaup, a test running beside this one) would fail such a test, so as
// root the test process moves into a network namespace of its own with only loopback up; without
// root the port must be free.

#include <optional>
#include <string>

// Empty when the test may bind the port; otherwise the reason to skip it:
//   if (const auto why = BoxPortUnavailable()) GTEST_SKIP() << *why;
std::optional<std::string> BoxPortUnavailable();
