// SftpState: the SFTP connection table (server id -> the connection's job queue) behind one mutex.
#pragma once

namespace skelvane::sftp {

class SftpState {
public:
  SftpState();
  ~SftpState();
};

}  // namespace skelvane::sftp
