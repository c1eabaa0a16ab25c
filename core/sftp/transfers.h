// The four transfer kinds (Download, DownloadTo, Upload, UploadFile) with their progress and
// finished events. DownloadTo writes a temporary file beside the target and renames it only on
// success, so a failed transfer never truncates or replaces the file under the real name.
#pragma once

#include <cstdint>
#include <vector>

#include "sftp/sftp_job.h"

namespace skelvane::sftp {

class Connection;

// Copy block: big blocks let the library keep many requests in flight (a 64 KiB block through a
// jump host falls to a few MB/s). A download asks for four blocks ahead of what it has read (the
// library's rule, which it caps at 8 MiB): 100 MB/s over an 80 ms round trip. With the blocks
// waiting for the local file, a download holds at most about 16 MiB.
inline constexpr size_t kCopyBlock = 2 * 1024 * 1024;

std::vector<uint8_t> download(Connection& c, DownloadJob& job);
void upload(Connection& c, UploadJob& job);
// These two answer (and emit their finished event) themselves.
void download_to(Connection& c, DownloadToJob& job);
void upload_file(Connection& c, UploadFileJob& job);

// The whole percentage of `done` out of `size`, capped at 99.
int progress_percent(uint64_t done, uint64_t size);

}  // namespace skelvane::sftp
