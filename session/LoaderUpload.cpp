// The loader upload: its header, its pieces paced for the boot ROM, and where the box goes next.
#include "session/BoxConnection.h"

#include "core/BoxLine.h"
#include "core/BoxState.h"
#include "core/Host.h"
#include "core/JobText.h"
#include "core/Timeouts.h"
#include "i18n/FormatText.h"
#include "i18n/Messages.h"
#include "link/context.h"
#include "platform/ComPort.h"
#include "session/BoxModels.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>

namespace kelvaup::session {

using core::kAfterLoaderUpload;
using core::kBeforeLoaderHeader;
using core::kBetweenLoaderPieces;
using core::LogLine;
using core::MessageKind;
using core::SessionFailure;
using core::SessionState;
using i18n::FormatText;
using i18n::Msg;
using i18n::Text;

namespace {
// Largest piece handed to the port in one write. A total of 70004 bytes goes out as 68 full pieces
// and a last one of 372.
constexpr int kUploadChunk = 1024;
} // namespace

void BoxConnection::StartUpload() {
  host.setProgress(0);
  if (!Pause(kBeforeLoaderHeader))
    return;
  host.setStatus(Text(Msg::InitiatingLoaderUpload));
  host.repaint();
  const int length = box.profile.LoaderSize + 4;
  host.setProgressRange(0, length);
  host.writeLog(1, QString(), true);
  const std::array<char, 8> header{'G',
                                   '4',
                                   0,
                                   0,
                                   0,
                                   static_cast<char>(length >> 16),
                                   static_cast<char>(length >> 8),
                                   static_cast<char>(length)};
  port.write(header.data(), static_cast<int>(header.size()));
  ConsoleText.clear();
  ConsoleState = WaitLoading;
}

void BoxConnection::RunUpload() {
  if (!Pause(model->uploadPause))
    return;
  host.setStatus(Text(Msg::UploadingLoader));
  host.repaint();
  ConsoleText.clear();
  uploadTime.start();
  if (!SendLoader())
    return;
  if (restarted) {
    restarted = false;
    StartOver();
    return;
  }
  UploadFinished();
}

bool BoxConnection::SendLoader() {
  const int length = box.profile.LoaderSize + 4;
  uploading = true;
  const auto done = qScopeGuard([this] { uploading = false; });
  int offset = 0;
  int chunk = std::min(length - offset, kUploadChunk);
  while (chunk > 0 && !restarted) {
    const int written =
        port.write(reinterpret_cast<const char *>(box.loader.data()) + offset, chunk);
    if (written < 0 && port.gone()) {
      // The session tells the user when the port's event comes.
      uploadCut = true;
      return false;
    }
    if (written < 0) {
      // The line failed under the upload: the box holds half a loader.
      host.setSessionState(SessionState::Failed, SessionFailure::LoaderNotSent);
      host.message(Text(Msg::AbortedByUser), MessageKind::Error);
      host.terminate();
      return false;
    }
    if (written < chunk)
      host.writeLog(1, QStringLiteral("ERROR IN Write"), true);
    host.setProgress(link.line->shown().progress + chunk);
    offset += chunk;
    chunk = std::min(length - offset, kUploadChunk);
    sleep(kBetweenLoaderPieces);
    host.doEvents();
  }
  return true;
}

bool BoxConnection::Pause(std::chrono::milliseconds length) {
  pausing = true;
  const auto done = qScopeGuard([this] { pausing = false; });
  for (auto left = length; left.count() > 0 && open; left -= core::kPauseSlice) {
    sleep(std::min(left, core::kPauseSlice));
    host.doEvents();
  }
  return open;
}

void BoxConnection::UploadFinished() {
  host.setProgress(link.line->shown().progressMax);
  const QString seconds = QString::number(double(uploadTime.elapsed()) / 1000.0, 'f', 1);
  LogLine(host, FormatText(Text(Msg::LoaderUploaded),
                           {BoxType, qulonglong(box.profile.LoaderSize + 4), seconds}));
  host.setStatus(Text(Msg::LoaderUploadCompleted));
  host.repaint();
  // HTTP models keep talking on the console, so the next thing awaited is a prompt. The others
  // leave the console here for the packet link, which starts from a reset state.
  if (box.profile.HttpMode) {
    ConsoleState = WaitPrompt;
    return;
  }
  ConsoleState = PacketMode;
  host.setSessionState(SessionState::Attaching, SessionFailure::None);
  link::ResetLink(link);
  sleep(kAfterLoaderUpload);
}

} // namespace kelvaup::session
