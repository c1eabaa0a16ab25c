#include "sftp/sftp_state.h"

namespace skelvane::sftp {
SftpState::SftpState() = default;
SftpState::~SftpState() = default;
}  // namespace skelvane::sftp
