#pragma once
// Where one connection to a box stands, reported to the front end as data (Host::setSessionState)
// so that a front end never has to recognise a state by its display text.

namespace kelvaup::core {

enum class SessionState {
  Closed,            // no port open
  WaitingForPowerOn, // port open, waiting for the boot ROM's banner
  UploadingLoader,   // model known, the flash loader goes up
  BoxRestarted,      // a new banner before the loader ran: the box was switched off and on, and
                     // the upload starts over (UploadingLoader follows)
  HeldBeforeUpload,  // model known, the boot ROM greeted; the front end asked to go no further,
                     // so the box waits for a loader upload until it is switched off and on
  Attaching,         // the loader runs; the attach sequence is under way
  ReadyPacket,       // attached: the packet jobs can run
  ReadySerialHttp,   // the second stage waits for an upload over the serial line
  ReadyNetworkHttp,  // the second stage waits for an upload over TCP
  Failed,            // the connection cannot go on; see SessionFailure
};

enum class SessionFailure {
  None,
  AttachNoAnswer, // the box did not answer the attach or its confirmation
  UdpBind,        // the UDP port could not be bound
  AttachRefused,  // the box answered the attach with a non-zero result
  LoaderNotBuilt, // the loader could not be prepared for the model
  LoaderNotSent,  // the serial line failed during the loader upload
  NoCa,           // the second stage found no CA
  PortGone,       // the serial port went away (adapter pulled, line hung up)
  BadInput,       // the job's file does not suit the model the banner named
  WrongModel,     // the job is not for the model the banner named
};

} // namespace kelvaup::core
