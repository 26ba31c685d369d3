#pragma once
// Every message of the catalogue the program shows: its number and its English text, the one
// shown when the current language has no row of that number.

#include <QString>

namespace kelvaup::i18n {

// clang-format off
#define KV_MESSAGES(X) \
  X(Connect, 1, "Connect") \
  X(Disconnect, 2, "Disconnect") \
  X(ProbingBoxIp, 3, "probing box IP...") \
  X(NotAKelvabox, 4, "There is something alive with the ip %s\r\nin your network which is not a Kelvabox.\r\nKelvaUP may not work properly.") \
  X(MenuNorwegian, 5, "&Norwegian") \
  X(SwitchOnBox, 7, "Connection prepared, now switch on the kelvabox!") \
  X(InitiatingLoaderUpload, 8, "initiating flash-loader upload...") \
  X(UploadingLoader, 9, "uploading flash-loader...") \
  X(LoaderUploadCompleted, 10, "upload completed, waiting for acknowledge...") \
  X(PingOk, 11, "Ping result: OK, box is alive and speaking to us ;-)") \
  X(PingNotOk, 12, "Ping result: NOT OK!!!") \
  X(ClearingLockBits, 13, "clearing lockbits...") \
  X(ClearingLockBitsFailed, 14, "clearing lockbits failed...") \
  X(ClearingLockBitsDone, 15, "clearing lockbits done...") \
  X(SettingLockBitsFailed, 16, "setting lockbits failed...") \
  X(SettingLockBitsDone, 17, "setting lockbits done...") \
  X(UploadingFile, 18, "Uploading file to box...") \
  X(UploadAborted, 19, "ERROR %s, upload aborted!") \
  X(RamCrcNoAnswer, 20, "ERROR while getting memCRC32 from box!!") \
  X(RamCrcDiffers, 21, "ERROR, memCRC32 from box not equal local CRC32!!") \
  X(ResettingLockBitsFailed, 22, "ERROR resetting lock-bits!!") \
  X(ErasingFlash, 23, "erasing flash...") \
  X(EraseFailed, 24, "ERROR, flash-erase failed, box will be unusable now!!") \
  X(BoxFlashingFromMemory, 25, "box is flashing from its memory...") \
  X(CopyFailed, 26, "ERROR, flash-copy failed (RC=%d), box will be unusable now!!") \
  X(CalculatingFlashCrc, 27, "calculating CRC32 on STB's flash...") \
  X(FlashCrcNoAnswer, 28, "ERROR while getting flashCRC32 from box!!") \
  X(FlashCrcDiffers, 29, "ERROR, CRC32 on flash from box not equal local CRC32!!") \
  X(CopySucceeded, 30, "OK, flash-copy succeeded") \
  X(FlashSucceeded, 31, "Box was flashed successfully") \
  X(ErasingWholeFlash, 32, "erasing complete flash (without bmon stage of course)...") \
  X(FlashErased, 33, "OK, flash erased") \
  X(AttachedWaitingForSecondAck, 34, "attached box, wating for 2nd acknowledge") \
  X(GroupSerial, 35, "Serial") \
  X(LabelPort, 36, "Port:") \
  X(UseNetwork, 37, "Use Network ") \
  X(LabelLocalIp, 38, "Local IP (PC):") \
  X(LabelRemoteIp, 39, "Remote IP (Box):") \
  X(LabelSelectOne, 40, "select one:") \
  X(GroupProgress, 41, "Progress") \
  X(LabelActivity, 42, "Act.:") \
  X(LabelStatus, 43, "Status:") \
  X(ButtonFlashErase, 44, "Flash Erase") \
  X(ButtonFlash, 45, "Flash") \
  X(ButtonExit, 46, "Exit") \
  X(GroupCommand, 47, "Command") \
  X(UnableToOpenPort, 48, "Unable to open COM-Port, Aborting") \
  X(BoxType, 49, "box type:") \
  X(MenuFile, 50, "&File") \
  X(MenuExit, 51, "E&xit") \
  X(MenuLanguage, 52, "&Language") \
  X(MenuEnglish, 53, "&English") \
  X(MenuGerman, 54, "&German") \
  X(CalculatingRamCrc, 55, "calculating CRC32 on STB...") \
  X(UploadSpeed, 56, "uploading (%u kb/s)") \
  X(TimeLeft, 57, "approx. %2.2u minutes and %2.2u seconds left") \
  X(FileTooBig, 58, "file to big!") \
  X(ReallyEraseFlash, 59, "Really erase entire flash without Bmon?") \
  X(AttachNoAnswer, 60, "Box doesn't answer, attach aborted!") \
  X(AttachedAndReady, 61, "Box attached and ready") \
  X(AbortedByUser, 62, "Aborted by User, Exiting") \
  X(EraseRestQuestion, 63, "Perform a flash-erase during the process?") \
  X(InvalidPcIp, 64, "Invalid PC-IP, please select a valid one.") \
  X(RestoreSecondStageLine1, 65, "This restores the 2nd stage bootloader only. Afterwards") \
  X(RestoreSecondStageLine2, 66, "you can flash the box via browser or CompactFlash.") \
  X(Continue, 67, "Continue?") \
  X(DownloadFailed, 68, "ERROR while downloading image from box!!") \
  X(Downloading, 69, "downloading image from box...") \
  X(BackupSaved, 70, "Backup saved") \
  X(BackupFinished, 71, "Backup finished") \
  X(BackupWriteFailed, 72, "Error while creating Backup") \
  X(NoJffs2Found, 73, "Found no valid jffs2 in image, flash-erase not supported") \
  X(MenuTurkish, 74, "&Turkish") \
  X(MenuSpanish, 75, "&Spanish") \
  X(InitiatingHttpMode, 76, "initiating HTTP mode") \
  X(PingFailedUsingSerial, 77, "Unable to ping the box, using serial mode") \
  X(NetworkedHttpMode, 78, "Box is in networked HTTP mode") \
  X(SerialHttpMode, 79, "Box is in serial HTTP mode") \
  X(HttpFlashFailed, 80, "Flashing failed (%s), box will be unusable now!!") \
  X(CalculatingChecksum, 81, "Calculating checksum...") \
  X(SelectImage, 82, "Select Image to flash") \
  X(SaveAs, 83, "Save as") \
  X(MenuPortuguese, 84, "&Portugese") \
  X(MenuExtras, 85, "&Extras") \
  X(MenuRecoveryModels, 86, "kv14,kv12,kv43,kv52,kv51,kv54,kv53,kv55") \
  X(MenuRecoverBadSectors, 87, "recover bad sectors") \
  X(RecoverBadSectorsWarning, 88, "This option applies to kv14, kv12, kv43, kv52, kv51 and kv54 ONLY and has absolutely NO effect on other models!\r\n\r\nPlease use this option only if the support at kelva-multimedia told you so.\r\n\r\nDo you really want to recover bad sectors?") \
  X(RecoveryEnabled, 89, "Enabled recovery of bad sectors") \
  X(NoCaFound, 90, "No CA found by 2nd stage loader, please contact support at kelva-multimedia!") \
  X(NoPortChosen, 91, "No serial port chosen: choose the port the box is wired to.") \
  X(JoinPortGroup, 92, "Members of the group %s may use it: sudo usermod -aG %s $USER, then log in again.") \
  X(MenuLogDetail, 93, "Log &detail") \
  X(PingingBox, 94, "pinging box...") \
  X(PingNoAnswer, 95, "Ping failed: the box stopped answering.") \
  X(LoaderUploaded, 96, "flash-loader for %s uploaded: %u bytes in %s s") \
  X(AttachedSerial, 97, "box attached over the serial line") \
  X(AttachedUdp, 98, "box attached over UDP: %s, MAC %s") \
  X(Disconnected, 99, "disconnected") \
  X(JobStarted, 100, "%s: started") \
  X(JobSucceeded, 101, "%s: done") \
  X(JobFailed, 102, "%s: failed (%s)") \
  X(JobCancelled, 103, "%s: cancelled") \
  X(BoxStoppedAnswering, 104, "the box stopped answering") \
  X(Cancelled, 105, "cancelled") \
  X(AttachRefused, 106, "The box refused the attach (result %d).") \
  X(AttachRefusedGiveUp, 107, "The box refused the attach %d times: switch the box off and on, then connect again.") \
  X(ImageChanged, 108, "the image file changed while it was being sent; nothing was written to the flash") \
  X(PortGone, 109, "The serial port %s went away: check the cable, the USB serial adapter and the power of its USB hub, then connect again.") \
  X(FileProblem, 110, "file %s: %s") \
  X(ImageMissing, 111, "%s does not exist: check the name and the folder of the image file.") \
  X(ImageIsFolder, 112, "%s is a folder, not a file: give the image file itself.") \
  X(ImageNotRegular, 113, "%s is not a regular file but a pipe or a device: give the image file itself.") \
  X(ImageUnreadable, 114, "%s cannot be read (%s): check its permissions, or copy it to a folder of your own.") \
  X(ImageEmpty, 115, "%s is empty: give the image file itself; its copy or download may have failed.") \
  X(ImageTooBig, 116, "%s has %s bytes, more than the %s bytes of the flash of a %s: give an image made for this model.") \
  X(BackupFolderMissing, 117, "%s cannot be saved: the folder %s does not exist. Create it, or save the backup in another folder.") \
  X(BackupFolderNotWritable, 118, "%s cannot be created in the folder %s (%s): save the backup in a folder you may write to.") \
  X(BackupIsFolder, 119, "%s is a folder: give the name of the backup file to create in it.") \
  X(BackupNotRegular, 120, "%s is not a regular file but a pipe or a device: give the name of a file for the backup.") \
  X(BackupExists, 121, "%s exists already: give --force to replace it, or another file name.") \
  X(BackupNotReplaceable, 122, "%s cannot be replaced (%s): make it writable, or give another file name.") \
  X(PathUnreachable, 123, "%s cannot be looked at (%s): check the permissions of the folders on its way.") \
  X(DataFileMissing, 124, "The data file %s is missing: install the program again, or point KELVAUP_DATA_DIR at a folder with the complete set of data files.") \
  X(DataFileUnusable, 125, "The data file %s cannot be read (%s): check its permissions, or point KELVAUP_DATA_DIR at a folder with readable data files.") \
  X(DataFileWrongSize, 126, "The data file %s has %s bytes instead of %s: put the right file in its place.") \
  X(HoldsNothingWritten, 140, "nothing written yet") \
  X(HoldsPartlyWritten, 141, "partly written: flash again before switching it off") \
  X(HoldsWritten, 142, "written, not read back") \
  X(HoldsWrittenVerified, 143, "written and verified") \
  X(StoppedInStep, 144, "Stopped on %s after %s, at the step \"%s\": %s") \
  X(StopHeld, 145, "the box is writing its flash: stopping once that step ends") \
  X(CloseDuringJob, 146, "A job is running; the box's flash: %s.\r\nClose the window anyway?") \
  X(FlashedLine, 147, "Flashed %s bytes to %s in %s: %s") \
  X(BackupLine, 148, "Backup of %s bytes saved to %s in %s, CRC-32 checked") \
  X(ErasedLine, 149, "Erased %s bytes of the flash of %s in %s") \
  X(PingLine, 150, "%s answered the ping in %s") \
  X(CheckRamCrc, 151, "copy in the box's memory verified (CRC-32)") \
  X(CheckFlashCrc, 152, "flash verified (CRC-32)") \
  X(CheckFlashNotReadBack, 153, "flash not read back on this model") \
  X(CheckBoxCheckedUpload, 154, "the box checked the upload (CRC-32) and reported it in flash") \
  X(FailedInStep, 155, "Failed on %s after %s, at the step \"%s\": %s") \
  X(StepOpenImage, 156, "opening the image file") \
  X(StepSaveBackup, 157, "saving the backup file") \
  X(StepHttpRequest, 158, "sending the request to the box's HTTP loader") \
  X(StoppedNoJob, 159, "Stopped: %s") \
  X(BoxRestartedDuringUpload, 160, "the box restarted during the flash-loader upload: starting over") \
  X(BoxKeepsRestarting, 161, "the box restarted %d times before its flash-loader ran: keep it switched on until the flash-loader runs, then try again") \
  X(BoxWaitsBeforeUpload, 162, "the box waits before the flash-loader upload: switch it off and on before the next job") \
  X(WaitingForPowerOn, 170, "waiting for the box to be switched on: %u:%2.2u") \
  X(DownloadSpeed, 171, "downloading (%u kb/s)") \
  X(NextBoxPlease, 180, "Switch the box off, connect the next one and switch it on") \
  X(BoxDoneCount, 181, "%s #%d done: %d done, %d failed") \
  X(BoxFailedCount, 182, "%s #%d failed: %d done, %d failed") \
  X(PortCount, 183, "%s: %d done, %d failed") \
  X(RecordNotWritten, 184, "The record %s could not be written: %s") \
  X(FlashedBefore, 185, "The box %s was flashed with %s already (%s): flash it again?") \
  X(SkippedFlashedBefore, 186, "The box %s was skipped: the record shows it flashed with %s already (%s)") \
  X(CopiesCount, 187, "%d of %d copies done") \
  X(CopyNotNeeded, 188, "%s #%d was stopped, the copies are done already: %s") \
  X(MenuStation, 200, "&Station...") \
  X(StationCaption, 201, "Station") \
  X(StationColumns, 202, "Port|Place|Model|Box|Phase|Progress|Speed|Time left|Last box|Done|Failed") \
  X(StationFlash, 203, "Flash this image on every box:") \
  X(StationBackup, 204, "Back up every box into this folder:") \
  X(StationChoose, 205, "Choose...") \
  X(StationEraseRest, 206, "Erase the rest of the flash after a NOR image") \
  X(StationNoQuestions, 207, "Nobody is asked anything: the boxes run on their own, the rest of the flash is erased only when ticked here, and every backup gets a file of its own.") \
  X(StationRecord, 208, "Record of every box:") \
  X(StationOpenRecord, 209, "Open") \
  X(StationStart, 210, "Start") \
  X(StationStop, 211, "Stop") \
  X(StationStopped, 213, "stopped") \
  X(StationSpeed, 214, "%u kB/s") \
  X(StationNoCli, 215, "kelvaup-cli was not found (looked in %s); KELVAUP_CLI can name it") \
  X(StationNotReady, 216, "Tick at least one port and give the image or the backup folder.") \
  X(StationRefresh, 218, "Read the ports again") \
  X(StationStopping, 219, "stopping") \
  X(StationFlashedBefore, 220, "flashed before on %s, with %s") \
  X(HoldsErased, 230, "image area erased") \
  X(ProgressOf, 231, "%s of %s") \
  X(ProgressLeft, 232, "%s left") \
  X(ProgressBytes, 233, "%s/%s bytes") \
  X(AnswerYes, 234, "yes") \
  X(AnswerNo, 235, "no") \
  X(RecordNotAFile, 260, "The record %s is not a file: a folder, a pipe or a device cannot hold it. Give the name of a file.") \
  X(RecordFolderMissing, 261, "The record %s cannot be made: the folder %s does not exist.") \
  X(RecordNotWritable, 262, "The record %s cannot be written: %s") \
  X(RecordNoRecord, 263, "%s is no record: it holds a line longer than any record line, or a NUL byte. Give another file.") \
  X(SwitchSameBoxAgain, 264, "Switch box #%d off and on again: it was stopped before anything was written") \
  X(BoxStoppedLine, 265, "%s #%d stopped: %s") \
  X(BenchStopping, 266, "Stopping: every box stops at its next safe point (Ctrl-C again ends at once)") \
  X(StationCopies, 267, "Boxes to do (0: until Stop):") \
  X(AlreadyHoldsLine, 300, "%s already holds %s (%s bytes, flash CRC-32 checked): nothing written") \
  X(FlashedSectorsLine, 301, "Flashed %s of %s sectors (%s bytes sent) to %s in %s: %s") \
  X(HoldsImageLine, 302, "%s holds %s (%s bytes, flash CRC-32 checked)") \
  X(DiffersLine, 303, "%s differs from %s in %s of %s sectors (%s)") \
  X(CannotCompareFlashingAll, 304, "%s cannot compare its flash: flashing the whole image") \
  X(CannotCompare, 305, "%s cannot compare its flash with an image: only the models that check their flash's CRC-32 can") \
  X(ComparedSectors, 306, "compared %s sectors with the image: %s differ") \
  X(ComparingFlash, 307, "comparing the box's flash with the image...") \
  X(MoreRanges, 308, "%d more") \
  X(MenuOnlyChanged, 309, "Send only the sectors that differ") \
  X(MenuCompare, 310, "Compare with image...") \
  X(CompareDialogTitle, 311, "Select Image to compare with") \
  X(SentSectors, 312, "sent %s bytes for %s of %s sectors") \
  X(ImageChangedAfterRuns, 313, "the image file changed while it was being sent; the sectors sent before it changed were written, the rest of the image was not") \
  X(AdapterLatencyLinux, 330, "The adapter of %s holds short answers for %d ms before it sends them (its latency timer): each packet of the box link waits for one, so a flash or a backup takes about %d %% longer. To lower it to 1 ms until the adapter is plugged in again: echo 1 | sudo tee %s; a udev rule makes it last (/usr/share/doc/kelvaup/README.Debian).") \
  X(AdapterLatencyWindows, 331, "The adapter of %s holds short answers for %d ms before it sends them (its latency timer): each packet of the box link waits for one, so a flash or a backup takes about %d %% longer. To lower it to 1 ms: Device Manager, Ports (COM & LPT), the port, Properties, Port Settings, Advanced, Latency Timer (msec): 1; then plug the adapter in again.") \
  X(AdapterLatency, 332, "latency %d ms") \
  X(FleetPasswordGiven, 370, "the record %s holds a password: give it in the password file (.pgpass; on Windows %%APPDATA%%/postgresql/pgpass.conf), in the PGPASSWORD variable or in a service file instead, never on the command line or in a job file") \
  X(FleetNoSsl, 371, "the record %s asks for SSL, which this program's database client does not have: leave sslmode out (or give disable or prefer) and use SCRAM logins on the line's own trusted network") \
  X(FleetNotReached, 372, "the record's database %s does not answer: %s") \
  X(FleetNewerSchema, 373, "the record's database %s was set up by a newer program (its tables' version %s; this one knows up to %s)") \
  X(FleetOrderCount, 374, "%s of %s done, %s under way") \
  X(FleetJournaled, 375, "the database did not take the box's line (%s): it waits in %s until the database answers again") \
  X(FleetBadTarget, 376, "the record %s is not a database address: %s") \
  X(FleetNoAnswer, 377, "no answer within %s s") \
  X(ReportPerBench, 378, "Boxes per bench") \
  X(ReportPerPort, 379, "Boxes per port") \
  X(ReportPerModel, 380, "Boxes per model") \
  X(ReportFailures, 381, "Failures by kind") \
  X(ReportPerHour, 382, "Boxes per hour") \
  X(ReportTally, 383, "%s done, %s failed, %s stopped") \
  X(ReportRate, 384, "%s boxes an hour") \
  X(FleetRefused, 385, "the database refused the box's line (%s): it is kept in %s") \
  X(ImageHashDiffers, 400, "%s has the SHA-256 %s, not the %s this job is pinned to: use the image the job was made for, or give the SHA-256 published with this one") \
  X(WrongModel, 401, "the box is a %s; this job is for %s") \
  X(JobTakesType, 402, "takes %s, not %s") \
  X(JobTypeFlag, 403, "true or false") \
  X(JobTypeNumber, 404, "a number") \
  X(JobTypeText, 405, "a text") \
  X(JobTypeList, 406, "a list") \
  X(JobTypeObject, 407, "an object") \
  X(JobFieldEmpty, 408, "is empty") \
  X(JobFlashOrBackup, 409, "is flash or backup, not %s") \
  X(JobSha256Digits, 410, "takes 64 hexadecimal digits") \
  X(JobModelCodes, 411, "lists model codes (%s), not %s") \
  X(JobWholeCopies, 412, "takes a whole number of boxes from 1") \
  X(JobUnknownField, 413, "is no field of a job file") \
  X(JobFieldMissing, 414, "the field %s is missing") \
  X(JobFlashOnly, 415, "goes with a flash job") \
  X(JobSha256Missing, 416, "the field sha256 is missing: a flash job names its image's") \
  X(JobFileMissing, 417, "the job file %s does not exist or is not a file") \
  X(JobFileTooLarge, 418, "%s is too large for a job file") \
  X(JobFileUnreadable, 419, "the job file %s cannot be read (%s)") \
  X(JobNotJson, 420, "not JSON: %s") \
  X(JobNotObject, 421, "a job file is one JSON object") \
  X(JobOptionContradicts, 422, "--%s contradicts the job file's %s") \
  X(JobCommandContradicts, 423, "'%s' contradicts the job file's job, %s") \
  X(JobImageContradicts, 424, "%s contradicts the job file's image, %s") \
  X(JobImageAlone, 425, "'%s' takes the job file's image alone") \
  X(BenchJobName, 426, "Job: %s") \
  X(BoxHoldsCount, 430, "%s #%d holds the image: %d hold it, %d differ, %d failed") \
  X(BoxDiffersCount, 431, "%s #%d differs from the image: %d hold it, %d differ, %d failed") \
  X(BoxCompareFailedCount, 432, "%s #%d failed: %d hold the image, %d differ, %d failed") \
  X(PortVerifyCount, 433, "%s: %d hold the image, %d differ, %d failed") \
  X(StationCompare, 434, "Compare every box with this image") \
  X(StationHoldsDiffers, 435, "%d hold, %d differ") \
  X(StationOpenJob, 440, "Open job...") \
  X(StationSaveJob, 441, "Save job...") \
  X(StationLockJob, 442, "Lock to this job") \
  X(StationJobFiles, 443, "Job files (*.json)") \
  X(StationJobFlash, 444, "Job %s: flash %s, SHA-256 %s...") \
  X(StationJobBackup, 445, "Job %s: back up every box into %s") \
  X(StationJobRefused, 446, "The job file cannot serve: %s") \
  X(StationLockedToNone, 447, "Locked to no job: the job file cannot serve (%s). Close the station and open it again with a job file that serves.") \
  X(StationJobNotSaved, 448, "The job cannot be saved: %s") \
  X(StationJobSaved, 449, "The job is saved in %s") \
  X(StationJobOfVerify, 450, "A job file holds a flash or a backup: choose one of them to save a job.") \
  X(StationOperatorNote, 451, "Operator mode: tick the ports with a box and press Start; every other choice is the job's. Closing the station leaves it.") \
  X(FleetOrderAllUnderWay, 460, "no new box: every box left of the order %s is under way on a bench; this bench goes on when one is given back") \
  X(FleetOrderAway, 461, "no new box: no box of the order %s can be claimed (%s); this bench goes on when the database answers again") \
  X(StationOrder, 462, "Order shared by the benches (a database record's):") \
  X(FleetOrderNeedsDatabase, 463, "an order is shared by the benches through a database record: give the record as postgresql://USER@HOST/DB")
// clang-format on

enum class Msg : int {
// An entry such as X(Connect, 1, "Connect") becomes Connect = 1. Because the value is written out,
// entries can be reordered and gaps can stay, such as the one between 5 and 7, without shifting
// other messages. Two entries must not share a number: the enum would accept it, but the switch in
// EnglishText would not compile with a duplicate case. Keep 0 unused, since MessageNumberOf
// returns it for a text it does not recognise. Catalogue files give rows by two digits, so
// messages from 100 up get no row from them and appear in English whatever the language.
#define KV_MESSAGE_ID(name, number, english) name = number,
  // The English text is dropped in this expansion and comes back only in EnglishText. It is a
  // fallback even when English is the current language: a row with the same number in the English
  // catalogue file is shown instead, so a changed wording belongs in both places. The same goes
  // for placeholders, because InitLocales compares translations with the English file's row and
  // not with this table. If that file has no such row, the translation is kept unchecked.
  // Arguments are filled in by position, so a changed order or kind of placeholder also concerns
  // the callers that supply them.
  KV_MESSAGES(KV_MESSAGE_ID)
#undef KV_MESSAGE_ID
};

// Every message's number, in the catalogue's order.
inline constexpr int kMessageNumbers[] = {
#define KV_MESSAGE_NUMBER(name, number, english) number,
    KV_MESSAGES(KV_MESSAGE_NUMBER)
#undef KV_MESSAGE_NUMBER
};

// The message in the current language.
QString Text(Msg message);
// Its English text, whatever the language.
QString EnglishText(Msg message);
// The number of the message a shown text was made of (in the current language or in English),
// the most specific one when several fit; 0 when it is none of the catalogue's.
int MessageNumberOf(const QString &shown);

} // namespace kelvaup::i18n
