// Names of the events the core sends to the page.
#pragma once

namespace skelvane::events {

inline constexpr const char* kPtyOutput = "pty-output";
inline constexpr const char* kServerDisconnected = "server-disconnected";
inline constexpr const char* kSftpDisconnected = "sftp-disconnected";
inline constexpr const char* kSftpUploadProgress = "sftp-upload-progress";
inline constexpr const char* kSftpDownloadProgress = "sftp-download-progress";
inline constexpr const char* kSftpUploadFinished = "sftp-upload-finished";
inline constexpr const char* kSftpDownloadFinished = "sftp-download-finished";

}  // namespace skelvane::events
