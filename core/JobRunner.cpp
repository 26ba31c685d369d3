/*
 * Runs a job's steps and hands back whatever they throw as a kind and a text, so the caller can
 * branch on a value.
 */
#include "core/JobRunner.h"

#include "core/Errors.h"

namespace kelvaup::core {

std::optional<JobFailure> RunGuarded(const std::function<void()> &steps) {
  using Kind = JobFailure::Kind;
  try {
    steps();
    return std::nullopt;
  } catch (const EFlashError &e) {
    return JobFailure{Kind::Failed, e.message};
  } catch (const EAbortError &e) {
    return JobFailure{Kind::Aborted, e.message};
  } catch (const EWinSock &e) {
    return JobFailure{Kind::Socket, e.message};
  } catch (const SilentAbort &e) {
    return JobFailure{Kind::Silent, QString::fromLocal8Bit(e.what())};
  } catch (const std::exception &e) {
    // Must stay below the four named types: they derive from std::exception too and would lose
    // their kind here.
    return JobFailure{Kind::Other, QString::fromLocal8Bit(e.what())};
  } catch (...) {
    return JobFailure{Kind::Unknown, {}};
  }
}

} // namespace kelvaup::core
